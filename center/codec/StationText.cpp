#include "StationText.h"

#include "TextScan.h"
#include "VisibleText.h"

#include <QStringDecoder>

#include <cstdint>

namespace
{
bool isLead(uint8_t b)
{
    return b >= 0x81 && b <= 0xFE;
}

bool isTrail(uint8_t b)
{
    return b >= 0x40 && b <= 0xFE && b != 0x7F;
}

bool plainByte(const uint8_t *b, qsizetype i, qsizetype n)
{
    const uint8_t c = b[i];
    if (c >= 0x20 && c < 0x7F)
        return true;
    return (c == '\r' && i + 1 < n && b[i + 1] == '\n') || (c == '\n' && i > 0 && b[i - 1] == '\r');
}

// Decodes a run of whole GBK characters (lead and trail byte each).
void appendGbk(QString *out, QByteArrayView run)
{
    thread_local QStringDecoder gbk("GBK", QStringDecoder::Flag::Stateless);
    if (gbk.isValid()) {
        out->append(gbk.decode(run));
        return;
    }
    // Without a GBK converter in this Qt the bytes are still shown, escaped.
    for (const char c : run)
        AppendByteEscape(out, uint8_t(c));
}
} // namespace

QString DecodeStationText(QByteArrayView bytes)
{
    const auto *b = reinterpret_cast<const uint8_t *>(bytes.data());
    const qsizetype n = bytes.size();
    // Nearly every packet is printable ASCII, its CR LF at the end: one quick pass says so.
    const bool lineEnd = n >= 2 && b[n - 2] == '\r' && b[n - 1] == '\n';
    if (AllPrintableAscii(b, lineEnd ? n - 2 : n))
        return QString::fromLatin1(bytes);
    qsizetype first = 0;
    while (first < n && plainByte(b, first, n))
        ++first;
    if (first == n)
        return QString::fromLatin1(bytes); // the common case: printable ASCII
    QString out;
    out.reserve(n + 16);
    out.append(QLatin1StringView(bytes.first(first)));
    for (qsizetype i = first; i < n;) {
        if (plainByte(b, i, n)) {
            qsizetype end = i + 1;
            while (end < n && plainByte(b, end, n))
                ++end;
            out.append(QLatin1StringView(bytes.sliced(i, end - i)));
            i = end;
        } else if (isLead(b[i]) && i + 1 < n && isTrail(b[i + 1])) {
            qsizetype end = i + 2;
            while (end + 1 < n && isLead(b[end]) && isTrail(b[end + 1]))
                end += 2;
            appendGbk(&out, bytes.sliced(i, end - i));
            i = end;
        } else {
            AppendByteEscape(&out, b[i]);
            ++i;
        }
    }
    return out;
}
