// Administration seen by a running communication service in another process on the same
// database: stations added, edited, renamed and deleted in this process reach the service
// within a minute, and a backup taken while the service stores a stream of packets loses
// nothing and gives a sound file.
#include "BackupJob.h"
#include "BackupStore.h"
#include "DBIO.h"
#include "DbConfig.h"
#include "Session.h"
#include "SiteAdmin.h"
#include "SiteList.h"
#include "TestDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

namespace
{
// Starts from 0xFFFF. For each byte, the high byte is shifted down and XORed with the byte, which
// drops the old low byte, and then eight shift rounds run, each XORing 0xA001 when the bit shifted
// out is 1. The result is written as four upper-case hex digits, zero-padded, so 0xA3 becomes
// "00A3".
QString crc16(const QByteArray &segment)
{
    quint16 crc = 0xFFFF;
    for (const char c : segment) {
        crc = quint16((crc >> 8) ^ quint8(c));
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return QStringLiteral("%1").arg(crc, 4, 16, QLatin1Char('0')).toUpper();
}

// Builds one real-time packet (CN=2011) that carries a single B01 value, with the time to the
// second. The prefix is the decimal byte count of the Latin-1 segment, padded to four digits: a
// 95-byte segment gives "0095". rightJustified does not truncate, so a longer count keeps all its
// digits.
QByteArray realtime(const QString &mn, const QDateTime &time, double b01, const QString &password)
{
    const QByteArray s = (QStringLiteral("ST=32;CN=2011;PW=") + password + QStringLiteral(";MN=") + mn +
                          QStringLiteral(";CP=&&DataTime=") + time.toString(QStringLiteral("yyyyMMddHHmmss")) +
                          QStringLiteral(";B01-Rtd=") + QString::number(b01) + QStringLiteral(",B01-Flag=N&&"))
                             .toLatin1();
    return "##" + QByteArray::number(s.size()).rightJustified(4, '0') + s + crc16(s).toLatin1() + "\r\n";
}

// The condition is checked before the clock, so a condition that becomes true just as time runs
// out still counts. processEvents lets queued signals and socket events through while the caller
// waits.
bool waitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(20);
    }
    return true;
}

int count(const QString &sql, const QVariantList &params = {})
{
    // Returns the first column of the first row as an int.
    return DBIO::GetValue(sql, params).toInt();
}

bool stored(const QString &mn, const QDateTime &t)
{
    // Matches any datatime within the half-open second [t, t+1s) and is true only for exactly one
    // row, so a duplicate row fails it just as a missing one does.
    return count(QStringLiteral("select count(*) from rtdatanew where sid=? and datatime>=? and datatime<?"),
                 {mn, t, t.addSecs(1)}) == 1;
}

