/*
 * Checks how CommandBuilder turns a SiteRecord into commands. Text requests are built as a
 * segment, framed with a length prefix, a check value and CRLF, and then either queued for sending
 * or left in UserCommand. Binary status frames are 16 bytes and end in ByteCRC16. The clock is
 * fixed so every QN and time range can be compared literally. The text-command tests also use the
 * test database and the session level. Level 1 queues the packet; level 2 writes it to
 * UserCommand.
 */
#include "CommandBuilder.h"
#include "Clock.h"
#include "DBIO.h"
#include "Hj212.h"
#include "QtPrinters.h"
#include "Session.h"
#include "SiteList.h"
#include "StationQueues.h"
#include "StatusRecorder.h"
#include "TestDatabase.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

const QDateTime kBuilt(QDate(2024, 3, 5), QTime(7, 8, 9));

// The fixed fields appear in queued items: index 4 as nodeIndex, socketIndex 9 as the socket, and
// stopwait 1. Connect method 2 is within the methods that queue binary commands.
SiteRecord station(const QString &sid, const QString &password = QString())
{
    SiteRecord r;
    r.index = 4;
    r.siteName = QStringLiteral("甲站");
    r.sid = sid;
    r.password = password;
    r.socketIndex = 9;
    r.stopwait = 1;
    r.connectMethod = 2;
    r.connected = true;
    return r;
}

TEST(CommandBuilder, DateTexts)
{
    // Times become fourteen digits, yyyyMMddhhmmss, and dates become eight digits, yyyyMMdd.
    EXPECT_EQ(FormatTime14(kBuilt), QStringLiteral("20240305070809"));
    EXPECT_EQ(FormatTime14(QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59))), QStringLiteral("20231231235959"));
    EXPECT_EQ(FormatDate8(QDate(2024, 1, 2)), QStringLiteral("20240102"));
}

TEST(CommandBuilder, HistoryRequestWorkedExample)
{
    const QString segment = BuildRequestSegment(station(QStringLiteral("12345678901234")), CommandKind::HistoryRequest,
                                                2051, QDate(2024, 3, 1), QDate(2024, 3, 2), kBuilt);
    // The begin date is widened to 00:00:00 and the end date to 23:59:59. The empty password gives
    // "PW=;".
    EXPECT_EQ(segment, QStringLiteral("QN=20240305070809112;ST=32;CN=2051;PW=;MN=12345678901234;Flag=3;CP=&&"
                                      "BeginTime=20240301000000,EndTime=20240302235959&&"));
    EXPECT_EQ(segment.size(), 118);
    // The frame is "##" plus the segment length as four digits, 0118 for these 118 characters,
    // then the segment, four check characters and CRLF.
    EXPECT_EQ(FrameTextPacket(segment), QStringLiteral("##0118") + segment + QStringLiteral("C241\r\n"));
}

TEST(CommandBuilder, RequestKindsCarryTheirCodeAndRange)
{
    const struct {
        CommandKind kind;
        int cn;
        const char *expected;
    } cases[] = {
        {CommandKind::HistoryRequest, 2061,
         "CN=2061;PW=pw;MN=ABCDEFGHIJKLMN;Flag=3;CP=&&BeginTime=20240301000000,"
         "EndTime=20240302235959&&"},
        {CommandKind::HistoryRequest, 2031,
         "CN=2031;PW=pw;MN=ABCDEFGHIJKLMN;Flag=3;CP=&&BeginTime=20240301000000,"
         "EndTime=20240302235959&&"},
        {CommandKind::RuntimeRequest, 2051,
         "CN=2041;PW=pw;MN=ABCDEFGHIJKLMN;Flag=3;CP=&&BeginTime=20240301000000,"
         "EndTime=20240302235959&&"},
        {CommandKind::AutoRuntimeRequest, 2041,
         "CN=2041;PW=pw;MN=ABCDEFGHIJKLMN;Flag=3;CP=&&BeginTime=20240303070809,"
         "EndTime=20240305235959&&"},
    };
    for (const auto &c : cases) {
        const QString segment = BuildRequestSegment(station(QStringLiteral("ABCDEFGHIJKLMN"), QStringLiteral("pw")),
                                                    c.kind, c.cn, QDate(2024, 3, 1), QDate(2024, 3, 2), kBuilt);
        EXPECT_EQ(segment, QStringLiteral("QN=20240305070809112;ST=32;") + QLatin1String(c.expected)) << c.cn;
    }
}

