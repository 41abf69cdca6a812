// The duties of the communication service without sockets: user commands, the hourly
// run-time request, the viewers' connection state and the draining of received blocks.
#include "CommunicationService.h"
#include "Clock.h"
#include "DBIO.h"
#include "Hj212.h"
#include "Session.h"
#include "StationTransport.h"
#include "StatusLog.h"
#include "TestDatabase.h"
#include "TimeRange.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
const QString SidA = QStringLiteral("LD130104000268");
const QString SidB = QStringLiteral("ZG130182201205");

class FakeTransport final : public StationTransport
{
public:
    struct Sent {
        int socket;
        QByteArray bytes;
    };
    int SendToSocket(int socketIndex, int length, const QByteArray &bytes) override
    {
        sent.push_back({socketIndex, bytes.left(length)});
        return length;
    }
    bool socketExists(int socketIndex) const override { return socketIndex >= 1 && socketIndex <= 8; }
    QString peerAddress(int socketIndex) const override
    {
        return QStringLiteral("10.0.0.") + QString::number(socketIndex);
    }
    std::vector<Sent> sent;
};

class RecordingSink final : public StatusSink
{
public:
    void lineAppended(const QString &line, bool) override { lines << line; }
    int count(const QString &part) const
    {
        int n = 0;
        for (const QString &l : lines)
            n += l.contains(part) ? 1 : 0;
        return n;
    }
    QStringList lines;
};

const QDateTime Base(QDate(2016, 8, 24), QTime(5, 0));

// A real-time packet of a station, `second` seconds after 05:00, with one B01 value.
QByteArray realtime(const QString &sid, int second, const QString &value,
                    const QString &password = QStringLiteral("123456"))
{
    return FrameTextPacket(
               QStringLiteral("ST=32;CN=2011;PW=") + password + QStringLiteral(";MN=") + sid +
               QStringLiteral(";CP=&&DataTime=") + Base.addSecs(second).toString(QStringLiteral("yyyyMMddHHmmss")) +
               QStringLiteral(";B01-Rtd=") + value + QStringLiteral(",B01-Flag=N;011-Rtd=7.25,011-Flag=N&&"))
        .toLatin1();
}

RevBuffer block(int socketIndex, const QByteArray &bytes)
{
    RevBuffer b;
    b.setSockIndex(socketIndex);
    b.setBuff(bytes);
    b.setLenBuffer(int(bytes.size()));
    return b;
}

// The B01 value stored for a station's second; an invalid QVariant when there is no row.
QVariant storedB01(const QString &sid, int second)
{
    const TimeRange r = TimeRanges::sameSecond(Base.addSecs(second));
    const Records rows =
        DBIO::GetRecords(QStringLiteral("select FB01_Rtd from rtdatanew where sid=? and datatime>=? and datatime<?"),
                         {sid, r.from, r.to});
    return rows.isEmpty() ? QVariant() : rows[0][0];
}

class ServiceTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        m_db = std::make_unique<TestDatabase>(GetParam());
        signIn(1);
        StatusLog::instance().setSink(&m_sink);
    }
    void TearDown() override
    {
        m_service.reset();
        StatusLog::instance().setSink(nullptr);
        Clock::setFixed({});
        m_db.reset();
    }
    static void signIn(int level)
    {
        Session::current().CurrentUserName = Session::AdministratorName;
        Session::current().CurrentUserLevel = level;
    }
    void addStations()
    {
        m_db->addSite(QStringLiteral("站A"), SidA);
        m_db->addSite(QStringLiteral("站B"), SidB);
    }
    CommunicationService &start(bool communication)
    {
        m_service = std::make_unique<CommunicationService>();
        m_service->setTransport(&m_transport);
        m_service->startWithoutServer(communication);
        return *m_service;
    }
    // Ticks until the receive queue is empty (a drain that ran out of time continues on the
    // event loop).
    void drain()
    {
        m_service->tick200ms();
        QElapsedTimer t;
        t.start();
        while (m_service->receiveQueue().size() > 0 && t.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_EQ(m_service->receiveQueue().size(), 0u);
    }
    static int count(const QString &table)
    {
        return DBIO::GetValue(QStringLiteral("select count(*) from ") + table).toInt();
    }
    static void addCommand(const QString &sid, const QString &cmd, int flag = 0)
    {
        DBIO::ExecuteSQL(QStringLiteral("insert into UserCommand(UserName,sid,cmdtime,cmdstr,flag) values(?,?,?,?,?)"),
                         {QStringLiteral("值班员"), sid, Clock::now(), cmd, flag});
    }

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<CommunicationService> m_service;
    FakeTransport m_transport;
    RecordingSink m_sink;
};

