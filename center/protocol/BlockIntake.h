#pragma once
// A received block on its way to the parser: the block is shown in the status pane (password
// masked), then each line's verdict from the receive checks is written with its fixed
// message, and every good line goes to the sink.
// Threading: user-interface thread.
#include "ReceiveCheck.h"

#include <QByteArray>
#include <QString>

class PacketSink
{
public:
    virtual ~PacketSink() = default;
    // Continue: on with the next line. Stop: the rest of the block is dropped. Keep: this
    // packet could not be handled now (the database failed); it and the rest of the block
    // are to be handled again later.
    enum class Result { Continue, Stop, Keep };
    // One packet that passed the checks, without its CR LF.
    virtual Result ParseStationPacket(int socketIndex, const QString &packet) = 0;
};

// Returns -1 when the block was handled, or where the line that the sink kept begins in
// `bytes`: that line and everything after it within `length` are to be handled again.
qsizetype CheckReceivedBlock(int socketIndex, int length, const QByteArray &bytes, PacketSink &parser);
