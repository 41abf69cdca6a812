/*
 * Pins the HJ 212 helpers from Hj212.h: the text CRC, checked against worked examples and against
 * a bit-by-bit register over random lengths; the order of the two-byte CRC; the BCD time writer;
 * the length field and text framing; and LineFramer, which cuts a socket's reads into whole CR LF
 * lines with a bounded carry-over. Each test builds its own inputs and checks only outputs, so the
 * tests share no state and can run in any order.
 */
#include "Hj212.h"

#include <gtest/gtest.h>

namespace
{

// The CRC text is four upper-case hex digits. The empty input gives the register's start value,
// 0xFFFF, unchanged.
TEST(StrCRC16, WorkedExamples)
{
    const struct {
        const char *text;
        const char *crc;
    } cases[] = {
        {"abc", "D701"},
        {"123456789", "2F80"},
        {"", "FFFF"},
        {"QN=20240305070809112;ST=32;CN=2051;PW=;MN=12345678901234;Flag=3;CP=&&BeginTime=20240301000000,"
         "EndTime=20240302235959&&",
         "C241"},
        // A real upload and the CRC its logger sent.
        {"ST=32;CN=2011;PW=123456;MN=LD130104000268;CP=&&DataTime=20160824045500;B01-Rtd=4.69,B01-Flag=N;011-Rtd="
         "70.00,011-Flag=N&&",
         "6E80"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StrCRC16(QByteArray(c.text)), QString::fromLatin1(c.crc)) << c.text;
}

// The register as HJ 212-2017 describes it, bit by bit, against the table look-ups.
TEST(StrCRC16, AgreesWithTheBitwiseRegisterForAnyLength)
{
    const auto bitwise = [](const QByteArray &text) {
        uint16_t r = 0xFFFF;
        for (const char c : text) {
            // Each byte is XORed into the register shifted right by 8. Eight right shifts follow,
            // and each one XORs 0xA001 when the bit shifted out was 1.
            r = uint16_t((r >> 8) ^ uint8_t(c));
            for (int bit = 0; bit < 8; ++bit)
                r = (r & 1) ? uint16_t((r >> 1) ^ 0xA001) : uint16_t(r >> 1);
        }
        return r;
    };
    // A fixed seed makes the 601 texts the same on every run. Each step appends the byte from bits
    // 16 to 23 of the new seed, and the check comes before the append, so length 0 checks the
    // empty text.
    uint32_t seed = 12345;
    QByteArray text;
    for (int length = 0; length <= 600; ++length) {
        EXPECT_EQ(TextCrc16(text), bitwise(text)) << "length " << length;
        seed = seed * 1103515245u + 12345u;
        text.append(char(seed >> 16));
    }
}

TEST(ByteCRC16, IsModbusHighByteFirst)
{
    // The register comes back split into two bytes, high byte first: 0x4B then 0x37 for this check
    // string, and 0xFF 0xFF for the empty input.
    const std::array<uint8_t, 2> crc = ByteCRC16(QByteArray("123456789"));
    EXPECT_EQ(crc[0], 0x4B);
    EXPECT_EQ(crc[1], 0x37);
    const std::array<uint8_t, 2> empty = ByteCRC16(QByteArray());
    EXPECT_EQ(empty[0], 0xFF);
    EXPECT_EQ(empty[1], 0xFF);
}

TEST(Time2Bytes, WritesBcdAndSkipsPositionsOutside)
{
    const QDateTime t(QDate(2024, 3, 5), QTime(17, 8, 9));
    // The 0x7F filler shows which bytes Time2Bytes leaves alone. It writes seven BCD bytes from
    // the given position: 0x20, the year's last two digits, month, day, hour, minute and second.
    // Only positions 1 to 7 change here.
    QByteArray bytes(9, '\x7F');
    Time2Bytes(bytes, 1, t);
    EXPECT_EQ(bytes.toHex(' '), QByteArray("7f 20 24 03 05 17 08 09 7f"));

    QByteArray tail(4, '\0');
    Time2Bytes(tail, 2, t); // only 0x20 and the year fit
    EXPECT_EQ(tail.toHex(' '), QByteArray("00 00 20 24"));
    QByteArray head(3, '\0');
    Time2Bytes(head, -4, t); // the last three bytes land at 0..2
    EXPECT_EQ(head.toHex(' '), QByteArray("17 08 09"));

    QByteArray late(7, '\0');
    // A 1999 date still gets 0x20 as its first byte; only the year's last two digits differ.
    Time2Bytes(late, 0, QDateTime(QDate(1999, 12, 31), QTime(23, 59, 58)));
    EXPECT_EQ(late.toHex(' '), QByteArray("20 99 12 31 23 59 58"));
}

TEST(FrameTextPacket, LengthFieldAndLayout)
{
    // LengthField pads to four digits with leading zeros and never cuts, so 12345 stays five
    // digits.
    EXPECT_EQ(LengthField(5), QStringLiteral("0005"));
    EXPECT_EQ(LengthField(42), QStringLiteral("0042"));
    EXPECT_EQ(LengthField(118), QStringLiteral("0118"));
    EXPECT_EQ(LengthField(1024), QStringLiteral("1024"));
    EXPECT_EQ(LengthField(12345), QStringLiteral("12345"));
    // A frame is "##", the four-digit length of the text, the text, its CRC and CR LF: "abc" gives
    // 0003 and D701.
    EXPECT_EQ(FrameTextPacket(QStringLiteral("abc")), QStringLiteral("##0003abcD701\r\n"));
}

// feed returns everything up to and including the last CR LF among the carried-over and new bytes,
// with several lines as one block. It keeps the rest for the next read, and pendingAfter is the
// size of that rest.
TEST(LineFramer, SplitsAndMergesReads)
{
    struct Case {
        const char *name;
        std::vector<std::string> reads;
        std::vector<std::string> blocks; // what each read returns
        int pendingAfter;
    };
    const Case cases[] = {
        {"one line in one read", {"##A\r\n"}, {"##A\r\n"}, 0},
        {"two lines in one read come as one block", {"##A\r\n##B\r\n"}, {"##A\r\n##B\r\n"}, 0},
        {"line split across reads", {"##A", "BC\r\n"}, {"", "##ABC\r\n"}, 0},
        {"CR and LF in different reads", {"##A\r", "\n##B"}, {"", "##A\r\n"}, 3},
        {"rest of a read is carried over", {"##A\r\n##B", "C\r\n"}, {"##A\r\n", "##BC\r\n"}, 0},
        {"bare LF is no line end", {"##A\n##B\r\n"}, {"##A\n##B\r\n"}, 0},
        {"empty read", {"", "x\r\n"}, {"", "x\r\n"}, 0},
    };
    for (const Case &c : cases) {
        LineFramer framer;
        for (size_t i = 0; i < c.reads.size(); ++i) {
            // dropped starts as true so the check proves that feed writes false when nothing is
            // dropped.
            bool dropped = true;
            const QByteArray out = framer.feed(c.reads[i].data(), c.reads[i].size(), &dropped);
            EXPECT_EQ(out.toStdString(), c.blocks[i]) << c.name << " read " << i;
            EXPECT_FALSE(dropped) << c.name;
        }
        EXPECT_EQ(framer.pending(), c.pendingAfter) << c.name;
    }
}

TEST(LineFramer, DropsCarryOverPastItsBound)
{
    LineFramer framer;
    // Half the bound plus one is kept after one read. A second such read makes 2 × (MaxCarryOver/2
    // + 1), which is over the bound, so the whole carry-over is thrown away, dropped is set and
    // pending becomes 0.
    const std::string junk(Hj212::MaxCarryOver / 2 + 1, 'x');
    bool dropped = true;
    EXPECT_TRUE(framer.feed(junk.data(), junk.size(), &dropped).isEmpty());
    EXPECT_FALSE(dropped);
    EXPECT_TRUE(framer.feed(junk.data(), junk.size(), &dropped).isEmpty());
    EXPECT_TRUE(dropped);
    EXPECT_EQ(framer.pending(), 0);
    // The connection goes on with the next line.
    const std::string line = "##A\r\n";
    EXPECT_EQ(framer.feed(line.data(), line.size(), &dropped), QByteArray("##A\r\n"));
    EXPECT_FALSE(dropped);

    // Exactly at the bound is kept.
    const std::string full(Hj212::MaxCarryOver, 'y');
    framer.feed(full.data(), full.size(), &dropped);
    EXPECT_FALSE(dropped);
    EXPECT_EQ(framer.pending(), Hj212::MaxCarryOver);
}

} // namespace