const QString Command = QStringLiteral("##0101QN=20160824050000112;ST=32;CN=2051;PW=secret99;MN=LD130104000268;"
                                       "Flag=3;CP=&&BeginTime=20160823000000,EndTime=20160823235959&&ABCD\r\n");

struct CommandCase {
    const char *name;
    bool stations;  // the site list holds stations
    bool connected; // station A is bound to socket 3
    int queued;
    int rowsLeft;
    int statusLines;
};

TEST_P(ServiceTest, ExecuteUserCommandsQueuesForConnectedStationsAndDropsTheRest)
{
    const CommandCase cases[] = {
        {"connected", true, true, 1, 0, 1},
        {"not connected", true, false, 0, 0, 0},
        {"empty site list", false, false, 0, 1, 0},
    };
    for (const CommandCase &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        m_transport.sent.clear();
        if (c.stations)
            addStations();
        CommunicationService &service = start(true);
        if (c.connected)
            service.sites().bind(0, 3, QStringLiteral("10.0.0.3"));
        addCommand(SidA, Command);
        addCommand(SidA, Command, 1); // not waiting: never touched
        m_sink.lines.clear();

        service.tick1s();

        EXPECT_EQ(int(service.sendQueue().size()), c.queued);
        EXPECT_EQ(DBIO::GetValue(QStringLiteral("select count(*) from usercommand where flag=0")).toInt(), c.rowsLeft);
        EXPECT_EQ(DBIO::GetValue(QStringLiteral("select count(*) from usercommand where flag=1")).toInt(), 1);
        EXPECT_EQ(m_sink.count(QStringLiteral("值班员执行命令:")), c.statusLines);
        for (const QString &line : m_sink.lines)
            EXPECT_FALSE(line.contains(QStringLiteral("secret99"))) << line.toStdString();
        if (c.queued == 0)
            continue;
        const RevBuffer &frame = service.sendQueue().head();
        EXPECT_EQ(frame.getSockIndex(), 3);
        EXPECT_EQ(frame.getBuff(), Command.toLatin1());
        EXPECT_EQ(frame.getLenBuffer(), int(Command.size()));
        EXPECT_EQ(frame.nodeIndex, 0);
        EXPECT_TRUE(m_sink.lines.last().contains(SidA));

        // The next tick writes it to the station's socket.
        service.tick200ms();
        ASSERT_EQ(m_transport.sent.size(), 1u);
        EXPECT_EQ(m_transport.sent[0].socket, 3);
        EXPECT_EQ(m_transport.sent[0].bytes, Command.toLatin1());
    }
}

TEST_P(ServiceTest, ViewingInstanceLeavesUserCommandsAlone)
{
    addStations();
    signIn(2);
    CommunicationService &service = start(false);
    service.sites().setConnected(0, true);
    addCommand(SidA, Command);
    service.tick1s();
    EXPECT_EQ(count(QStringLiteral("usercommand")), 1);
    EXPECT_TRUE(service.sendQueue().isEmpty());
}

