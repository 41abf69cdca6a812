#pragma once
// The checks a received block passes before the upload parser sees a packet: the block is
// shown in the status pane, then each CR LF-terminated line is checked on its own (header,
// tail, length field, CRC) with the fixed messages, and every good line goes to the parser.
// Threading: user-interface thread.
#include <QByteArray>
#include <QString>

class PacketSink {
public:
    virtual ~PacketSink() = default;
    enum class Result { Continue, Stop };
    // One packet that passed the checks, without its CR LF. Stop drops the rest of the block.
    virtual Result ParseStationPacket(int socketIndex, const QString &packet) = 0;
};

void CheckReceivedBlock(int socketIndex, int length, const QByteArray &bytes, PacketSink &parser);

// The text shown for received bytes, with the value of PW masked.
QString MaskPassword(QString text);