// The service as its own process (monitor_center --service, or the test build of it), its
// output in files.
class Service
{
public:
    Service(const QString &config, const QString &folder) : m_out(QDir(folder).filePath(QStringLiteral("svc.out")))
    {
        // TARVEL_E2E_SERVICE_EXE, when set, replaces the executable fixed at build time.
        const QString other = qEnvironmentVariable("TARVEL_E2E_SERVICE_EXE");
        m_process.setProgram(other.isEmpty() ? QStringLiteral(TARVEL_SERVICE_EXE) : other);
        // Port 0 leaves the service to pick a free port, which start() then reads from its output.
        m_process.setArguments({QStringLiteral("--service"), QStringLiteral("--config"), config,
                                QStringLiteral("--port"), QStringLiteral("0")});
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without TARVEL_DBCONFIG the child takes its database from --config. The sign-in password
        // comes from the environment.
        env.remove(QStringLiteral("TARVEL_DBCONFIG"));
        env.insert(QStringLiteral("TARVEL_SERVICE_PASSWORD"), QString::fromLatin1(TestDatabase::AdminPassword));
        m_process.setProcessEnvironment(env);
        m_process.setStandardOutputFile(m_out);
        m_process.setStandardErrorFile(m_out + QStringLiteral(".err"));
    }
    ~Service()
    {
        // SIGTERM gives the service the chance to end by itself. SIGKILL follows only after 20 s.
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_process.processId()), SIGTERM);
            if (!m_process.waitForFinished(20000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    QString output() const
    {
        QFile f(m_out);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // The return of waitForStarted is not checked. Failure shows up as port 0, which is returned
    // when the process ends, or 20 s pass, before the listening line appears.
    quint16 start()
    {
        m_process.start();
        m_process.waitForStarted(10000);
        // Static, so the expression is compiled once for all calls.
        static const QRegularExpression line(QStringLiteral("开始监听端口(\\d+)"));
        quint16 port = 0;
        waitUntil(
            [&] {
                const auto m = line.match(output());
                port = m.hasMatch() ? quint16(m.captured(1).toUInt()) : 0;
                return port != 0 || m_process.state() == QProcess::NotRunning;
            },
            20000);
        return port;
    }
    bool waitFor(const QString &text, int ms = 20000)
    {
        return waitUntil([&] { return output().contains(text); }, ms);
    }
    // Counts over the whole output since start. Callers take a count before an action and wait for
    // it to grow (see the c2 refusal below).
    int occurrences(const QString &text) const { return int(output().count(text)); }

private:
    QString m_out;
    QProcess m_process;
};

// One TCP client per MN. Each send uses the next second, starting 2024-03-05 08:00:00, so every
// packet of a station has its own time, and stored() finds a packet by the time that send()
// returns.
class Station
{
public:
    Station(const QString &sid, quint16 port) : m_sid(sid)
    {
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        m_socket.waitForConnected(5000);
    }
    bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    // One packet a write, so a refused one costs no other.
    QDateTime send(const QString &password, double value = 1)
    {
        const QDateTime t = m_time;
        m_time = m_time.addSecs(1);
        m_socket.write(realtime(m_sid, t, value, password));
        // Blocks until the socket's buffer is empty, so the packet has left this process before
        // send() returns.
        while (m_socket.bytesToWrite() > 0)
            m_socket.waitForBytesWritten(5000);
        return t;
    }

private:
    QString m_sid;
    QTcpSocket m_socket;
    QDateTime m_time{QDate(2024, 3, 5), QTime(8, 0, 0)};
};

// Fourteen-character MNs. kD is not in the database at the start of the first test; kPw is the
// password the sites are registered with.
const QString kA = QStringLiteral("AAAAAAAAAAAAA1");
const QString kB = QStringLiteral("BBBBBBBBBBBBB2");
const QString kC = QStringLiteral("CCCCCCCCCCCCC3");
const QString kD = QStringLiteral("DDDDDDDDDDDDD4");
const QString kPw = QStringLiteral("123456");

class AdminEndToEndTest : public ::testing::TestWithParam<Backend>
{
protected:
    // Each parameter gets a fresh database. ServiceUser names the administrator account the
    // service signs in with, and the session in this process is set to the administrator at level
    // 1 for the SiteAdmin calls.
    void SetUp() override
    {
        db = std::make_unique<TestDatabase>(GetParam());
        DbConfig::write(QStringLiteral("ServiceUser"), Session::AdministratorName);
        Session::current() = Session{};
        Session::current().CurrentUserName = Session::AdministratorName;
        Session::current().CurrentUserLevel = 1;
    }
    void TearDown() override
    {
        // The service is stopped before the session is cleared and the database removed.
        service.reset();
        Session::current() = Session{};
        db.reset();
    }
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<Service> service;
};

TEST_P(AdminEndToEndTest, StationChangesInAnotherCopyReachTheServiceWithinAMinute)
{
    db->addSite(QStringLiteral("甲站"), kA);
    db->addSite(QStringLiteral("乙站"), kB);
    db->addSite(QStringLiteral("丙站"), kC);
    service = std::make_unique<Service>(db->configPath(), db->folder());
    const quint16 port = service->start();
    ASSERT_NE(port, 0) << service->output().toStdString();
    Station a(kA, port), b(kB, port), c(kC, port), d(kD, port);
    ASSERT_TRUE(a.connected() && b.connected() && c.connected() && d.connected());

    // c1 is stored while 丙站 is still registered, which shows the service is running. d is refused
    // because kD is not yet registered.
    const QDateTime c1 = c.send(kPw);
    ASSERT_TRUE(waitUntil([&] { return stored(kC, c1); }, 20000));
    d.send(kPw);
    ASSERT_TRUE(service->waitFor(QStringLiteral("站点") + kD + QStringLiteral("尚未在系统中登记。")));

    // This process is another copy of the centre: it adds 丁站, renames 乙站, gives 甲站 a new
    // password and deletes 丙站.
    SiteList sites;
    // select(0), (1) and (2) below take 甲站, 乙站 and 丙站 in the order they were added. The stored
    // names passed to modify are the names before the edit.
    sites.LoadSiteTree(false);
    SiteAdmin admin(sites);
    SiteForm added;
    added.fields.siteName = QStringLiteral("丁站");
    added.fields.sid = kD;
    added.fields.password = kPw;
    ASSERT_TRUE(admin.add(added).saved);
    sites.select(0);
    SiteForm a2 = admin.openForModify().form;
    a2.fields.password = QStringLiteral("654321");
    QString stored0 = QStringLiteral("甲站");
    // The confirmation callback always accepts.
    ASSERT_TRUE(admin.modify(a2, stored0, [](const QString &) { return true; }).saved);
    sites.select(1);
    SiteForm b2 = admin.openForModify().form;
    b2.fields.siteName = QStringLiteral("乙站二");
    QString stored1 = QStringLiteral("乙站");
    ASSERT_TRUE(admin.modify(b2, stored1, [](const QString &) { return true; }).saved);
    sites.select(2);
    // Index 2 is 丙站, the station deleted here.
    ASSERT_TRUE(admin.deleteSelected([](const QString &) { return true; }));

    // A new station's packets are stored at once (the service looks unknown stations up again).
    const QDateTime d1 = d.send(kPw);
    ASSERT_TRUE(waitUntil([&] { return stored(kD, d1); }, 20000));

    // Within a minute the service's site list follows.
    ASSERT_TRUE(service->waitFor(QStringLiteral("站点列表已按数据库更新。"), 70000)) << service->output().toStdString();
    // Sent only after the list update line, so it shows that packets keep being stored from the
    // refreshed list.
    const QDateTime d2 = d.send(kPw);
    ASSERT_TRUE(waitUntil([&] { return stored(kD, d2); }, 20000));
    // Bound in the service's list: its tree shows it connected.
    EXPECT_TRUE(
        waitUntil([] { return count(QStringLiteral("select isconnected from site where sid=?"), {kD}) == 1; }, 20000));

    // aOld uses the password just replaced and is refused. aOld is checked only after aNew, sent
    // later on the same socket, is stored.
    const QDateTime aOld = a.send(kPw);
    ASSERT_TRUE(service->waitFor(QStringLiteral("甲站数据包中密码不正确！")));
    const QDateTime aNew = a.send(QStringLiteral("654321"));
    ASSERT_TRUE(waitUntil([&] { return stored(kA, aNew); }, 20000));
    EXPECT_FALSE(stored(kA, aOld));

    // Counting before sending means that only the growth of the count shows the refusal of c2.
    const int refusedBefore = service->occurrences(QStringLiteral("站点") + kC + QStringLiteral("尚未在系统中登记。"));
    const QDateTime c2 = c.send(kPw);
    ASSERT_TRUE(waitUntil(
        [&] {
            return service->occurrences(QStringLiteral("站点") + kC + QStringLiteral("尚未在系统中登记。")) >
                   refusedBefore;
        },
        20000));
    EXPECT_FALSE(stored(kC, c2));

    const QDateTime b1 = b.send(kPw);
    ASSERT_TRUE(waitUntil([&] { return stored(kB, b1); }, 20000));
    // The service's line for 乙站 shows the new name beside the IP.
    EXPECT_TRUE(service->waitFor(QStringLiteral("乙站二(IP:")));
}

TEST_P(AdminEndToEndTest, ABackupWhileTheServiceStoresAStreamLosesNothing)
{
    db->addSite(QStringLiteral("甲站"), kA);
    // Enough rows that the backup takes a while.
    {
        // 20000 rows in one transaction. The sid "OLD0000000000" plus i % 10 gives ten
        // 14-character sids, and the 2023 times one second apart never collide with kA's 2024
        // packets.
        DbTransaction tx;
        const QDateTime from(QDate(2023, 1, 1), QTime(0, 0, 0));
        for (int i = 0; i < 20000; ++i)
            DBIO::ExecuteSQL(QStringLiteral("insert into rtdatanew (sid, datatime, FB01_Rtd) values (?,?,?)"),
                             {QStringLiteral("OLD0000000000%1").arg(i % 10), from.addSecs(i), i});
        ASSERT_TRUE(tx.commit());
    }
    service = std::make_unique<Service>(db->configPath(), db->folder());
    const quint16 port = service->start();
    ASSERT_NE(port, 0) << service->output().toStdString();
    Station a(kA, port);
    ASSERT_TRUE(a.connected());

    QTemporaryDir files;
    // The file extension depends on the backend.
    const QString file = files.filePath(QStringLiteral("stream") + BackupStore::extension(GetParam()));
    const BackupServer server = BackupStore::configured();
    BackupJob job;
    bool ok = false;
    // ok is read only after the loop. Its value comes from the finished signal, whose delivery the
    // loop's processEvents allows.
    QObject::connect(&job, &BackupJob::finished, [&ok](bool done, const BackupError &) { ok = done; });
    int sent = 0;
    QDateTime last;
    // sent counts every packet, before, during and after the backup, and each packet carries its
    // own index as its value.
    for (int i = 0; i < 40; ++i, ++sent) { // the stream runs before the backup starts
        last = a.send(kPw, i);
        QThread::msleep(5);
    }
    ASSERT_TRUE(job.start(BackupJob::Kind::Backup, server, server.configuredDatabase, file));
    int duringBackup = 0;
    // duringBackup > 0 shows that the packet stream overlapped the backup.
    while (job.running()) {
        last = a.send(kPw, sent++);
        ++duringBackup;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
    }
    for (int i = 0; i < 40; ++i, ++sent) { // and goes on after it
        last = a.send(kPw, sent);
        QThread::msleep(5);
    }
    ASSERT_TRUE(ok);
    EXPECT_GT(duringBackup, 0);
    // The last packet is awaited first. Then the stored row count for kA must equal every packet
    // sent, so none was lost or stored twice.
    ASSERT_TRUE(waitUntil([&] { return stored(kA, last); }, 30000)) << service->output().toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from rtdatanew where sid=?"), {kA}), sent);
    EXPECT_FALSE(service->output().contains(QStringLiteral("数据保存失败"))) << service->output().toStdString();

    // The file is a sound centre backup with the rows that were there when it began.
    EXPECT_NO_THROW(BackupStore::checkBackup(server, file));
    // SQLite only: the backup file is opened on its own connection named "copy". It holds at least
    // the 20000 preloaded rows and at most those plus every streamed packet.
    if (GetParam() == Backend::SQLite) {
        QSqlDatabase copy = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("copy"));
        copy.setDatabaseName(file);
        ASSERT_TRUE(copy.open());
        const int rows = DBIO::GetValue(QStringLiteral("select count(*) from rtdatanew"), {}, copy).toInt();
        EXPECT_GE(rows, 20000);
        EXPECT_LE(rows, 20000 + sent);
        DBIO::CloseDatabase(copy);
    }
}

// One instance per backend from TestDatabase::backends(), named by BackendName.
INSTANTIATE_TEST_SUITE_P(Backends, AdminEndToEndTest, ::testing::ValuesIn(TestDatabase::backends()), BackendName());
} // namespace