TEST_P(ServiceTest, RuntimeRequestAtMinuteZeroOnlyToConnectedStations)
{
    addStations();
    CommunicationService &service = start(true);
    service.sites().bind(1, 2, QStringLiteral("10.0.0.2"));

    struct {
        QTime time;
        int frames;
    } const cases[] = {{QTime(6, 1, 0), 0}, {QTime(6, 59, 59), 0}, {QTime(7, 0, 0), 1}, {QTime(7, 0, 59), 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.time.toString().toStdString());
        service.sendQueue().clear();
        Clock::setFixed(QDateTime(QDate(2016, 8, 24), c.time));
        service.tick60s();
        ASSERT_EQ(int(service.sendQueue().size()), c.frames);
        if (c.frames == 0)
            continue;
        const RevBuffer &frame = service.sendQueue().head();
        const QString text = QString::fromLatin1(frame.getBuff());
        EXPECT_TRUE(text.contains(QStringLiteral("CN=2041;"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("MN=") + SidB)) << text.toStdString();
        EXPECT_EQ(frame.getSockIndex(), 2);
        EXPECT_EQ(frame.nodeIndex, 1);
    }
}

TEST_P(ServiceTest, ViewersSeeAStationConnectedOnlyWithRecentData)
{
    const QDateTime now(QDate(2016, 8, 24), QTime(6, 20, 5));
    struct {
        const char *name;
        int isconnected;
        QDateTime last;
        int image;
    } const cases[] = {
        {"9 minutes ago", 1, now.addSecs(-9 * 60), 2},
        {"10 minutes ago", 1, now.addSecs(-10 * 60), 1},
        {"a minute boundary too many", 1, QDateTime(now.date(), QTime(6, 10, 59)), 1},
        {"just inside", 1, QDateTime(now.date(), QTime(6, 11, 0)), 2},
        {"recent but closed", 0, now.addSecs(-60), 1},
        {"never any data", 1, QDateTime(), 1},
    };
    int i = 0;
    for (const auto &c : cases) {
        const QString sid = QStringLiteral("AA0000000000%1").arg(i, 2, 10, QLatin1Char('0'));
        m_db->addSite(QString::fromUtf8(c.name), sid);
        DBIO::ExecuteSQL(QStringLiteral("update site set isconnected=?,lastdatatime=? where sid=?"),
                         {c.isconnected, c.last.isValid() ? QVariant(c.last) : QVariant(), sid});
        ++i;
    }
    signIn(2);
    Clock::setFixed(now);
    CommunicationService &service = start(false);
    // The load took isconnected as it stood; the minute refresh adds the age of the data.
    QSignalSpy refresh(&service, &CommunicationService::viewsNeedRefresh);
    service.tick60s();
    EXPECT_EQ(refresh.count(), 1);
    i = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QModelIndex node = service.sites().index(i, 0);
        EXPECT_EQ(service.sites().data(node, SiteList::ImageRole).toInt(), c.image);
        EXPECT_EQ(service.sites().record(i).connected, c.image == 2);
        ++i;
    }
}

TEST_P(ServiceTest, OneTickDrainsEveryWaitingBlockInArrivalOrder)
{
    addStations();
    CommunicationService &service = start(true);
    // 400 blocks; every 10th repeats the previous block's second with another value, which
    // must lose. Even seconds come from station A on socket 1, odd ones from B on socket 2.
    const int blocks = 400;
    const auto secondOf = [](int k) { return k % 10 == 9 ? k - 1 : k; };
    const auto sidOf = [](int second) { return second % 2 ? SidB : SidA; };
    for (int k = 0; k < blocks; ++k) {
        const int second = secondOf(k);
        service.receiveQueue().append(block(1 + second % 2, realtime(sidOf(second), second, QString::number(k))));
    }
    // Several packets in one block keep their order too.
    service.receiveQueue().append(block(1, realtime(SidA, 1000, "1.5") + realtime(SidA, 1000, "2.5")));

    drain();

    EXPECT_EQ(count(QStringLiteral("rtdatanew")), blocks - blocks / 10 + 1);
    for (int k = 0; k < blocks; ++k)
        ASSERT_DOUBLE_EQ(storedB01(sidOf(secondOf(k)), secondOf(k)).toDouble(), double(secondOf(k))) << "block " << k;
    EXPECT_DOUBLE_EQ(storedB01(SidA, 1000).toDouble(), 1.5);
    EXPECT_EQ(m_sink.count(QStringLiteral("实时数据已存在，本条数据不处理！")), blocks / 10 + 1);
    EXPECT_TRUE(service.sites().record(0).connected);
    EXPECT_EQ(service.sites().record(1).socketIndex, 2);
}

