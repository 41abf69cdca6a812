#include "ReceiveCheck.h"

#include "Hj212.h"
#include "StatusLog.h"

namespace {
// The checks of one CR LF-terminated line; `line` includes its CR LF. Returns the packet
// text without CR LF, or an empty string after writing the failure to the status pane.
QString checkLine(QByteArrayView line)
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
    line = line.chopped(2);
    const qsizetype start = line.indexOf("##", 1);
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
    if (!ok || line.size() - 10 != length) {
        ShowStatus(QStringLiteral("数据长度不符合！"));
        return {};
    }
    const QByteArrayView segment = line.sliced(6, length);
    // Bytes above 0x7F belong to characters of more than one byte in the stations' code page
    // (GBK), which HJ 212 data segments do not carry.
    bool singleByte = true;
    for (const char c : segment)
        singleByte = singleByte && uint8_t(c) < 0x80;
    // Case-sensitive on purpose: a CRC in lower-case hex is refused.
    char crc[4];
    CrcDigits(TextCrc16(segment), crc);
    if (!singleByte || line.sliced(6 + length) != QByteArrayView(crc, 4)) {
        ShowStatus(QStringLiteral("CRC校验错误！"));
        return {};
    }
    return QString::fromLatin1(line);
}
}

QString MaskPassword(QString text)
{
    // Every value after "PW=" up to the field's end; runs on each shown block, so no regex.
    for (qsizetype at = text.indexOf(QLatin1String("PW=")); at >= 0; at = text.indexOf(QLatin1String("PW="), at)) {
        at += 3;
        for (; at < text.size(); ++at) {
            const QChar c = text.at(at);
            if (c == QLatin1Char(';') || c == QLatin1Char('&') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
                break;
            text[at] = QLatin1Char('*');
        }
    }
    return text;
}

void CheckReceivedBlock(int socketIndex, int length, const QByteArray &bytes, PacketSink &parser)
{
    const QByteArrayView block =
        (length >= 0 && length < bytes.size()) ? QByteArrayView(bytes).first(length) : QByteArrayView(bytes);
    ShowStatus(MaskPassword(QString::fromLatin1(block.endsWith("\r\n") ? block.chopped(2) : block)));

    // Each line stands alone; bytes after the last CR LF are not a complete packet.
    if (block.count("\r\n") >= 2)
        ShowStatus(QStringLiteral("同时收到多组数据。"));
    qsizetype from = 0;
    for (qsizetype end = block.indexOf("\r\n"); end >= 0; end = block.indexOf("\r\n", from)) {
        const QByteArrayView line = block.sliced(from, end + 2 - from);
        from = end + 2;
        const QString packet = checkLine(line);
        if (packet.isEmpty())
            continue;
        if (parser.ParseStationPacket(socketIndex, packet) == PacketSink::Result::Stop)
            break;
    }
}
