#include "ReceiveCheck.h"

#include "Hj212.h"
#include "StatusLog.h"

namespace {
const QByteArray kLineEnd("\r\n");

// The checks of one CR LF-terminated line; `line` includes its CR LF. Returns the packet
// text without CR LF, or an empty string after writing the failure to the status pane.
QString checkLine(QByteArray line)
{
    const qsizetype n = line.size();
    if (!(n >= 1 && line[0] == '#') && !(n >= 2 && line[1] == '#')) {
        ShowStatus(QStringLiteral("包头不正确"));
        return {};
    }
    // The "&&" closing CP stands right before the 4 CRC characters and CR LF.
    if (n < 8 || (line[n - 8] != '&' && line[n - 7] != '&')) {
        ShowStatus(QStringLiteral("包尾不正确"));
        return {};
    }
    line.chop(2);
    const qsizetype start = line.indexOf("##", 1);
    if (start > 0)
        line.remove(0, start);
    // A stray "#" right before the header ("x###0084...") is garbage too.
    while (line.startsWith("###"))
        line.remove(0, 1);

    bool ok = line.startsWith("##") && line.size() >= 6;
    int length = -1;
    if (ok) {
        const QByteArray digits = line.mid(2, 4);
        for (const char c : digits)
            ok = ok && c >= '0' && c <= '9';
        length = ok ? digits.toInt() : -1;
    }
    if (!ok || line.size() - 10 != length) {
        ShowStatus(QStringLiteral("数据长度不符合！"));
        return {};
    }
    const QByteArray segment = line.mid(6, length);
    // Bytes above 0x7F belong to characters of more than one byte in the stations' code page
    // (GBK), which HJ 212 data segments do not carry.
    bool singleByte = true;
    for (const char c : segment)
        singleByte = singleByte && uint8_t(c) < 0x80;
    // Case-sensitive on purpose: a CRC in lower-case hex is refused.
    if (!singleByte || line.mid(6 + length) != StrCRC16(segment).toLatin1()) {
        ShowStatus(QStringLiteral("CRC校验错误！"));
        return {};
    }
    return QString::fromLatin1(line);
}
}

QString MaskPassword(const QString &text)
{
    // Every value after "PW=" up to the field's end; runs on each shown block, so no regex.
    QString out = text;
    for (qsizetype at = out.indexOf(QLatin1String("PW=")); at >= 0; at = out.indexOf(QLatin1String("PW="), at)) {
        at += 3;
        for (; at < out.size(); ++at) {
            const QChar c = out.at(at);
            if (c == QLatin1Char(';') || c == QLatin1Char('&') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
                break;
            out[at] = QLatin1Char('*');
        }
    }
    return out;
}

void CheckReceivedBlock(int socketIndex, int length, const QByteArray &bytes, PacketSink &parser)
{
    const QByteArray block = (length >= 0 && length < bytes.size()) ? bytes.left(length) : bytes;
    QString shown = QString::fromLatin1(block);
    if (shown.endsWith(QLatin1String("\r\n")))
        shown.chop(2);
    ShowStatus(MaskPassword(shown));

    // Each line stands alone; bytes after the last CR LF are not a complete packet.
    QList<QByteArray> lines;
    qsizetype from = 0;
    for (qsizetype end = block.indexOf(kLineEnd); end >= 0; end = block.indexOf(kLineEnd, from)) {
        lines.append(block.mid(from, end + 2 - from));
        from = end + 2;
    }
    if (lines.size() >= 2)
        ShowStatus(QStringLiteral("同时收到多组数据。"));
    for (const QByteArray &line : lines) {
        const QString packet = checkLine(line);
        if (packet.isEmpty())
            continue;
        if (parser.ParseStationPacket(socketIndex, packet) == PacketSink::Result::Stop)
            break;
    }
}