// A station that hangs up right after sending: its last blocks, drained after the close was
// handled, are stored but do not bind it to the closed connection again; its next connection
// binds it afresh.
TEST_P(ServiceTest, BlocksOfAClosedConnectionStoreButBindNothing)
{
    addStations();
    CommunicationService &service = start(true);
    service.receiveQueue().append(block(3, realtime(SidA, 0, "1.5")));
    drain();
    ASSERT_EQ(service.sites().record(0).socketIndex, 3);
    service.receiveQueue().append(block(3, realtime(SidA, 1, "2.5")));
    service.connectionClosed(3);
    EXPECT_FALSE(service.sites().record(0).connected);
    drain();
    EXPECT_DOUBLE_EQ(storedB01(SidA, 1).toDouble(), 2.5);
    EXPECT_FALSE(service.sites().record(0).connected);
    EXPECT_EQ(service.sites().record(0).socketIndex, -1);
    EXPECT_EQ(DBIO::GetValue(QStringLiteral("select isconnected from site where sid=?"), {SidA}).toInt(), 0);
    EXPECT_GT(m_sink.count(QStringLiteral("(IP:10.0.0.3)")), 0);
    // The station comes back on another connection.
    service.receiveQueue().append(block(4, realtime(SidA, 2, "3.5")));
    drain();
    EXPECT_TRUE(service.sites().record(0).connected);
    EXPECT_EQ(service.sites().record(0).socketIndex, 4);
}

// A statement the database refuses (a trigger stands in for any failure) costs only its
// own packet; on PostgreSQL the failed statement must not abort the tick's transaction.
TEST_P(ServiceTest, ARefusedPacketCostsNoOtherPacketItsRows)
{
    addStations();
    m_db->refuseRealTimeValue(666);
    CommunicationService &service = start(true);
    service.receiveQueue().append(
        block(1, realtime(SidA, 1, "1.25") + realtime(SidA, 2, "666") + realtime(SidA, 3, "3.25")));
    service.receiveQueue().append(block(2, realtime(SidB, 4, "666")));
    service.receiveQueue().append(block(2, realtime(SidB, 5, "5.25")));

    drain();

    EXPECT_DOUBLE_EQ(storedB01(SidA, 1).toDouble(), 1.25);
    EXPECT_DOUBLE_EQ(storedB01(SidA, 3).toDouble(), 3.25);
    EXPECT_DOUBLE_EQ(storedB01(SidB, 5).toDouble(), 5.25);
    EXPECT_EQ(DBIO::GetValue(QStringLiteral("select count(*) from rtdatanew where FB01_Rtd=666")).toInt(), 0);
    // The other tables of the tick were committed as well.
    EXPECT_EQ(DBIO::GetValue(QStringLiteral("select count(*) from site where isconnected=1")).toInt(), 2);
}

TEST_P(ServiceTest, PacketsOfUnknownStationsAndWrongPasswordsStoreNothing)
{
    addStations();
    CommunicationService &service = start(true);
    service.receiveQueue().append(
        block(1, realtime(QStringLiteral("XX000000000000"), 1, "1") + realtime(SidA, 2, "2"))); // costs only itself
    service.receiveQueue().append(block(2, realtime(SidB, 3, "3", QStringLiteral("654321")) + realtime(SidA, 4, "4")));
    drain();
    EXPECT_DOUBLE_EQ(storedB01(SidA, 2).toDouble(), 2.0);
    EXPECT_FALSE(storedB01(SidB, 3).isValid());
    EXPECT_DOUBLE_EQ(storedB01(SidA, 4).toDouble(), 4.0);
    EXPECT_EQ(m_sink.count(QStringLiteral("站点XX000000000000尚未在系统中登记。")), 1);
    EXPECT_EQ(m_sink.count(QStringLiteral("站B数据包中密码不正确！")), 1);
    EXPECT_FALSE(service.sites().record(1).connected);
}

