/*
 * Turns passwords into stored cipher text and back. Text becomes code page 1252 bytes, which go
 * through RC4 keyed with the Latin-1 bytes of the key, and the result is written as Base64 in
 * lines of 76 characters. Deciphering runs the same steps backwards, because RC4 applied twice
 * with one key gives back the input. canStore checks whether a text survives the byte conversion
 * unchanged.
 */
#include "clsRC4.h"

#include <array>
#include <utility>

namespace
{
// Code page 1252 differs from Latin-1 only in 0x80..0x9F; 0 marks the five unassigned codes.
constexpr std::array<char16_t, 32> kCp1252High = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
} // namespace

QByteArray clsRC4::toCp1252(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out.append(char(u));
            continue;
        }
        // Any other character is searched for among the table's values; a match at index i gives
        // byte 0x80 + i, and no match leaves '?'.
        char mapped = '?';
        for (int i = 0; i < int(kCp1252High.size()); ++i)
            if (kCp1252High[i] == u && u != 0) {
                mapped = char(0x80 + i);
                break;
            }
        out.append(mapped);
    }
    return out;
}

bool clsRC4::canStore(const QString &text)
{
    // The round trip fails for any character that toCp1252 writes as '?'. It also fails for a code
    // in 0x80..0x9F whose table entry is 0: fromCp1252 keeps that byte as the same code, but
    // toCp1252 turns that code into '?'.
    return fromCp1252(toCp1252(text)) == text;
}

QString clsRC4::refusalText()
{
    return QStringLiteral("密码只能使用西文字母、数字和符号，不能含有汉字等其他字符。");
}

QString clsRC4::fromCp1252(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 0x80 && b <= 0x9F && kCp1252High[b - 0x80] != 0)
            out.append(QChar(kCp1252High[b - 0x80]));
        else
            out.append(QChar(b));
    }
    return out;
}

QByteArray clsRC4::rc4(const QByteArray &data, const QByteArray &key)
{
    // An empty key would make the key index below take a modulo by zero, so the data is returned
    // unchanged.
    if (key.isEmpty())
        return data;
    std::array<unsigned char, 256> s{};
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + static_cast<unsigned char>(key[i % key.size()])) & 0xFF;
        std::swap(s[i], s[j]);
    }
    QByteArray out(data.size(), Qt::Uninitialized);
    // Each byte is XORed with the next keystream byte, so enciphering and deciphering are the same
    // operation.
    for (int n = 0, i = 0, j = 0; n < data.size(); ++n) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        out[n] = char(static_cast<unsigned char>(data[n]) ^ s[(s[i] + s[j]) & 0xFF]);
    }
    return out;
}

QString clsRC4::EncryptString(const QString &text, const QString &key, bool outputIn64)
{
    const QByteArray cipher = rc4(toCp1252(text), key.toLatin1());
    if (!outputIn64)
        return QString::fromLatin1(cipher);
    const QByteArray b64 = cipher.toBase64();
    QString out;
    // Example: 100 cipher bytes give 136 Base64 characters, written as a line of 76, then CR LF,
    // then a line of 60. No CR LF follows the last line.
    for (int i = 0; i < b64.size(); i += 76) {
        if (i > 0)
            out += QStringLiteral("\r\n");
        out += QString::fromLatin1(b64.mid(i, 76));
    }
    return out;
}

QString clsRC4::DecryptString(const QString &text, const QString &key, bool isTextIn64)
{
    QByteArray cipher;
    if (isTextIn64) {
        QString t = text;
        t.remove(QStringLiteral("\r\n"));
        t.remove(QLatin1Char('='));
        cipher = QByteArray::fromBase64(t.toLatin1());
    } else {
        cipher = text.toLatin1();
    }
    return fromCp1252(rc4(cipher, key.toLatin1()));
}
