// The receive checks of a block without a status pane: each complete line's verdict, where
// it begins in the block (a line kept for later is put back from there) and its packet.
#include "Hj212.h"
#include "QtPrinters.h"
#include "ReceiveCheck.h"

#include <gtest/gtest.h>

namespace
{

QByteArray packet(const char *mn)
{
    return FrameTextPacket(QStringLiteral("ST=32;CN=2011;PW=123456;MN=%1;CP=&&DataTime=20240305070809;B01-Rtd=1&&")
                               .arg(QLatin1String(mn)))
        .toLatin1();
}

// One result of next(): the verdict, the offset where the line starts in the block, and the
// packet, which is empty for a refused line. The defaulted == compares all three.
struct Line {
    LineVerdict verdict;
    qsizetype from;
    QByteArray packet;
    bool operator==(const Line &) const = default;
};

// Lets gtest print a Line in a failure message, with the verdict shown as its integer value.
void PrintTo(const Line &l, std::ostream *os)
{
    *os << "{verdict " << int(l.verdict) << ", from " << l.from << ", " << l.packet.toStdString() << "}";
}

TEST(ReceivedBlock, VerdictAndPlaceOfEachLine)
{
    const QByteArray a = packet("AAAAAAAAAAAAAA"), b = packet("BBBBBBBBBBBBBB");
    QByteArray badCrc = a;
    // The framed form ends in its check digits and then CR LF, so size() - 3 is the last check
    // digit. Switching it between '0' and '1' always changes it, and only the check then fails.
    badCrc[badCrc.size() - 3] = badCrc[badCrc.size() - 3] == '0' ? '1' : '0';
    // The expected result for an accepted line: the verdict is Packet and the packet is the framed
    // bytes without their closing CR LF.
    const auto good = [](const QByteArray &framed, qsizetype from) {
        return Line{LineVerdict::Packet, from, framed.chopped(2)};
    };
    // length is the byte count handed to ReceivedBlock, several is the expected severalLines(),
    // and shown is the expected shown(): the counted bytes with a final CR LF dropped, or
    // unchanged when they don't end in one. In "each refusal" the lines start at 0, 4 and 8,
    // because "xx\r\n" and "##\r\n" are 4 bytes each, and 4 + 4 + 19 gives the 27 bytes. A
    // negative length takes the whole array.
    const struct Case {
        const char *name;
        QByteArray bytes;
        int length;
        bool several;
        QByteArray shown;
        std::vector<Line> lines;
    } cases[] = {
        {"one packet", a, int(a.size()), false, a.chopped(2), {good(a, 0)}},
        {"garbage before the header is left out of the packet",
         "x#" + a,
         int(a.size()) + 2,
         false,
         ("x#" + a).chopped(2),
         {Line{LineVerdict::Packet, 0, a.chopped(2)}}},
        {"three lines, the middle one refused",
         a + badCrc + b,
         int(3 * a.size()),
         true,
         (a + badCrc + b).chopped(2),
         {good(a, 0), Line{LineVerdict::BadCrc, a.size(), {}}, good(b, 2 * a.size())}},
        {"each refusal",
         "xx\r\n##\r\n##0001ABCDE&&0000\r\n",
         27,
         true,
         "xx\r\n##\r\n##0001ABCDE&&0000",
         {Line{LineVerdict::BadHeader, 0, {}}, Line{LineVerdict::BadTail, 4, {}}, Line{LineVerdict::BadLength, 8, {}}}},
        {"bytes after the last CR LF are no line",
         a + b.left(20),
         int(a.size()) + 20,
         false,
         a + b.left(20),
         {good(a, 0)}},
        {"only the given byte count counts", a + b, int(a.size()), false, a.chopped(2), {good(a, 0)}},
        {"a negative byte count is all of it", a + b, -1, true, (a + b).chopped(2), {good(a, 0), good(b, a.size())}},
        {"nothing", QByteArray(), 0, false, QByteArray(), {}},
    };
    for (const Case &c : cases) {
        ReceivedBlock block(c.length, c.bytes);
        EXPECT_EQ(block.severalLines(), c.several) << c.name;
        EXPECT_EQ(block.shown().toByteArray(), c.shown) << c.name;
        std::vector<Line> lines;
        // next() fills line and returns false once no complete line is left. Bytes after the last
        // CR LF never reach the results.
        for (CheckedLine line; block.next(&line);)
            lines.push_back({line.verdict, line.from, line.packet.toByteArray()});
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

} // namespace
