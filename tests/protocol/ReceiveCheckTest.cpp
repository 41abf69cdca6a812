/*
 * Tests CheckReceivedBlock, the step between a framed socket read and the packet parser, through a
 * RecordingSink that stands in for the parser. The tests cover which lines pass the header,
 * length, tail and CRC checks, which status message each refusal produces, where a block stops,
 * and what the return value reports. The file also pins DecodeStationText, the escaping of control
 * characters on every status line, and MaskPassword. A StatusRecorder captures the pane's messages
 * for each case; for a non-empty block, the first message is the block itself as shown.
 */
#include "ReceiveCheck.h"
#include "BlockIntake.h"
#include "Hj212.h"
#include "QtPrinters.h"
#include "StationText.h"
#include "StatusRecorder.h"

#include <gtest/gtest.h>

namespace
{

// Records every packet with its socket and answers by the MN in it: Keep for MN=KEEP, Stop for
// MN=STOP, and Continue for anything else.
class RecordingSink : public PacketSink
{
public:
    Result ParseStationPacket(int socketIndex, const QString &packet) override
    {
        sockets << socketIndex;
        packets << packet;
        if (packet.contains(QLatin1String("MN=KEEP")))
            return Result::Keep;
        return packet.contains(QLatin1String("MN=STOP")) ? Result::Stop : Result::Continue;
    }
    QList<int> sockets;
    QStringList packets;
};

// Builds a well-formed packet for the given MN through FrameTextPacket, so its length field and
// CRC are right.
QByteArray packet(const char *mn, const char *value = "1.5")
{
    return FrameTextPacket(QStringLiteral("ST=32;CN=2011;PW=123456;MN=%1;CP=&&DataTime=20240305070809;B01-Rtd=%2&&")
                               .arg(QLatin1String(mn), QLatin1String(value)))
        .toLatin1();
}

QString text(const QByteArray &framed)
{
    // Gives the packet as the sink receives it: the framed bytes without the trailing CR LF.
    return QString::fromLatin1(framed.left(framed.size() - 2));
}

QByteArray withCrc(QByteArray framed, const QByteArray &crc)
{
    // The four CRC characters sit just before CR LF, at size − 6.
    framed.replace(framed.size() - 6, 4, crc);
    return framed;
}

const QString kSeveral = QStringLiteral("同时收到多组数据。");
const QString kHeader = QStringLiteral("包头不正确");
const QString kTail = QStringLiteral("包尾不正确");
const QString kLength = QStringLiteral("数据长度不符合！");
const QString kCrc = QStringLiteral("CRC校验错误！");

TEST(CheckReceivedBlock, MessagesAndPacketsPerLine)
{
    const QByteArray a = packet("AAAAAAAAAAAAAA");
    const QByteArray b = packet("BBBBBBBBBBBBBB", "2.5");
    const QByteArray lowerCrc = withCrc(a, a.mid(a.size() - 6, 4).toLower());
    QByteArray badLength = a;
    // The data length is the frame minus 12 bytes: "##", four length digits, four CRC digits and
    // CR LF. Writing one more than that makes the length check fail.
    badLength.replace(2, 4, QByteArray::number(a.size() - 12 + 1).rightJustified(4, '0'));
    QByteArray letterLength = a;
    letterLength.replace(2, 4, "01a4");
    // There is no CP=&&…&& segment, so the tail check finds no & before the CRC.
    const QByteArray noCloseTail = FrameTextPacket(QStringLiteral("ST=32;CN=9015;PW=1;MN=AAAAAAAAAAAAAA")).toLatin1();
    const QByteArray oneAmpersand = FrameTextPacket(QStringLiteral("ST=32;CN=9015;MN=AAAAAAAAAAAAAA;CP=&x")).toLatin1();
    // GBK text: length and CRC over the bytes as sent, the packet decoded for the parser.
    QByteArray gbk = "ST=32;CN=2011;PW=123456;MN=AAAAAAAAAAAAAA;CP=&&DataTime=20240305070809;B01-Flag=\xB2\xE2&&";
    // The frame is built by hand so that the length and CRC count the raw GBK bytes; the expected
    // text is what the parser gets after decoding.
    gbk = "##" + QByteArray::number(gbk.size()).rightJustified(4, '0') + gbk + StrCRC16(gbk).toLatin1() + "\r\n";
    const QString gbkText =
        QString::fromLatin1(gbk.left(gbk.size() - 2)).replace(QString::fromLatin1("\xB2\xE2"), QStringLiteral("测"));
    const QByteArray gbkBadCrc = withCrc(gbk, "0000");

    struct Case {
        const char *name;
        QByteArray block;
        QStringList messages; // after the line that shows the block
        QStringList packets;
    };
    // A '#' in either of the first two bytes lets the scan find "##" after one byte of garbage,
    // while two garbage bytes fail the header check. Lower-case CRC digits are refused. A refused
    // line between good ones reports its own error, and the lines after it are still checked.
    const Case cases[] = {
        {"one good packet", a, {}, {text(a)}},
        {"two packets in one block", a + b, {kSeveral}, {text(a), text(b)}},
        {"garbage before ## with # first", "#x" + a, {}, {text(a)}},
        {"garbage before ## with # second", "x#" + a, {}, {text(a)}},
        {"no # in the first two bytes", "xx" + a, {kHeader}, {}},
        {"CRC in lower case", lowerCrc, {kCrc}, {}},
        {"length field one too big", badLength, {kLength}, {}},
        {"length field not a number", letterLength, {kLength}, {}},
        {"no && before the CRC", noCloseTail, {kTail}, {}},
        {"one & at the tail positions passes", oneAmpersand, {}, {text(oneAmpersand)}},
        {"GBK text with the CRC of its bytes", gbk, {}, {gbkText}},
        {"GBK text with a wrong CRC", gbkBadCrc, {kCrc}, {}},
        {"broken line between two good ones", a + lowerCrc + b, {kSeveral, kCrc}, {text(a), text(b)}},
        {"bad header between two good ones", a + "xx\r\n" + b, {kSeveral, kHeader}, {text(a), text(b)}},
        {"bad tail between two good ones", a + "##\r\n" + b, {kSeveral, kTail}, {text(a), text(b)}},
        {"stop ends the block", packet("STOP0000000000") + b, {kSeveral}, {text(packet("STOP0000000000"))}},
        {"bytes after the last CR LF are no packet", a + b.left(20), {}, {text(a)}},
        {"empty block", QByteArray(), {}, {}},
    };
    for (const Case &c : cases) {
        StatusRecorder status;
        RecordingSink sink;
        // Socket 7 must reach the sink with every packet, unchanged.
        CheckReceivedBlock(7, int(c.block.size()), c.block, sink);
        QStringList after = status.messages;
        // An empty block shows nothing, so there is no block line to drop from the messages.
        if (!c.block.isEmpty()) {
            ASSERT_FALSE(after.isEmpty()) << c.name;
            after.removeFirst();
        }
        EXPECT_EQ(after, c.messages) << c.name;
        EXPECT_EQ(sink.packets, c.packets) << c.name;
        for (int s : sink.sockets)
            EXPECT_EQ(s, 7) << c.name;
    }
}

TEST(CheckReceivedBlock, OnlyTheGivenByteCountCounts)
{
    const QByteArray a = packet("AAAAAAAAAAAAAA");
    const QByteArray b = packet("BBBBBBBBBBBBBB");
    StatusRecorder status;
    RecordingSink sink;
    // The byte count bounds the block, not the buffer's size: b, which lies after the first
    // a.size() bytes, is never looked at.
    CheckReceivedBlock(1, int(a.size()), a + b, sink);
    EXPECT_EQ(sink.packets, QStringList{text(a)});
    EXPECT_FALSE(status.contains(kSeveral));
}

// A packet the sink keeps ends the block; its line and what follows it are to come again.
TEST(CheckReceivedBlock, AKeptPacketEndsTheBlockAndTellsWhereItsLineBegins)
{
    const QByteArray a = packet("AAAAAAAAAAAAAA");
    const QByteArray b = packet("BBBBBBBBBBBBBB");
    const QByteArray keep = packet("KEEP0000000000");
    const QByteArray stop = packet("STOP0000000000");
    const QByteArray badCrc = withCrc(a, "0000");
    const struct Case {
        const char *name;
        QByteArray block;
        qsizetype keptFrom;
        QStringList packets;
    } cases[] = {
        {"nothing kept", a + b, -1, {text(a), text(b)}},
        {"the first packet kept", keep + a, 0, {text(keep)}},
        {"a packet after another", a + keep + b, a.size(), {text(a), text(keep)}},
        {"after a refused line", badCrc + keep + b, badCrc.size(), {text(keep)}},
        {"a stop comes first", stop + keep, -1, {text(stop)}},
    };
    // The result is the offset where the kept packet's line begins in the block, or -1 when
    // nothing is kept. Parsing stops at a Keep or a Stop, so no packet after either one reaches
    // the sink.
    for (const Case &c : cases) {
        StatusRecorder status;
        RecordingSink sink;
        EXPECT_EQ(CheckReceivedBlock(4, int(c.block.size()), c.block, sink), c.keptFrom) << c.name;
        EXPECT_EQ(sink.packets, c.packets) << c.name;
    }
}

TEST(CheckReceivedBlock, ShowsTheBlockWithThePasswordMasked)
{
    const QByteArray a = packet("AAAAAAAAAAAAAA");
    StatusRecorder status;
    RecordingSink sink;
    CheckReceivedBlock(1, int(a.size()), a, sink);
    ASSERT_FALSE(status.messages.isEmpty());
    const QString shown = status.messages.first();
    // The shown block has six asterisks in place of the password value; the sink check below shows
    // that the masking touches only what is displayed.
    EXPECT_FALSE(shown.contains(QLatin1String("123456"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QLatin1String("PW=******;MN=AAAAAAAAAAAAAA"))) << shown.toStdString();
    EXPECT_EQ(sink.packets.value(0), text(a)); // the parser still gets the real password
}

// A station's bytes as text: GBK decoded, control characters and bytes that make no
// character escaped, the CR LF between lines kept.
TEST(StationText, DecodesGbkAndEscapesTheRest)
{
    // Bytes that form a GBK character are decoded. Control characters, 0x7F and bytes that make no
    // character become \xNN in lower-case hex. A CR LF pair is kept, while a lone CR or LF is
    // escaped.
    const struct {
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"plain ASCII", QStringLiteral("plain ASCII")},
        {"\xB2\xE2\xCA\xD4=1", QStringLiteral("测试=1")},
        {QByteArray("a\x1b[2Jb\0c", 8), QStringLiteral("a\\x1b[2Jb\\x00c")},
        {"x\ry\nz\r\nw\x7f", QStringLiteral("x\\x0dy\\x0az\r\nw\\x7f")},
        {"\xff\x80\xB2", QStringLiteral("\\xff\\x80\\xb2")}, // no lead, 0x80, a lead at the end
        {"\xB2\x20", QStringLiteral("\\xb2 ")},              // a lead without its trail
    };
    for (const auto &c : cases)
        EXPECT_EQ(DecodeStationText(c.bytes), c.text) << c.bytes.toHex().toStdString();
}

// Every status line shows control characters escaped, whoever wrote them.
TEST(StatusLines, ShowControlCharactersEscaped)
{
    StatusRecorder status;
    // ShowStatus escapes any text it is given, not only a station's bytes.
    ShowStatus(QStringLiteral("server said: \x1b]0;owned\x07 and\nmore"));
    const QByteArray block = "\x1b[31m##garbage\r\n";
    RecordingSink sink;
    CheckReceivedBlock(1, int(block.size()), block, sink);
    // There are three lines: the ShowStatus text, the block with its escape byte shown as \x1b,
    // and the header error, because the block begins with \x1b[ and not with a '#'.
    ASSERT_EQ(status.messages.size(), 3);
    EXPECT_EQ(status.messages[0], QStringLiteral("server said: \\x1b]0;owned\\x07 and\\x0amore"));
    EXPECT_EQ(status.messages[1], QStringLiteral("\\x1b[31m##garbage"));
    EXPECT_EQ(status.messages[2], kHeader);
    // No character below 0x20 may remain in any line.
    for (const QString &m : status.messages)
        for (const QChar c : m)
            EXPECT_GE(c.unicode(), 0x20) << m.toStdString();
}

TEST(MaskPassword, HidesEveryPasswordValue)
{
    // The key PW matches in any letter case, with blanks allowed before '='. Blanks after '=' and
    // the value up to ';', '&', CR or the end are replaced by six asterisks. A PW that follows a
    // letter, as in CPW, belongs to another key and is left as it is.
    const struct {
        const char *in, *out;
    } cases[] = {
        // One mask of fixed length, whatever the password's length, case and blanks.
        {"PW=123456;", "PW=******;"},
        {"ST=32;PW=abc;MN=1", "ST=32;PW=******;MN=1"},
        {"ST=32;pw=123456;MN=1", "ST=32;pw=******;MN=1"},
        {"ST=32;PW = 123456;MN=1", "ST=32;PW =******;MN=1"},
        {"ST=32;Pw\t=12345678901234567890;MN=1", "ST=32;Pw\t=******;MN=1"},
        {"PW=;MN=1", "PW=******;MN=1"},
        {"a PW=x1;and PW=y22&&", "a PW=******;and PW=******&&"},
        {"PW=secret\r\nPW=other", "PW=******\r\nPW=******"},
        {"no password here", "no password here"},
        {"CPW=1;UPW=2", "CPW=1;UPW=2"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MaskPassword(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

} // namespace
