#pragma once
// Password cipher of stored passwords: code page 1252 bytes, RC4, Base64 text with
// CR LF after every 76 characters. Stateless; safe from any thread.
#include <QByteArray>
#include <QString>

class clsRC4
{
public:
    // With outputIn64 the result is the Base64 text, else the enciphered bytes as Latin-1 text.
    static QString EncryptString(const QString &text, const QString &key, bool outputIn64 = true);
    // With isTextIn64 every CR LF and "=" is removed and the rest Base64-decoded first.
    static QString DecryptString(const QString &text, const QString &key, bool isTextIn64 = true);

    static QByteArray rc4(const QByteArray &data, const QByteArray &key);
    // Characters outside code page 1252 become '?', as the Windows conversion does.
    static QByteArray toCp1252(const QString &text);
    static QString fromCp1252(const QByteArray &bytes);
    // True when every character of the text survives code page 1252, so a password made of it
    // deciphers to itself. Chinese characters do not.
    static bool canStore(const QString &text);
    // What a dialog says of a password that cannot be stored.
    static QString refusalText();
};