TEST(CommandBuilder, StatusFrameWorkedExampleAndStationNumbers)
{
    const QByteArray frame =
        BuildBinaryFrame(station(QStringLiteral("300")), 'C', 36, QDateTime(QDate(2024, 3, 5), QTime(17, 8, 9)));
    // Bytes 4 and 5 hold the station number high byte first; sid 300 gives 01 2C.
    EXPECT_EQ(frame.toHex(' ').toUpper(), QByteArray("04 43 00 10 01 2C 20 24 03 05 17 08 09 24 16 B4"));

    const struct {
        const char *sid;
        int number;
    } cases[] = {
        {"0", 0},   {"65535", 65535}, {"65536", 5536}, {"12345678901234", 1234}, {"LD130104000268", 268},
        {"ABC", 0}, {"AB12", 12},     {"-5", 5},
    };
    for (const auto &c : cases) {
        const QByteArray f = BuildBinaryFrame(station(QLatin1String(c.sid)), 'C', 36, kBuilt);
        ASSERT_EQ(f.size(), 16) << c.sid;
        EXPECT_EQ((uint8_t(f[4]) << 8) | uint8_t(f[5]), c.number) << c.sid;
        // The last two bytes must equal ByteCRC16 over the first 14, in the order it returns them.
        const std::array<uint8_t, 2> crc = ByteCRC16(f.left(14));
        EXPECT_EQ(uint8_t(f[14]), crc[0]) << c.sid;
        EXPECT_EQ(uint8_t(f[15]), crc[1]) << c.sid;
    }
}

TEST(CommandBuilder, BinaryCommandIsQueuedForLinksUpToAdsl)
{
    Clock::setFixed(kBuilt);
    for (int method = 1; method <= 6; ++method) {
        SendQueue queue;
        SiteRecord r = station(QStringLiteral("300"));
        r.connectMethod = method;
        BuildBinaryCommand(r, 'C', 36, queue);
        // Methods 1 to 4 queue one 16-byte frame built at the fixed clock time; methods 5 and 6
        // queue nothing.
        ASSERT_EQ(queue.size(), method <= 4 ? 1u : 0u) << method;
        if (method <= 4) {
            const RevBuffer &item = queue.head();
            EXPECT_EQ(item.getBuff(), BuildBinaryFrame(r, 'C', 36, kBuilt));
            EXPECT_EQ(item.getLenBuffer(), 16);
            EXPECT_EQ(item.getSockIndex(), 9);
            EXPECT_EQ(item.nodeIndex, 4);
            EXPECT_EQ(item.stopwait, 1);
        }
    }
    Clock::setFixed({});
}

class TextCommandTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        db = std::make_unique<TestDatabase>(GetParam());
        Clock::setFixed(kBuilt);
        signIn(1);
    }
    void TearDown() override
    {
        Clock::setFixed({});
        // Resetting the whole session keeps a user or level from leaking into the next test.
        Session::current() = Session();
        db.reset();
    }
    static void signIn(int level)
    {
        Session::current().CurrentUserName = level == 1 ? Session::AdministratorName : QStringLiteral("张三");
        Session::current().CurrentUserLevel = level;
    }
    std::unique_ptr<TestDatabase> db;
    SendQueue queue;
};

TEST_P(TextCommandTest, CommunicationInstanceQueuesThePacketAndHidesThePassword)
{
    StatusRecorder status;
    const SiteRecord r = station(QStringLiteral("12345678901234"), QStringLiteral("s3cret"));
    // Level 1 returns 0 and queues the framed packet. The packet goes in as Latin-1 bytes, its
    // length is the packet's size, and it keeps the station's socket, node and stopwait.
    EXPECT_EQ(BuildTextCommand(r, CommandKind::HistoryRequest, 2051, QDate(2024, 3, 1), QDate(2024, 3, 2), queue), 0);
    const QString packet = FrameTextPacket(
        BuildRequestSegment(r, CommandKind::HistoryRequest, 2051, QDate(2024, 3, 1), QDate(2024, 3, 2), kBuilt));
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue.head().getBuff(), packet.toLatin1());
    EXPECT_EQ(queue.head().getLenBuffer(), packet.size());
    EXPECT_EQ(queue.head().getSockIndex(), 9);
    EXPECT_EQ(queue.head().nodeIndex, 4);
    EXPECT_EQ(queue.head().stopwait, 1);
    ASSERT_EQ(status.messages.size(), 1);
    // The six-letter password makes the packet 124 characters long, six more than with an empty
    // one. The status line shows it as ****** and never prints it.
    EXPECT_TRUE(status.messages[0].startsWith(QStringLiteral("甲站指令下发：##0124QN=20240305070809112")));
    EXPECT_TRUE(status.messages[0].contains(QLatin1String("PW=******;MN=12345678901234")));
    EXPECT_FALSE(status.messages[0].contains(QLatin1String("s3cret")));
    EXPECT_EQ(DBIO::GetValue(QStringLiteral("select count(*) from UserCommand")).toInt(), 0);
}