// While the site table cannot be read, a packet's station is unknown, not unregistered: the
// packet and the rest of its block wait at the front of the queue, tick after tick (not
// drained again before the next one), and are stored once each when the table is back. A
// line refused before the kept packet is not put back, and what the same drain stored before
// it stays stored (on PostgreSQL the failed read must not spoil the drain's transaction).
TEST_P(ServiceTest, PacketsWhoseStationCannotBeReadWaitForTheNextTick)
{
    addStations();
    CommunicationService &service = start(true);
    // A station registered after the list was loaded: stored, but bound to no record.
    const QString sidC = QStringLiteral("LD130104000999");
    m_db->addSite(QStringLiteral("站C"), sidC);
    service.receiveQueue().append(block(3, realtime(sidC, 10, "10.5")));
    service.tick200ms();
    ASSERT_EQ(count(QStringLiteral("rtdatanew")), 1);

    QByteArray badCrc = realtime(SidA, 9, "9");
    badCrc.replace(badCrc.size() - 6, 4, "0000");
    const QByteArray rest = realtime(SidA, 1, "1.5") + realtime(SidA, 2, "2.5");
    service.receiveQueue().append(block(3, realtime(sidC, 11, "11.5"))); // its station is remembered
    service.receiveQueue().append(block(1, badCrc + rest));
    service.receiveQueue().append(block(2, realtime(SidB, 3, "3.5")));
    DBIO::ExecuteSQL(QStringLiteral("alter table site rename to site_away"));

    const QString failed = QStringLiteral("数据库读取失败，数据包留待下次处理：");
    for (int tick = 1; tick <= 2; ++tick) {
        SCOPED_TRACE(tick);
        service.tick200ms();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_EQ(m_sink.count(failed), tick);
        std::deque<RevBuffer> waiting = service.receiveQueue().takeAll();
        ASSERT_EQ(waiting.size(), 2u);
        EXPECT_EQ(waiting[0].getSockIndex(), 1);
        EXPECT_EQ(waiting[0].getBuff().left(waiting[0].getLenBuffer()), rest);
        EXPECT_EQ(waiting[1].getSockIndex(), 2);
        EXPECT_EQ(waiting[1].getBuff(), realtime(SidB, 3, "3.5"));
        service.receiveQueue().putBack(std::move(waiting));
    }
    EXPECT_EQ(count(QStringLiteral("rtdatanew")), 2);
    EXPECT_DOUBLE_EQ(storedB01(sidC, 11).toDouble(), 11.5);
    EXPECT_EQ(m_sink.count(QStringLiteral("尚未在系统中登记")), 0);

    DBIO::ExecuteSQL(QStringLiteral("alter table site_away rename to site"));
    drain();
    EXPECT_EQ(count(QStringLiteral("rtdatanew")), 5);
    EXPECT_DOUBLE_EQ(storedB01(SidA, 1).toDouble(), 1.5);
    EXPECT_DOUBLE_EQ(storedB01(SidA, 2).toDouble(), 2.5);
    EXPECT_DOUBLE_EQ(storedB01(SidB, 3).toDouble(), 3.5);
    EXPECT_FALSE(storedB01(SidA, 9).isValid());
    EXPECT_EQ(m_sink.count(QStringLiteral("实时数据已存在")), 0);
    EXPECT_EQ(m_sink.count(QStringLiteral("CRC校验错误！")), 1);
    EXPECT_EQ(m_sink.count(failed), 2);
    EXPECT_TRUE(service.sites().record(0).connected);
    EXPECT_TRUE(service.sites().record(1).connected);
}

