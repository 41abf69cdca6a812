// One communication instance per database: the role is a lease in the database that a
// level-1 copy takes only when it is free, expired, or left by a process of this machine that
// has ended. Another copy here is simulated by writing the lease row as that copy would.
#include "Clock.h"
#include "CommunicationService.h"
#include "DBIO.h"
#include "DbConfig.h"
#include "LeaseStore.h"
#include "Session.h"
#include "StationServer.h"
#include "StatusLog.h"
#include "TestDatabase.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSysInfo>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace
{
class Lines final : public StatusSink
{
public:
    void lineAppended(const QString &line, bool) override { lines << line; }
    bool any(const QString &part) const
    {
        for (const QString &l : lines)
            if (l.contains(part))
                return true;
        return false;
    }
    QStringList lines;
};

class RoleLeaseTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        m_db = std::make_unique<TestDatabase>(GetParam());
        Session::current().CurrentUserName = Session::AdministratorName;
        Session::current().CurrentUserLevel = 1;
        StatusLog::instance().setSink(&m_lines);
    }
    void TearDown() override
    {
        m_service.reset();
        StatusLog::instance().setSink(nullptr);
        Session::current() = Session();
        m_db.reset();
    }
    // The lease as another copy leaves it, its heartbeat `age` seconds old.
    static void heldBy(const QString &host, qint64 pid, int age)
    {
        DBIO::ExecuteSQL(QStringLiteral("update commlease set holder_host=?, holder_pid=?, holder_user=?, heartbeat=?"),
                         {host, pid, QStringLiteral("值班员"), QDateTime::currentDateTime().addSecs(-age)});
    }
    static LeaseHolder holder() { return LeaseStore::holder().value_or(LeaseHolder{}); }
    CommunicationService &start(bool standby)
    {
        m_service = std::make_unique<CommunicationService>();
        m_service->setStandby(standby);
        m_service->start(true, 0);
        return *m_service;
    }
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<CommunicationService> m_service;
    Lines m_lines;
};

TEST_P(RoleLeaseTest, AFreeRoleIsTakenAndGivenBackAtTheEnd)
{
    CommunicationService &service = start(false);
    EXPECT_TRUE(service.isCommunicationInstance());
    ASSERT_NE(service.server(), nullptr);
    EXPECT_NE(service.server()->port(), 0);
    EXPECT_EQ(holder().host, QSysInfo::machineHostName());
    EXPECT_EQ(holder().pid, QCoreApplication::applicationPid());
    EXPECT_EQ(service.roleHolderText(), QStringLiteral("通信实例（本机）"));
    service.leaseTick(); // renews
    EXPECT_TRUE(service.isCommunicationInstance());
    service.stop();
    EXPECT_FALSE(LeaseStore::holder().has_value());
}

// An administrator's desktop copy beside the communication instance: it views, and neither
// listens nor touches the user commands left for the holder.
TEST_P(RoleLeaseTest, ALevelOneCopyBesideTheHolderRunsAsAViewer)
{
    m_db->addSite(QStringLiteral("站A"), QStringLiteral("LD130104000268"));
    heldBy(QStringLiteral("server-1"), 4242, 0);
    DBIO::ExecuteSQL(QStringLiteral("insert into UserCommand(UserName,sid,cmdtime,cmdstr,flag) values(?,?,?,?,0)"),
                     {QStringLiteral("张三"), QStringLiteral("LD130104000268"), QDateTime::currentDateTime(),
                      QStringLiteral("##0010ABCDEF")});
    CommunicationService &service = start(false);
    EXPECT_FALSE(service.isCommunicationInstance());
    EXPECT_TRUE(Session::current().roleHeldElsewhere);
    EXPECT_FALSE(Session::current().isCommunicationInstance());
    EXPECT_EQ(service.server(), nullptr);
    EXPECT_TRUE(
        m_lines.any(QStringLiteral("通信实例由server-1（进程4242，用户值班员）承担，本程序作为查看实例运行。")));
    EXPECT_TRUE(service.roleHolderText().contains(QStringLiteral("server-1 进程4242")));
    service.sites().setConnected(0, true);
    service.tick1s();
    EXPECT_EQ(DBIO::GetValue(QStringLiteral("select count(*) from UserCommand")).toInt(), 1);
    // Not a standby: an expired holder does not make a desktop copy take over.
    heldBy(QStringLiteral("server-1"), 4242, 3600);
    service.leaseTick();
    EXPECT_FALSE(service.isCommunicationInstance());
    EXPECT_EQ(holder().host, QStringLiteral("server-1"));
}

