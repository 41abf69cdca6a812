#include "BlockIntake.h"

#include "StationText.h"
#include "StatusLog.h"

qsizetype CheckReceivedBlock(int socketIndex, int length, const QByteArray &bytes, PacketSink &parser)
{
    ReceivedBlock block(length, bytes);
    const QByteArrayView body = block.shown();
    const QString text = DecodeStationText(body);
    // The pane shows the block with its password masked; a sink writing on a thread of its
    // own masks it there.
    ShowStatus(text, MaskPassword);
    if (block.severalLines())
        ShowStatus(QStringLiteral("同时收到多组数据。"));
    for (CheckedLine line; block.next(&line);) {
        if (line.verdict != LineVerdict::Packet) {
            ShowStatus(VerdictMessage(line.verdict));
            continue;
        }
        // Mostly a block is one whole packet: its text is made once.
        const QString packet = line.packet.data() == body.data() && line.packet.size() == body.size()
                                   ? text
                                   : DecodeStationText(line.packet);
        switch (parser.ParseStationPacket(socketIndex, packet)) {
        case PacketSink::Result::Continue:
            break;
        case PacketSink::Result::Stop:
            return -1;
        case PacketSink::Result::Keep:
            return line.from;
        }
    }
    return -1;
}
