#include "VisibleText.h"

#include "TextScan.h"

namespace
{
bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// A control character that stays as it is: the CR LF that separates lines.
bool keptPair(const QString &text, qsizetype i)
{
    return (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ||
           (text[i] == u'\n' && i > 0 && text[i - 1] == u'\r');
}
} // namespace

void AppendByteEscape(QString *out, unsigned value)
{
    static const char16_t digits[] = u"0123456789abcdef";
    const char16_t escape[] = {u'\\', u'x', digits[(value >> 4) & 0xF], digits[value & 0xF]};
    out->append(QStringView(escape, 4));
}

QString VisibleText(const QString &text)
{
    const auto *chars = reinterpret_cast<const char16_t *>(text.utf16());
    // Every status line passes here: one quick pass over the characters first, the exact look
    // only for a line that has a control character.
    if (!AnyControlCharacter(chars, text.size()))
        return text; // the common case: nothing to escape, no copy
    qsizetype first = 0;
    while (first < text.size() && (!isControl(chars[first]) || keptPair(text, first)))
        ++first;
    if (first == text.size())
        return text; // only CR LF pairs
    QString out;
    out.reserve(text.size() + 16);
    out.append(QStringView(chars, first));
    for (qsizetype i = first; i < text.size(); ++i) {
        if (isControl(chars[i]) && !keptPair(text, i))
            AppendByteEscape(&out, chars[i]);
        else
            out.append(QChar(chars[i]));
    }
    return out;
}