TEST_P(RoleLeaseTest, AStandbyTakesOverOnlyOnceTheLeaseExpired)
{
    heldBy(QStringLiteral("server-1"), 4242, 0);
    CommunicationService &service = start(true);
    EXPECT_FALSE(service.isCommunicationInstance());
    EXPECT_TRUE(m_lines.any(QStringLiteral("等待接替")));
    heldBy(QStringLiteral("server-1"), 4242, CommunicationService::leaseSeconds() - 5);
    service.leaseTick();
    EXPECT_FALSE(service.isCommunicationInstance());
    heldBy(QStringLiteral("server-1"), 4242, CommunicationService::leaseSeconds() + 5);
    service.leaseTick();
    EXPECT_TRUE(service.isCommunicationInstance());
    EXPECT_FALSE(Session::current().roleHeldElsewhere);
    ASSERT_NE(service.server(), nullptr);
    EXPECT_NE(service.server()->port(), 0);
    EXPECT_TRUE(m_lines.any(QStringLiteral("本程序接替为通信实例。")));
    EXPECT_EQ(holder().pid, QCoreApplication::applicationPid());
}

// A holder of this machine whose process has ended holds nothing: its restart goes on at once.
TEST_P(RoleLeaseTest, AHolderOfThisMachineThatEndedLeavesTheRoleAtOnce)
{
    QProcess ended;
    ended.start(QStringLiteral("true"));
    ASSERT_TRUE(ended.waitForFinished(5000));
    const qint64 gonePid = ended.processId() > 0 ? ended.processId() : 999999;
    heldBy(QSysInfo::machineHostName(), gonePid, 0);
    CommunicationService &service = start(false);
    EXPECT_TRUE(service.isCommunicationInstance());
}

// A holder that lost its lease (it stalled longer than the expiry and another copy took the
// role) steps down instead of talking to the stations beside the new holder.
TEST_P(RoleLeaseTest, AHolderWhoseLeaseWasTakenStepsDown)
{
    CommunicationService &service = start(false);
    ASSERT_TRUE(service.isCommunicationInstance());
    heldBy(QStringLiteral("server-2"), 77, 0);
    service.leaseTick();
    EXPECT_FALSE(service.isCommunicationInstance());
    EXPECT_EQ(service.server(), nullptr);
    EXPECT_TRUE(Session::current().roleHeldElsewhere);
    EXPECT_TRUE(m_lines.any(QStringLiteral("本程序转为查看实例")));
    service.stop(); // gives back nothing it does not hold
    EXPECT_EQ(holder().host, QStringLiteral("server-2"));
}

} // namespace

namespace
{
// Many connections from one address in a minute (a station in a reconnect loop, or a scan):
// the first AcceptsPerMinute have their line and row, the rest one line and row together.
TEST_P(RoleLeaseTest, AnAcceptFloodFromOneAddressIsCountedIntoOneRow)
{
    const QDateTime minute(QDate(2024, 3, 5), QTime(10, 20, 0));
    Clock::setFixed(minute.addSecs(5));
    CommunicationService &service = start(false);
    ASSERT_NE(service.server(), nullptr);
    const int opened = 75;
    for (int i = 0; i < opened; ++i) {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), service.server()->port());
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.disconnectFromHost();
    }
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return m_lines.lines.filter(QStringLiteral("接受子站127.0.0.1")).size() == 60; }, 10000));
    QTest::qWait(200);
    service.tick200ms();
    const QString rows = QStringLiteral("select count(*) from centerlog where content like ?");
    EXPECT_EQ(DBIO::GetValue(rows, {QStringLiteral("接受子站%")}).toInt(), 60);
    EXPECT_EQ(DBIO::GetValue(rows, {QStringLiteral("%另有%")}).toInt(), 0);
    Clock::setFixed(minute.addSecs(61));
    service.tick200ms();
    EXPECT_EQ(DBIO::GetValue(rows, {QStringLiteral("子站127.0.0.1在一分钟内另有15次连接%")}).toInt(), 1);
    EXPECT_TRUE(m_lines.any(QStringLiteral("子站127.0.0.1在一分钟内另有15次连接")));
    Clock::setFixed({});
}
} // namespace

namespace
{
INSTANTIATE_TEST_SUITE_P(Backends, RoleLeaseTest, ::testing::ValuesIn(TestDatabase::backends()), BackendName());
} // namespace
