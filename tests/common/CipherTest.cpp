/*
 * Checks the RC4 helper in clsRC4. The raw rc4 call must give fixed hex outputs for two key and
 * plaintext pairs. EncryptString must store exactly the Base64 of those cipher bytes, wrapped into
 * lines, and DecryptString must read that form back. Characters outside code page 1252 become "?".
 * The round trips use the key from DbConfig::defaultPasswordKey, which must be fifty hex digits.
 */
#include "DbConfig.h"
#include "clsRC4.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace
{
// The default key read as Latin-1, shared by the round-trip tests; the last test checks its shape.
const QString key = QString::fromLatin1(DbConfig::defaultPasswordKey());

TEST(Cipher, Rc4MatchesTheStandardVectors)
{
    EXPECT_EQ(clsRC4::rc4("Plaintext", "Key").toHex().toUpper(), QByteArray("BBF316E8D940AF0AD3"));
    EXPECT_EQ(clsRC4::rc4("Attack at dawn", "Secret").toHex().toUpper(), QByteArray("459448701A190F4FA514250A38D4"));
}

TEST(Cipher, StoredFormIsBase64OfTheKeystreamAndReadsBack)
{
    const QString stored = clsRC4::EncryptString(QStringLiteral("Plaintext"), QStringLiteral("Key"));
    // The stored text equals the Base64 of the bytes rc4 gave for the same "Plaintext" and "Key",
    // so EncryptString adds nothing but the encoding.
    EXPECT_EQ(stored, QString::fromLatin1(QByteArray::fromHex("BBF316E8D940AF0AD3").toBase64()));
    // The cases cover empty text, one character and characters that exist in code page 1252, so
    // all of them must come back unchanged.
    for (const QString &text : {QString(), QStringLiteral("a"), QStringLiteral("Pass word!"), QStringLiteral("€ŠžŸ é")})
        EXPECT_EQ(clsRC4::DecryptString(clsRC4::EncryptString(text, key), key), text);
}

TEST(Cipher, LongOutputIsWrappedEvery76CharactersAndStillReads)
{
    // 120 one-byte characters give 120 cipher bytes, and Base64 turns those into 160 characters,
    // split 76 + 76 + 8 by CR LF into three lines.
    const QString text(120, QLatin1Char('x'));
    const QString stored = clsRC4::EncryptString(text, key);
    const QStringList lines = stored.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].size(), 76);
    EXPECT_EQ(lines[1].size(), 76);
    EXPECT_EQ(clsRC4::DecryptString(stored, key), text);
}

TEST(Cipher, PasswordsCompareCaseSensitivelyAndForeignCharactersAreLost)
{
    const QString stored = clsRC4::EncryptString(QStringLiteral("Secret"), key);
    // The round trip gives back "Secret", which must not equal the lower-case spelling.
    EXPECT_NE(clsRC4::DecryptString(stored, key), QStringLiteral("secret"));
    // Characters outside code page 1252 become "?" in the stored form.
    EXPECT_EQ(clsRC4::DecryptString(clsRC4::EncryptString(QStringLiteral("密码1"), key), key), QStringLiteral("??1"));
    // Text that is not Base64 deciphers to something else, never throws.
    EXPECT_NE(clsRC4::DecryptString(QStringLiteral("not base64!"), key), QStringLiteral("Secret"));
}

TEST(Cipher, DefaultKeyIsFiftyHexDigits)
{
    // Exactly fifty characters, each an upper-case hex digit, so a lower-case digit also fails.
    EXPECT_EQ(key.size(), 50);
    for (QChar c : key)
        EXPECT_TRUE(QStringLiteral("0123456789ABCDEF").contains(c));
}
} // namespace
