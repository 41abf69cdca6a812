#include "ReceiveCheck.h"

#include "Hj212.h"

#include <cstring>

namespace
{
// The next CR LF at or after `from`, or -1.
qsizetype nextLineEnd(QByteArrayView block, qsizetype from)
{
    const char *data = block.data();
    for (qsizetype at = from + 1; at < block.size();) {
        const void *lf = std::memchr(data + at, '\n', size_t(block.size() - at));
        if (!lf)
            return -1;
        const qsizetype i = static_cast<const char *>(lf) - data;
        if (data[i - 1] == '\r')
            return i - 1;
        at = i + 1;
    }
    return -1;
}

CheckedLine refused(LineVerdict verdict)
{
    CheckedLine line;
    line.verdict = verdict;
    return line;
}
} // namespace

QString VerdictMessage(LineVerdict verdict)
{
    switch (verdict) {
    case LineVerdict::BadHeader:
        return QStringLiteral("包头不正确");
    case LineVerdict::BadTail:
        return QStringLiteral("包尾不正确");
    case LineVerdict::BadLength:
        return QStringLiteral("数据长度不符合！");
    case LineVerdict::BadCrc:
        return QStringLiteral("CRC校验错误！");
    case LineVerdict::Packet:
        break;
    }
    return QString();
}

CheckedLine CheckLine(QByteArrayView line)
{
    const qsizetype n = line.size();
    if (!(n >= 1 && line[0] == '#') && !(n >= 2 && line[1] == '#'))
        return refused(LineVerdict::BadHeader);
    // The "&&" closing CP stands right before the 4 CRC characters and CR LF.
    if (n < 8 || (line[n - 8] != '&' && line[n - 7] != '&'))
        return refused(LineVerdict::BadTail);
    line = line.chopped(2);
    qsizetype start = -1;
    for (const char *at = line.data() + 1, *end = line.data() + line.size(); at < end;) {
        const char *hash = static_cast<const char *>(std::memchr(at, '#', size_t(end - at)));
        if (!hash || hash + 1 >= end)
            break;
        if (hash[1] == '#') {
            start = hash - line.data();
            break;
        }
        at = hash + 2; // hash[1] is not '#'
    }
    if (start > 0)
        line = line.sliced(start);
    // A stray "#" right before the header ("x###0084...") is garbage too.
    while (line.startsWith("###"))
        line = line.sliced(1);

    bool ok = line.startsWith("##") && line.size() >= 6;
    int length = 0;
    for (qsizetype i = 2; ok && i < 6; ++i) {
        ok = line[i] >= '0' && line[i] <= '9';
        length = length * 10 + (line[i] - '0');
    }
    if (!ok || line.size() - 10 != length)
        return refused(LineVerdict::BadLength);
    // Length and CRC count the bytes as sent, whatever characters they make (GBK text).
    const QByteArrayView segment = line.sliced(6, length);
    // Case-sensitive on purpose: a CRC in lower-case hex is refused.
    char crc[4];
    CrcDigits(TextCrc16(segment), crc);
    if (line.sliced(6 + length) != QByteArrayView(crc, 4))
        return refused(LineVerdict::BadCrc);
    CheckedLine checked;
    checked.packet = line;
    return checked;
}

ReceivedBlock::ReceivedBlock(int length, const QByteArray &bytes)
    : m_block((length >= 0 && length < bytes.size()) ? QByteArrayView(bytes).first(length) : QByteArrayView(bytes))
{
    m_body = m_block.endsWith("\r\n") ? m_block.chopped(2) : m_block;
    m_end = nextLineEnd(m_block, 0);
    m_several = m_end >= 0 && nextLineEnd(m_block, m_end + 2) >= 0;
}

bool ReceivedBlock::next(CheckedLine *line)
{
    if (m_end < 0)
        return false;
    const qsizetype from = m_from;
    *line = CheckLine(m_block.sliced(from, m_end + 2 - from));
    line->from = from;
    m_from = m_end + 2;
    m_end = nextLineEnd(m_block, m_from);
    return true;
}

namespace
{
bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Ends the password's value: the next field, CP or the line.
bool endsValue(QChar c)
{
    return c == QLatin1Char(';') || c == QLatin1Char('&') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}
} // namespace

QString MaskPassword(QString text)
{
    // Runs on each shown block, so no regex: "W" and "w" are rare in packets; each is found
    // with a plain scan, then the letters around it are looked at.
    static const QString mask = QStringLiteral("******");
    const auto nextW = [&text](qsizetype from) {
        const char16_t *c = reinterpret_cast<const char16_t *>(text.utf16());
        for (qsizetype i = from; i < text.size(); ++i)
            if ((c[i] | 0x20) == u'w')
                return i;
        return qsizetype(-1);
    };
    for (qsizetype w = 0; (w = nextW(w + 1)) > 0;) {
        const QChar p = text[w - 1];
        if (p != QLatin1Char('P') && p != QLatin1Char('p'))
            continue;
        // The field name stands alone: at the start or after a separator or blank.
        if (w >= 2 && text[w - 2].isLetterOrNumber())
            continue;
        qsizetype at = w + 1;
        while (at < text.size() && isBlank(text[at]))
            ++at;
        if (at >= text.size() || text[at] != QLatin1Char('='))
            continue;
        const qsizetype from = at + 1;
        qsizetype to = from;
        while (to < text.size() && !endsValue(text[to]))
            ++to;
        text.replace(from, to - from, mask);
        w = from + mask.size() - 1;
    }
    return text;
}
