// libFuzzer entry point for the receive side: arbitrary bytes from a connection go through
// the line framer in reads of varying size and every block through the receive checks.
// Every complete line gets a verdict; a line taken as a packet must be a well-formed one
// inside its line; anything else is a bug.
#include "Hj212.h"
#include "ReceiveCheck.h"
#include "StationText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
void require(bool condition)
{
    if (!condition)
        std::abort();
}

void checkBlock(const QByteArray &bytes, int length)
{
    ReceivedBlock block(length, bytes);
    const QByteArrayView counted = block.bytes();
    require(counted.data() == bytes.constData());
    require(counted.size() == (length >= 0 && length < bytes.size() ? length : bytes.size()));
    require(block.shown().data() == counted.data() && block.shown().size() <= counted.size());
    const QString text = DecodeStationText(block.shown());
    // Masking finds every password: a masked text has nothing left to mask.
    const QString masked = MaskPassword(text);
    require(MaskPassword(masked) == masked);
    // Nothing a station sends reaches a terminal as a control character.
    for (qsizetype i = 0; i < text.size(); ++i)
        require(text[i].unicode() >= 0x20 || text[i] == u'\r' || text[i] == u'\n');

    int lines = 0;
    qsizetype lineFrom = -1;
    for (CheckedLine line; block.next(&line);) {
        ++lines;
        // Lines follow each other and each ends with CR LF inside the counted bytes.
        require(line.from > lineFrom && line.from < counted.size());
        lineFrom = line.from;
        if (line.verdict != LineVerdict::Packet) {
            require(!VerdictMessage(line.verdict).isEmpty());
            require(line.packet.isEmpty());
            continue;
        }
        require(VerdictMessage(line.verdict).isEmpty());
        const char *begin = counted.data() + line.from;
        require(line.packet.data() >= begin &&
                line.packet.data() + line.packet.size() + 2 <= counted.data() + counted.size());
        require(line.packet.data()[line.packet.size()] == '\r' && line.packet.data()[line.packet.size() + 1] == '\n');
        const QString packet = QString::fromLatin1(line.packet);
        require(packet.startsWith(QLatin1String("##")) && packet.size() >= 10);
        bool ok = false;
        const int size = packet.mid(2, 4).toInt(&ok);
        require(ok && size == packet.size() - 10);
        const QString segment = packet.mid(6, size);
        require(packet.mid(6 + size) == StrCRC16(segment));
        require(MaskPassword(MaskPassword(packet)) == MaskPassword(packet));
    }
    require(block.severalLines() == (lines > 1));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte also chooses how the input is cut into reads (a real packet starts
    // with "#", so the seeds stay whole).
    const size_t chunk = size_t(data[0] % 64) + 1;
    LineFramer framer;
    for (size_t at = 0; at < size; at += chunk) {
        const size_t n = at + chunk <= size ? chunk : size - at;
        const QByteArray block = framer.feed(reinterpret_cast<const char *>(data + at), n);
        require(block.isEmpty() || block.endsWith("\r\n"));
        require(framer.pending() <= Hj212::MaxCarryOver);
        if (!block.isEmpty())
            checkBlock(block, int(block.size()));
    }
    // The whole input as one block too, complete lines or not, and with a byte count that
    // leaves out its last few bytes.
    const QByteArray whole(reinterpret_cast<const char *>(data), qsizetype(size));
    checkBlock(whole, int(whole.size()));
    checkBlock(whole, int(whole.size()) - int(data[0] % 8));
    return 0;
}
