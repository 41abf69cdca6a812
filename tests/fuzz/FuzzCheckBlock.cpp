// libFuzzer entry point for the receive side: arbitrary bytes from a connection go through
// the line framer in reads of varying size and every block through the receive checks.
// Whatever reaches the parser must be a well-formed packet; anything else is a bug.
#include "Hj212.h"
#include "ReceiveCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
void require(bool condition)
{
    if (!condition)
        std::abort();
}

class CheckingSink : public PacketSink {
public:
    Result ParseStationPacket(int socketIndex, const QString &packet) override
    {
        require(socketIndex == 1);
        require(packet.startsWith(QLatin1String("##")) && packet.size() >= 10);
        bool ok = false;
        const int length = packet.mid(2, 4).toInt(&ok);
        require(ok && length == packet.size() - 10);
        const QString segment = packet.mid(6, length);
        require(packet.mid(6 + length) == StrCRC16(segment));
        require(MaskPassword(packet).size() == packet.size());
        // Stop now and then, as the parser does for an unregistered station.
        return (length % 7 == 0) ? Result::Stop : Result::Continue;
    }
};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte also chooses how the input is cut into reads (a real packet starts
    // with "#", so the seeds stay whole).
    const size_t chunk = size_t(data[0] % 64) + 1;
    LineFramer framer;
    CheckingSink sink;
    for (size_t at = 0; at < size; at += chunk) {
        const size_t n = at + chunk <= size ? chunk : size - at;
        const QByteArray block = framer.feed(reinterpret_cast<const char *>(data + at), n);
        require(block.isEmpty() || block.endsWith("\r\n"));
        require(framer.pending() <= Hj212::MaxCarryOver);
        if (!block.isEmpty())
            CheckReceivedBlock(1, int(block.size()), block, sink);
    }
    // The whole input as one block too, complete lines or not.
    const QByteArray whole(reinterpret_cast<const char *>(data), qsizetype(size));
    CheckReceivedBlock(1, int(whole.size()), whole, sink);
    return 0;
}