TEST_P(TextCommandTest, ViewingInstanceLeavesTheCommandInUserCommand)
{
    signIn(2);
    const SiteRecord r = station(QStringLiteral("12345678901234"));
    // Level 2 queues nothing. It writes one row with the user, sid, fixed time, full framed packet
    // and flag 0.
    EXPECT_EQ(BuildTextCommand(r, CommandKind::HistoryRequest, 2051, QDate(2024, 3, 1), QDate(2024, 3, 2), queue), 0);
    EXPECT_TRUE(queue.isEmpty());
    const Records rows = DBIO::GetRecords(QStringLiteral("select UserName,sid,cmdtime,cmdstr,flag from UserCommand"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][0].toString(), QStringLiteral("张三"));
    EXPECT_EQ(rows[0][1].toString(), r.sid);
    EXPECT_EQ(DBIO::toDateTime(rows[0][2]), kBuilt);
    EXPECT_EQ(rows[0][3].toString(),
              QStringLiteral("##0118QN=20240305070809112;ST=32;CN=2051;PW=;MN=12345678901234;Flag=3;CP=&&"
                             "BeginTime=20240301000000,EndTime=20240302235959&&C241\r\n"));
    EXPECT_EQ(rows[0][4].toInt(), 0);
}

// A command that never reached UserCommand was not sent: the pane says so, not "指令下发".
TEST_P(TextCommandTest, ViewingInstanceReportsACommandThatCouldNotBeLeft)
{
    signIn(2);
    // Without the UserCommand table the write fails: the result is -1, nothing is queued, and the
    // one status line says the command was not sent.
    DBIO::ExecuteSQL(QStringLiteral("drop table UserCommand"));
    StatusRecorder status;
    const SiteRecord r = station(QStringLiteral("12345678901234"), QStringLiteral("s3cret"));
    EXPECT_EQ(BuildTextCommand(r, CommandKind::RuntimeRequest, 2041, QDate(2024, 3, 1), QDate(2024, 3, 2), queue), -1);
    EXPECT_TRUE(queue.isEmpty());
    ASSERT_EQ(status.messages.size(), 1);
    EXPECT_TRUE(status.messages[0].startsWith(QStringLiteral("甲站指令未能写入数据库，没有下发：")))
        << status.messages[0].toStdString();
    EXPECT_FALSE(status.messages[0].contains(QStringLiteral("指令下发：")));
    EXPECT_FALSE(status.messages[0].contains(QLatin1String("s3cret")));
}

TEST_P(TextCommandTest, AutomaticRunTimeRequestIsSkippedOnlyWhenYesterdayIsStored)
{
    const SiteRecord r = station(QStringLiteral("ABCDEFGHIJKLMN"));
    const struct {
        const char *name;
        QDateTime stored; // runtime row of the station, invalid for none
        bool skipped;
    } cases[] = {
        {"nothing stored", {}, false},
        {"yesterday at midnight", QDateTime(QDate(2024, 3, 4), QTime(0, 0)), true},
        {"yesterday's last second", QDateTime(QDate(2024, 3, 4), QTime(23, 59, 59)), true},
        {"today", QDateTime(QDate(2024, 3, 5), QTime(0, 0)), false},
        {"two days ago", QDateTime(QDate(2024, 3, 3), QTime(23, 59, 59)), false},
    };
    for (const auto &c : cases) {
        DBIO::ExecuteSQL(QStringLiteral("delete from runtime"));
        if (c.stored.isValid())
            DBIO::ExecuteSQL(
                QStringLiteral("insert into runtime (datatime,MN,device_name,device_rt) values (?,?,'SB1',1)"),
                {c.stored, r.sid});
        queue.clear();
        StatusRecorder status;
        // The fixed clock is 2024-03-05. Only a stored runtime row dated 2024-03-04, at any time
        // of that day, skips the request: the result is 1, nothing is queued, and one status line
        // explains why. A row from today or from 03-03 still sends, with result 0.
        EXPECT_EQ(BuildTextCommand(r, CommandKind::AutoRuntimeRequest, 2041, {}, {}, queue), c.skipped ? 1 : 0)
            << c.name;
        EXPECT_EQ(queue.size(), c.skipped ? 0u : 1u) << c.name;
        if (c.skipped)
            EXPECT_EQ(status.messages, QStringList{QStringLiteral("数据库中已存在甲站最新的运行时间数据！")}) << c.name;
        else
            EXPECT_TRUE(queue.head().getBuff().contains("CN=2041;") &&
                        queue.head().getBuff().contains("BeginTime=20240303070809,EndTime=20240305235959&&"))
                << c.name;
    }
}

// Each TextCommandTest runs once per database backend.
INSTANTIATE_TEST_SUITE_P(Backends, TextCommandTest, ::testing::ValuesIn(TestDatabase::backends()), BackendName());

} // namespace
