// monitor_center's communication service as its own process: stations talk to it over TCP on
// 127.0.0.1, the test reads what it stored. Every case starts the service on a free port
// (--port 0) against a fresh database and ends it with SIGTERM (or SIGKILL).
#include "CommandBuilder.h"
#include "CommunicationService.h"
#include "DBIO.h"
#include "DbConfig.h"
#include "RecordedTraffic.h"
#include "Session.h"
#include "TestDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sys/stat.h>

namespace
{
const QString StationPassword = QStringLiteral("123456");

// CRC-16 of HJ 212 over the data segment, written as 4 upper-case hexadecimal digits.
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

QByteArray frame(const QString &segment)
{
    const QByteArray s = segment.toLatin1();
    return "##" + QByteArray::number(s.size()).rightJustified(4, '0') + s + crc16(s).toLatin1() + "\r\n";
}

QByteArray realtime(const QString &mn, const QString &time14, const QString &b01,
                    const QString &password = StationPassword)
{
    return frame(QStringLiteral("ST=32;CN=2011;PW=") + password + QStringLiteral(";MN=") + mn +
                 QStringLiteral(";CP=&&DataTime=") + time14 + QStringLiteral(";B01-Rtd=") + b01 +
                 QStringLiteral(",B01-Flag=N&&"));
}

// One line of the recorded traffic as the test reads it, independent of the centre's parser.
struct Packet {
    QString mn, cn, pw, time14;
    QStringList items;             // the value items of CP
    std::map<QString, double> rtd; // column (lower case) -> value, for columns the table has
};

bool wellFormed(const QByteArray &line)
{
    static const QRegularExpression form(QStringLiteral("^##(\\d{4})(.*)([0-9A-F]{4})\r\n$"),
                                         QRegularExpression::DotMatchesEverythingOption);
    const auto m = form.match(QString::fromLatin1(line));
    return m.hasMatch() && m.captured(1).toInt() == m.captured(2).size() &&
           crc16(m.captured(2).toLatin1()) == m.captured(3);
}

QString field(const QString &segment, const QString &name, int length = -1)
{
    const int at = segment.indexOf(name + QLatin1Char('='));
    if (at < 0)
        return {};
    const int from = at + int(name.size()) + 1;
    if (length >= 0)
        return segment.mid(from, length);
    return segment.mid(from, segment.indexOf(QLatin1Char(';'), from) - from);
}

Packet parse(const QByteArray &line, const QStringList &columns)
{
    static const QRegularExpression rtdField(QStringLiteral("^(\\w+)-Rtd=(-?[0-9.]+)$"));
    const QString segment = QString::fromLatin1(line.mid(6, line.size() - 12));
    Packet p;
    p.mn = field(segment, QStringLiteral("MN"), 14);
    p.cn = field(segment, QStringLiteral("CN"), 4);
    p.pw = field(segment, QStringLiteral("PW"));
    const QStringList cp = segment.split(QStringLiteral("&&"));
    if (cp.size() < 2)
        return p;
    const QStringList items = cp[1].split(QLatin1Char(';'));
    p.time14 = items[0].section(QLatin1Char('='), 1).left(14);
    p.items = items.mid(1);
    std::set<QString> repeated; // a factor sent twice in one packet: which value counts is not checked
    for (int i = 1; i < items.size(); ++i) {
        const auto m = rtdField.match(items[i].section(QLatin1Char(','), 0, 0));
        const QString column = QLatin1Char('f') + m.captured(1).toLower() + QStringLiteral("_rtd");
        if (!m.hasMatch() || !columns.contains(column))
            continue;
        if (!p.rtd.emplace(column, m.captured(2).toDouble()).second)
            repeated.insert(column);
    }
    for (const QString &column : repeated)
        p.rtd.erase(column);
    return p;
}

struct Traffic {
    QList<QByteArray> lines;      // each with its CR LF
    QStringList stations;         // every MN that appears
    std::map<QString, Packet> rt; // "MN|time14" -> the first good real-time packet
    std::set<QString> history;    // "MN|time14|CN" of good minute, hour and day packets
    std::set<QString> runStatus;  // "MN|time14" of good run-status packets
    int runStatusRows = 0;        // one per device item of the first packet of each key
};

// The recorded hour, or its first `maxLines` lines.
Traffic loadTraffic(const QByteArray &all, const QStringList &columns, int maxLines = -1)
{
    Traffic t;
    std::set<QString> stations;
    for (qsizetype from = 0; from < all.size() && (maxLines < 0 || t.lines.size() < maxLines);) {
        qsizetype end = all.indexOf("\r\n", from);
        end = end < 0 ? all.size() : end + 2;
        const QByteArray line = all.mid(from, end - from);
        from = end;
        t.lines << line;
        const int mn = line.indexOf("MN=");
        if (mn >= 0 && line.size() >= mn + 17)
            stations.insert(QString::fromLatin1(line.mid(mn + 3, 14)));
        if (!wellFormed(line))
            continue;
        const Packet p = parse(line, columns);
        if (p.pw != StationPassword)
            continue;
        const QString key = p.mn + QLatin1Char('|') + p.time14;
        if (p.cn == QLatin1String("2011"))
            t.rt.emplace(key, p); // the first one stays
        else if (p.cn == QLatin1String("2021") && t.runStatus.insert(key).second) {
            static const QRegularExpression device(QStringLiteral("^\\w+-\\w+=-?[0-9.]+$"));
            for (const QString &item : p.items)
                t.runStatusRows += device.match(item).hasMatch() ? 1 : 0;
        } else if (p.cn == QLatin1String("2051") || p.cn == QLatin1String("2061") || p.cn == QLatin1String("2031"))
            t.history.insert(key + QLatin1Char('|') + p.cn);
    }
    for (const QString &s : stations)
        t.stations << s;
    return t;
}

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

// The service process with its standard output in a file (it writes a line per status line;
// a file never blocks it).
class ServiceProcess
{
public:
    ServiceProcess(const QString &config, const QString &folder, QProcessEnvironment env)
        : m_config(config), m_out(QDir(folder).filePath(QStringLiteral("service-%1.out").arg(++s_runs))),
          m_err(m_out + QStringLiteral(".err")), m_env(std::move(env))
    {
    }
    ~ServiceProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    void start(quint16 port = 0)
    {
        // TARVEL_E2E_SERVICE_EXE runs the cases against another build of the service, such as
        // monitor_center itself.
        const QString other = qEnvironmentVariable("TARVEL_E2E_SERVICE_EXE");
        m_process.setProgram(other.isEmpty() ? QStringLiteral(TARVEL_SERVICE_EXE) : other);
        m_process.setArguments({QStringLiteral("--service"), QStringLiteral("--config"), m_config,
                                QStringLiteral("--port"), QString::number(port)});
        m_process.setProcessEnvironment(m_env);
        m_process.setStandardOutputFile(m_out, QIODevice::Append);
        m_process.setStandardErrorFile(m_err, QIODevice::Append);
        m_process.start();
        m_process.waitForStarted(10000);
    }
    static QString read(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QString output() const { return read(m_out); }
    QString errors() const { return read(m_err); }
    bool finished() { return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(0); }
    // The port of the line "开始监听端口<port>", 0 when the process ended first.
    quint16 waitForPort()
    {
        static const QRegularExpression line(QStringLiteral("开始监听端口(\\d+)"));
        quint16 port = 0;
        waitUntil(
            [&] {
                const auto m = line.match(output());
                if (m.hasMatch())
                    port = quint16(m.captured(1).toUInt());
                return m.hasMatch() || finished();
            },
            20000);
        return port;
    }
    bool waitForOutput(const QString &text, int ms = 20000)
    {
        return waitUntil([&] { return output().contains(text); }, ms);
    }
    // SIGTERM (or another signal); the exit code, or -1 when the process did not end by itself.
    int terminate(int signal = SIGTERM)
    {
        ::kill(pid_t(m_process.processId()), signal);
        if (!m_process.waitForFinished(20000) || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }
    int waitForExit()
    {
        if (!m_process.waitForFinished(20000) || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }

private:
    static inline int s_runs = 0;
    QString m_config, m_out, m_err;
    QProcessEnvironment m_env;
    QProcess m_process;
};

const QString SidA = QStringLiteral("LD130104000268");
const QString SidB = QStringLiteral("ZG130182201205");
// Its packet, sent last on a connection, shows that everything before it was handled.
const QString Sentinel = QStringLiteral("SENTINEL000001");

class EndToEndTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        m_db = std::make_unique<TestDatabase>(GetParam());
        DbConfig::write(QStringLiteral("ServiceUser"), Session::AdministratorName);
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.remove(QStringLiteral("TARVEL_DBCONFIG"));
        m_env.insert(QStringLiteral("TARVEL_SERVICE_PASSWORD"), QString::fromLatin1(TestDatabase::AdminPassword));
    }
    void TearDown() override
    {
        m_services.clear(); // the processes end before their database goes
        m_db.reset();
    }
    ServiceProcess &service()
    {
        m_services.push_back(std::make_unique<ServiceProcess>(m_db->configPath(), m_db->folder(), m_env));
        return *m_services.back();
    }
    // Starts a service and connects a station socket to it.
    void connectStation(ServiceProcess &s, QTcpSocket &socket)
    {
        s.start();
        const quint16 port = s.waitForPort();
        ASSERT_NE(port, 0) << s.errors().toStdString();
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        ASSERT_TRUE(socket.waitForConnected(5000));
    }
    static void send(QTcpSocket &socket, const QByteArray &bytes)
    {
        socket.write(bytes);
        while (socket.bytesToWrite() > 0)
            ASSERT_TRUE(socket.waitForBytesWritten(5000));
    }
    static int count(const QString &sql, const QVariantList &params = {})
    {
        return DBIO::GetValue(sql, params).toInt();
    }
    static bool stored(const QString &mn, const QString &time14)
    {
        const QDateTime t = QDateTime::fromString(time14, QStringLiteral("yyyyMMddHHmmss"));
        return count(QStringLiteral("select count(*) from rtdatanew where sid=? and datatime>=? and datatime<?"),
                     {mn, t, t.addSecs(1)}) == 1;
    }
    static QVariant storedB01(const QString &mn, const QString &time14)
    {
        const QDateTime t = QDateTime::fromString(time14, QStringLiteral("yyyyMMddHHmmss"));
        const Records rows = DBIO::GetRecords(
            QStringLiteral("select FB01_Rtd from rtdatanew where sid=? and datatime>=? and datatime<?"),
            {mn, t, t.addSecs(1)});
        return rows.isEmpty() ? QVariant() : rows[0][0];
    }
    void registerStations(const QStringList &mns)
    {
        for (const QString &mn : mns)
            m_db->addSite(QStringLiteral("站") + mn, mn);
    }
    // Every stored real-time row (but the sentinel's) is the first good packet of its station
    // and second, complete.
    static void expectCompleteRows(const Traffic &traffic, int *rows)
    {
        const QStringList columns = DBIO::columns(QStringLiteral("rtdatanew"));
        const Records all = DBIO::GetRecords(QStringLiteral("select * from rtdatanew"));
        *rows = 0;
        for (const Row &row : all) {
            const QString sid = row[columns.indexOf(QStringLiteral("sid"))].toString();
            if (sid == Sentinel)
                continue;
            ++*rows;
            const QString key = sid + QLatin1Char('|') +
                                DBIO::toDateTime(row[columns.indexOf(QStringLiteral("datatime"))])
                                    .toString(QStringLiteral("yyyyMMddHHmmss"));
            const auto it = traffic.rt.find(key);
            ASSERT_NE(it, traffic.rt.end()) << "a row nobody sent: " << key.toStdString();
            for (const auto &[column, value] : it->second.rtd) {
                const QVariant v = row[columns.indexOf(column)];
                ASSERT_FALSE(v.isNull()) << key.toStdString() << " " << column.toStdString();
                ASSERT_NEAR(v.toDouble(), value, 1e-9 * std::max(1.0, std::abs(value)))
                    << key.toStdString() << " " << column.toStdString();
            }
        }
    }

    std::unique_ptr<TestDatabase> m_db;
    QProcessEnvironment m_env;
    std::vector<std::unique_ptr<ServiceProcess>> m_services;
};

TEST_P(EndToEndTest, SignsInOnlyWithALevelOneAccountAndAPrivatePassword)
{
    m_db->addUser(QStringLiteral("观察员"), QStringLiteral("look"), 2);
    m_db->addUser(QStringLiteral("停用员"), QStringLiteral("gone"), 1);
    m_db->addUser(QStringLiteral("过期员"), QStringLiteral("late"), 1);
    DBIO::ExecuteSQL(QStringLiteral("update users set isclosed=1 where userName=?"), {QStringLiteral("停用员")});
    DBIO::ExecuteSQL(QStringLiteral("update users set expiredate=? where userName=?"),
                     {QDateTime::currentDateTime().addDays(-2), QStringLiteral("过期员")});
    const QString file = QDir(m_db->folder()).filePath(QStringLiteral("service.pw"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(TestDatabase::AdminPassword) + "\n");
    }
    const QString admin = Session::AdministratorName;
    const QString adminPassword = QString::fromLatin1(TestDatabase::AdminPassword);
    struct {
        const char *name;
        QString user;
        QString envPassword; // empty: from the file
        mode_t fileMode;
        int exitCode; // 0: it runs until the signal
        QString message;
        int signal;
    } const cases[] = {
        {"level 2 account", QStringLiteral("观察员"), QStringLiteral("look"), 0600, 2, QStringLiteral("一级用户"), 0},
        {"closed account", QStringLiteral("停用员"), QStringLiteral("gone"), 0600, 2, QStringLiteral("禁止登陆"), 0},
        {"expired account", QStringLiteral("过期员"), QStringLiteral("late"), 0600, 2, QStringLiteral("过期"), 0},
        {"wrong password", admin, QStringLiteral("nope"), 0600, 2, QStringLiteral("无效的密码"), 0},
        {"no service account", QString(), adminPassword, 0600, 2, QStringLiteral("ServiceUser"), 0},
        {"file readable by others", admin, {}, 0644, 2, QStringLiteral("chmod 600"), 0},
        {"owner-only file", admin, {}, 0600, 0, {}, SIGTERM},
        {"environment", admin, adminPassword, 0644, 0, {}, SIGINT},
    };
    DbConfig::write(QStringLiteral("ServicePasswordFile"), file);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DbConfig::write(QStringLiteral("ServiceUser"), c.user);
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), c.fileMode), 0);
        if (c.envPassword.isEmpty())
            m_env.remove(QStringLiteral("TARVEL_SERVICE_PASSWORD"));
        else
            m_env.insert(QStringLiteral("TARVEL_SERVICE_PASSWORD"), c.envPassword);
        ServiceProcess &s = service();
        s.start();
        if (c.exitCode != 0) {
            EXPECT_EQ(s.waitForExit(), c.exitCode);
            EXPECT_TRUE(s.errors().contains(c.message)) << s.errors().toStdString();
            continue;
        }
        EXPECT_NE(s.waitForPort(), 0) << s.errors().toStdString();
        EXPECT_EQ(s.terminate(c.signal), 0);
        EXPECT_FALSE(s.output().contains(adminPassword));
        EXPECT_TRUE(s.output().contains(Session::AdministratorName + QStringLiteral("登陆系统！")));
    }
}