// When the database fails under a drain (SQLite locked by another connection past the busy
// timeout; PostgreSQL's session ended and no new one accepted), nothing of the drain is lost
// or refused: every block waits at the front of the queue in order, the failure is said once,
// and once the database is back the blocks are stored once each and that is said once.
TEST_P(ServiceTest, ADrainTheDatabaseFailsWaitsWholeAndIsStoredWhenItIsBack)
{
    addStations();
    CommunicationService &service = start(true);
    service.receiveQueue().append(block(1, realtime(SidA, 1, "1.5") + realtime(SidA, 2, "2.5")));
    service.receiveQueue().append(block(2, realtime(SidB, 3, "3.5")));
    m_db->beginOutage();
    // SQLite waits out its busy timeout once; PostgreSQL is tried again (and cannot be
    // reached) on a second tick.
    for (int tick = 0; tick < (GetParam() == Backend::SQLite ? 1 : 2); ++tick) {
        service.tick200ms();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    service.receiveQueue().append(block(2, realtime(SidB, 4, "4.5")));
    EXPECT_TRUE(service.databaseDown());
    std::deque<RevBuffer> waiting = service.receiveQueue().takeAll();
    ASSERT_EQ(waiting.size(), 3u);
    EXPECT_EQ(waiting[0].getBuff(), realtime(SidA, 1, "1.5") + realtime(SidA, 2, "2.5"));
    EXPECT_EQ(waiting[1].getBuff(), realtime(SidB, 3, "3.5"));
    EXPECT_EQ(waiting[2].getBuff(), realtime(SidB, 4, "4.5"));
    service.receiveQueue().putBack(std::move(waiting));
    EXPECT_EQ(m_sink.count(QStringLiteral("数据库访问失败")), 1);
    EXPECT_EQ(m_sink.count(QStringLiteral("数据保存失败")), 0);
    EXPECT_EQ(m_sink.count(QStringLiteral("尚未在系统中登记")), 0);

    m_db->endOutage();
    QThread::msleep(1100); // a failed database is tried at most once a second
    drain();
    EXPECT_FALSE(service.databaseDown());
    EXPECT_EQ(count(QStringLiteral("rtdatanew")), 4);
    EXPECT_DOUBLE_EQ(storedB01(SidA, 1).toDouble(), 1.5);
    EXPECT_DOUBLE_EQ(storedB01(SidA, 2).toDouble(), 2.5);
    EXPECT_DOUBLE_EQ(storedB01(SidB, 3).toDouble(), 3.5);
    EXPECT_DOUBLE_EQ(storedB01(SidB, 4).toDouble(), 4.5);
    EXPECT_EQ(m_sink.count(QStringLiteral("数据库已恢复")), 1);
    EXPECT_EQ(m_sink.count(QStringLiteral("实时数据已存在")), 0);
    EXPECT_EQ(DBIO::GetValue(QStringLiteral("select count(*) from site where isconnected=1")).toInt(), 2);
}

// A refused packet leaves its statement prepared for the next packet: the server's session
// does not gain a statement per refused packet.
TEST_P(ServiceTest, RefusedPacketsLeaveNoStatementsBehindOnTheServer)
{
    if (GetParam() != Backend::PostgreSQL)
        GTEST_SKIP() << "statements prepared on a server: PostgreSQL only";
    addStations();
    m_db->refuseRealTimeValue(666);
    CommunicationService &service = start(true);
    const auto prepared = [] {
        return DBIO::GetValue(QStringLiteral("select count(*) from pg_prepared_statements")).toInt();
    };
    int second = 0;
    const auto round = [&](int refused) {
        for (int i = 0; i < refused; ++i)
            service.receiveQueue().append(block(1, realtime(SidA, second++, "666")));
        service.receiveQueue().append(block(1, realtime(SidA, second++, "1")));
        drain();
    };
    round(1);
    const int before = prepared();
    round(300);
    EXPECT_EQ(prepared(), before);
    EXPECT_EQ(m_sink.count(QStringLiteral("数据保存失败")), 301);
    EXPECT_EQ(count(QStringLiteral("rtdatanew")), 2);
}

INSTANTIATE_TEST_SUITE_P(Backends, ServiceTest, ::testing::ValuesIn(TestDatabase::backends()), BackendName());
} // namespace