TEST_P(EndToEndTest, ATakenPortIsReportedAndEndsTheService)
{
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::Any, 0));
    ServiceProcess &s = service();
    s.start(taken.serverPort());
    EXPECT_EQ(s.waitForExit(), 1);
    const QString out = s.output();
    const qsizetype error = out.indexOf(QStringLiteral("产生错误! ("));
    EXPECT_GE(error, 0) << out.toStdString();
    // Said as it is: not listening.
    EXPECT_GT(out.indexOf(QStringLiteral("未能监听端口") + QString::number(taken.serverPort())), error);
    EXPECT_FALSE(out.contains(QStringLiteral("开始监听端口")));
}

TEST_P(EndToEndTest, PacketBoundariesDuplicatesPasswordsAndUnknownStations)
{
    m_db->addSite(QStringLiteral("站A"), SidA);
    m_db->addSite(QStringLiteral("站B"), SidB);
    ServiceProcess &s = service();
    QTcpSocket socket;
    connectStation(s, socket);

    // A packet split over two writes.
    const QByteArray split = realtime(SidA, QStringLiteral("20160824050001"), QStringLiteral("1.5"));
    send(socket, split.left(40));
    QThread::msleep(300);
    send(socket, split.mid(40));
    ASSERT_TRUE(waitUntil([] { return stored(SidA, QStringLiteral("20160824050001")); }, 20000));
    EXPECT_DOUBLE_EQ(storedB01(SidA, QStringLiteral("20160824050001")).toDouble(), 1.5);

    // Several packets in one write, the last one repeating the first second.
    send(socket, realtime(SidA, QStringLiteral("20160824050002"), QStringLiteral("2.5")) +
                     realtime(SidA, QStringLiteral("20160824050003"), QStringLiteral("3.5")) +
                     realtime(SidA, QStringLiteral("20160824050001"), QStringLiteral("9.5")));
    // (A status line is written before its tick commits: the rows are awaited in the database.)
    ASSERT_TRUE(waitUntil([] { return stored(SidA, QStringLiteral("20160824050003")); }, 20000));
    ASSERT_TRUE(s.waitForOutput(QStringLiteral("实时数据已存在，本条数据不处理！")));
    EXPECT_DOUBLE_EQ(storedB01(SidA, QStringLiteral("20160824050002")).toDouble(), 2.5);
    EXPECT_DOUBLE_EQ(storedB01(SidA, QStringLiteral("20160824050003")).toDouble(), 3.5);

    // A wrong password costs its packet only.
    send(socket, realtime(SidB, QStringLiteral("20160824050004"), QStringLiteral("4.5"), QStringLiteral("654321")) +
                     realtime(SidA, QStringLiteral("20160824050005"), QStringLiteral("5.5")));
    ASSERT_TRUE(waitUntil([] { return stored(SidA, QStringLiteral("20160824050005")); }, 20000));
    // Lines reach standard output shortly after their rows.
    EXPECT_TRUE(s.waitForOutput(QStringLiteral("站B数据包中密码不正确！")));
    EXPECT_FALSE(stored(SidB, QStringLiteral("20160824050004")));

    // An unregistered station costs only its own packet, not the rest of its write.
    send(socket, realtime(QStringLiteral("XX000000000000"), QStringLiteral("20160824050006"), QStringLiteral("6")) +
                     realtime(SidA, QStringLiteral("20160824050007"), QStringLiteral("7.5")));
    ASSERT_TRUE(s.waitForOutput(QStringLiteral("站点XX000000000000尚未在系统中登记。")));
    send(socket, realtime(SidA, QStringLiteral("20160824050008"), QStringLiteral("8.5")));
    ASSERT_TRUE(waitUntil([] { return stored(SidA, QStringLiteral("20160824050008")); }, 20000));
    EXPECT_DOUBLE_EQ(storedB01(SidA, QStringLiteral("20160824050007")).toDouble(), 7.5);
    EXPECT_DOUBLE_EQ(storedB01(SidA, QStringLiteral("20160824050001")).toDouble(), 1.5); // the repeat changed nothing
    EXPECT_EQ(count(QStringLiteral("select count(*) from rtdatanew")), 6);

    ASSERT_TRUE(s.waitForOutput(QStringLiteral("DataTime=20160824050008")));
    EXPECT_FALSE(s.output().contains(QStringLiteral("PW=123456")));
    EXPECT_FALSE(s.output().contains(QStringLiteral("PW=654321")));

    // Ending the service closes its connections: nobody is shown as connected any more.
    EXPECT_EQ(count(QStringLiteral("select count(*) from site where isconnected=1")), 1);
    EXPECT_EQ(s.terminate(), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from site where isconnected=1")), 0);
}

TEST_P(EndToEndTest, HistoryRequestReachesTheStationAndClosingMarksItDisconnected)
{
    m_db->addSite(QStringLiteral("站A"), SidA);
    ServiceProcess &s = service();
    QTcpSocket socket;
    connectStation(s, socket);
    ASSERT_TRUE(waitUntil(
        [] {
            return count(QStringLiteral("select count(*) from centerlog where category=8 and content=?"),
                         {QStringLiteral("接受子站127.0.0.1呼叫！")}) == 1;
        },
        20000));

    send(socket, realtime(SidA, QStringLiteral("20160824050001"), QStringLiteral("1.5")));
    ASSERT_TRUE(
        waitUntil([] { return count(QStringLiteral("select count(*) from site where isconnected=1")) == 1; }, 20000));

    // As a viewing instance leaves it.
    const QByteArray request = frame(QStringLiteral("QN=20160824060000112;ST=32;CN=2051;PW=123456;MN=") + SidA +
                                     QStringLiteral(";Flag=3;CP=&&BeginTime=20160823000000,EndTime=20160823235959&&"));
    DBIO::ExecuteSQL(QStringLiteral("insert into UserCommand(UserName,sid,cmdtime,cmdstr,flag) values(?,?,?,?,0)"),
                     {QStringLiteral("值班员"), SidA, QDateTime::currentDateTime(), QString::fromLatin1(request)});
    QByteArray received;
    ASSERT_TRUE(waitUntil(
        [&] {
            socket.waitForReadyRead(10);
            received += socket.readAll();
            return received.size() >= request.size();
        },
        20000));
    EXPECT_EQ(received, request);
    EXPECT_EQ(count(QStringLiteral("select count(*) from usercommand")), 0);
    EXPECT_TRUE(s.waitForOutput(QStringLiteral("值班员执行命令:")));
    EXPECT_FALSE(s.output().contains(QStringLiteral("PW=123456")));

    socket.disconnectFromHost();
    ASSERT_TRUE(
        waitUntil([] { return count(QStringLiteral("select count(*) from site where isconnected=1")) == 0; }, 20000));
    EXPECT_TRUE(s.waitForOutput(QStringLiteral("站A连接断开!")));
    EXPECT_EQ(s.terminate(), 0);
}

// In a test body: `traffic` becomes the recorded hour (or its first `maxLines` lines) and its
// stations and the sentinel are registered.
#define LOAD_RECORDED_TRAFFIC(traffic, maxLines)                                                                       \
    QByteArray traffic##Bytes;                                                                                         \
    READ_RECORDED_TRAFFIC(traffic##Bytes);                                                                             \
    const Traffic traffic = loadTraffic(traffic##Bytes, DBIO::columns(QStringLiteral("rtdatanew")), maxLines);         \
    ASSERT_FALSE(traffic.lines.isEmpty());                                                                             \
    registerStations(traffic.stations + QStringList{Sentinel})

TEST_P(EndToEndTest, ReplayOfRecordedTrafficStoresEveryGoodPacketOnce)
{
    // The whole hour on SQLite; on PostgreSQL, where every statement is a round trip, the
    // first third keeps the case short.
    LOAD_RECORDED_TRAFFIC(traffic, GetParam() == Backend::SQLite ? -1 : 3000);
    ServiceProcess &s = service();
    QTcpSocket socket;
    connectStation(s, socket);

    const QByteArray stream = traffic.lines.join();
    std::mt19937 random(20160824);
    std::uniform_int_distribution<int> size(1, 3000);
    for (qsizetype at = 0; at < stream.size();) {
        const qsizetype n = std::min<qsizetype>(size(random), stream.size() - at);
        send(socket, stream.mid(at, n));
        at += n;
    }
    send(socket, realtime(Sentinel, QStringLiteral("20160824060000"), QStringLiteral("1")));
    ASSERT_TRUE(waitUntil([] { return stored(Sentinel, QStringLiteral("20160824060000")); }, 50000));

    int rows = 0;
    expectCompleteRows(traffic, &rows);
    EXPECT_EQ(rows, int(traffic.rt.size()));
    EXPECT_EQ(count(QStringLiteral("select count(*) from historydatanew")), int(traffic.history.size()));
    EXPECT_EQ(count(QStringLiteral("select count(*) from runstatus")), traffic.runStatusRows);
    // Flue-gas factors such as 01-ZsRtd have no column: reported, the rest of the packet stored.
    EXPECT_TRUE(s.waitForOutput(QStringLiteral("没有对应的数据列")));
    ASSERT_TRUE(s.waitForOutput(QStringLiteral("DataTime=20160824060000")));
    EXPECT_FALSE(s.output().contains(QStringLiteral("PW=123456")));
    EXPECT_EQ(s.terminate(), 0);
}

TEST_P(EndToEndTest, KilledInTheMiddleOfAStreamLeavesNoHalfStoredPacket)
{
    LOAD_RECORDED_TRAFFIC(traffic, -1);
    {
        ServiceProcess &s = service();
        QTcpSocket socket;
        connectStation(s, socket);
        const QByteArray stream = traffic.lines.join();
        // Written in pieces, so the service is still busy when it is killed.
        for (qsizetype at = 0; at < stream.size(); at += 16384) {
            send(socket, stream.mid(at, 16384));
            QThread::msleep(10);
            if (count(QStringLiteral("select count(*) from rtdatanew")) >= 500)
                break;
        }
        s.kill();
    }

    if (GetParam() == Backend::SQLite) {
        EXPECT_EQ(DBIO::GetValue(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    }
    int rows = 0;
    expectCompleteRows(traffic, &rows);
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, int(traffic.rt.size())) << "the stream had ended before the kill";

    // It starts again on the same database and goes on storing.
    ServiceProcess &again = service();
    QTcpSocket socket;
    connectStation(again, socket);
    send(socket, realtime(Sentinel, QStringLiteral("20160824060000"), QStringLiteral("1")));
    ASSERT_TRUE(waitUntil([] { return stored(Sentinel, QStringLiteral("20160824060000")); }, 20000));
    EXPECT_EQ(again.terminate(), 0);
}

// An administrator's desktop copy (this test process) beside a running service: the service
// keeps the role, the desktop copy views, and the command it leaves reaches the station
// through the service, which alone deletes the row.
TEST_P(EndToEndTest, ADesktopAdministratorBesideTheServiceViewsAndLeavesCommandsToIt)
{
    m_db->addSite(QStringLiteral("站A"), SidA);
    ServiceProcess &s = service();
    QTcpSocket station;
    connectStation(s, station);
    send(station, realtime(SidA, QStringLiteral("20160824050000"), QStringLiteral("1")));
    ASSERT_TRUE(waitUntil([] { return stored(SidA, QStringLiteral("20160824050000")); }, 20000));

    Session::current().CurrentUserName = Session::AdministratorName;
    Session::current().CurrentUserLevel = 1;
    CommunicationService desktop;
    desktop.start(true, 0);
    EXPECT_FALSE(desktop.isCommunicationInstance());
    EXPECT_EQ(desktop.server(), nullptr);
    EXPECT_TRUE(desktop.roleHolderText().contains(QStringLiteral("进程")));
    desktop.RefreshStationStates();
    ASSERT_TRUE(desktop.sites().size() == 1 && desktop.sites().record(0).connected);
    EXPECT_EQ(BuildTextCommand(desktop.sites().record(0), CommandKind::RuntimeRequest, 2041, QDate(2016, 8, 23),
                               QDate(2016, 8, 23), desktop.sendQueue()),
              0);
    EXPECT_TRUE(desktop.sendQueue().isEmpty());
    for (int i = 0; i < 3; ++i)
        desktop.tick1s(); // a viewer never executes nor deletes a command
    // The service picks the row up within a second and sends it to the station.
    ASSERT_TRUE(station.waitForReadyRead(10000));
    EXPECT_TRUE(station.readAll().contains("CN=2041"));
    EXPECT_TRUE(waitUntil([] { return count(QStringLiteral("select count(*) from UserCommand")) == 0; }, 10000));
    desktop.stop();
    Session::current() = Session();
    EXPECT_EQ(s.terminate(), 0);
}

// A second service waits as a standby; when the first one is killed it takes over the role and
// the stations, reconnecting, are stored by it.
TEST_P(EndToEndTest, AStandbyServiceTakesOverWhenTheFirstIsKilled)
{
    DbConfig::write(QStringLiteral("RoleLeaseSeconds"), QStringLiteral("3"));
    m_db->addSite(QStringLiteral("站A"), SidA);
    ServiceProcess &first = service();
    first.start();
    ASSERT_NE(first.waitForPort(), 0) << first.errors().toStdString();
    ServiceProcess &standby = service();
    standby.start();
    ASSERT_TRUE(standby.waitForOutput(QStringLiteral("等待接替"))) << standby.output().toStdString();
    EXPECT_FALSE(standby.output().contains(QStringLiteral("开始监听端口")));

    first.kill();
    const quint16 port = standby.waitForPort();
    ASSERT_NE(port, 0) << standby.output().toStdString();
    EXPECT_TRUE(standby.output().contains(QStringLiteral("本程序接替为通信实例。")));
    QTcpSocket station;
    station.connectToHost(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(station.waitForConnected(5000));
    send(station, realtime(SidA, QStringLiteral("20160824050100"), QStringLiteral("2")));
    EXPECT_TRUE(waitUntil([] { return stored(SidA, QStringLiteral("20160824050100")); }, 20000));
    EXPECT_EQ(standby.terminate(), 0);
}

QString secondAfter(int n)
{
    return QDateTime(QDate(2016, 8, 24), QTime(5, 0)).addSecs(n).toString(QStringLiteral("yyyyMMddHHmmss"));
}

// The database goes away while stations send (SQLite locked by this process past the
// service's busy timeout; PostgreSQL taking no connections and its sessions ended) and comes
// back: every packet is stored once, the failure and the recovery are said once each, and no
// packet reads as refused or from a station not registered. The memory bound of 0 keeps
// every waiting block in the journal.
TEST_P(EndToEndTest, ADatabaseOutageLosesNothingAndIsReportedOnce)
{
    m_db->addSite(QStringLiteral("站A"), SidA);
    DBIO::SetCenterProperty(QStringLiteral("receivememorymb"), QStringLiteral("0"));
    ServiceProcess &s = service();
    QTcpSocket socket;
    connectStation(s, socket);
    send(socket, realtime(SidA, secondAfter(0), QStringLiteral("0")));
    ASSERT_TRUE(waitUntil([] { return stored(SidA, secondAfter(0)); }, 20000));

    m_db->beginOutage();
    const int packets = 60;
    const int outageMs = GetParam() == Backend::SQLite ? 12000 : 3000;
    for (int i = 1; i < packets; ++i) {
        send(socket, realtime(SidA, secondAfter(i), QString::number(i)));
        QThread::msleep(outageMs / packets);
    }
    if (GetParam() == Backend::SQLite)
        QThread::msleep(outageMs); // longer than the busy timeout, with every packet sent
    EXPECT_TRUE(s.waitForOutput(QStringLiteral("数据库访问失败"), 20000)) << s.output().toStdString();
    m_db->endOutage();

    ASSERT_TRUE(waitUntil([] { return count(QStringLiteral("select count(*) from rtdatanew")) == packets; }, 30000))
        << count(QStringLiteral("select count(*) from rtdatanew"));
    for (int i = 0; i < packets; ++i)
        ASSERT_DOUBLE_EQ(storedB01(SidA, secondAfter(i)).toDouble(), double(i)) << i;
    EXPECT_TRUE(s.waitForOutput(QStringLiteral("数据库已恢复")));
    const QString out = s.output();
    EXPECT_EQ(out.count(QStringLiteral("数据库访问失败")), 1) << out.toStdString();
    EXPECT_EQ(out.count(QStringLiteral("数据库已恢复")), 1);
    EXPECT_FALSE(out.contains(QStringLiteral("尚未在系统中登记")));
    EXPECT_FALSE(out.contains(QStringLiteral("数据保存失败")));
    EXPECT_EQ(s.terminate(), 0);
}

// Killed again and again while a station floods it (once while the database is away, so
// nothing it read can have been stored yet): every packet whose bytes the service had read
// is stored exactly once after the restarts. The packets' own lines, or a second's wait,
// show that it read them.
TEST_P(EndToEndTest, KilledDuringAFloodLosesNothingItHadReadAndStoresNothingTwice)
{
    m_db->addSite(QStringLiteral("站A"), SidA);
    int sent = 0;
    for (const bool outage : {false, true, false}) {
        SCOPED_TRACE(outage ? "database away" : "database there");
        ServiceProcess &s = service();
        QTcpSocket socket;
        connectStation(s, socket);
        if (outage)
            m_db->beginOutage();
        QByteArray burst;
        for (int i = 0; i < 1500; ++i, ++sent)
            burst += realtime(SidA, secondAfter(sent), QString::number(sent));
        send(socket, burst);
        if (outage)
            QThread::msleep(1000);
        else
            ASSERT_TRUE(s.waitForOutput(QStringLiteral("DataTime=") + secondAfter(sent - 1), 30000));
        s.kill();
        m_db->endOutage();
    }
    ServiceProcess &last = service();
    last.start();
    ASSERT_NE(last.waitForPort(), 0) << last.errors().toStdString();
    ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("select count(*) from rtdatanew")) == sent; }, 60000))
        << count(QStringLiteral("select count(*) from rtdatanew")) << " of " << sent << "; first missing: " << [&] {
               int i = 0;
               while (i < sent && stored(SidA, secondAfter(i)))
                   ++i;
               return i;
           }();
    for (int i = 0; i < sent; i += 97)
        ASSERT_DOUBLE_EQ(storedB01(SidA, secondAfter(i)).toDouble(), double(i)) << i;
    EXPECT_EQ(last.terminate(), 0);
    // Every block was stored from the journal once: none was handled twice.
    EXPECT_FALSE(last.output().contains(QStringLiteral("实时数据已存在")));
}

// A service killed with its stations connected leaves them so in the database; the next one
// to take the role shows them not connected before it listens, and binds each as it sends.
TEST_P(EndToEndTest, TheNextServiceAfterACrashStartsWithNoStationConnected)
{
    m_db->addSite(QStringLiteral("站A"), SidA);
    m_db->addSite(QStringLiteral("站B"), SidB);
    {
        ServiceProcess &s = service();
        QTcpSocket a, b;
        connectStation(s, a);
        send(a, realtime(SidA, secondAfter(0), QStringLiteral("1")));
        ASSERT_TRUE(waitUntil(
            [] { return count(QStringLiteral("select count(*) from site where isconnected=1")) == 1; }, 20000));
        s.kill();
    }
    ServiceProcess &again = service();
    QTcpSocket station;
    connectStation(again, station);
    EXPECT_EQ(count(QStringLiteral("select count(*) from site where isconnected=1")), 0);
    send(station, realtime(SidB, secondAfter(1), QStringLiteral("2")));
    EXPECT_TRUE(waitUntil(
        [] { return count(QStringLiteral("select count(*) from site where isconnected=1 and sid=?"), {SidB}) == 1; },
        20000))
        << again.output().toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from site where isconnected=1")), 1);
    EXPECT_EQ(again.terminate(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, EndToEndTest, ::testing::ValuesIn(TestDatabase::backends()), BackendName());
} // namespace
