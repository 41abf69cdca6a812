// The program alarm_sms as its own process: the service mode against a fresh database and the
// fake AT modem, and one running copy per configuration.
#include "AlarmRows.h"
#include "DBIO.h"
#include "FakeAtModem.h"
#include "InstanceChannel.h"
#include "ModemSettings.h"
#include "QtPrinters.h"
#include "TestDatabase.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace
{
// Mn is the site's code in the alarm rows, and Number is the phone that receives the alarm.
const QString Mn = QStringLiteral("10000000000001");
const QString Site = QStringLiteral("一号站");
const QString Number = QStringLiteral("13800000001");

class ProgramTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        db = std::make_unique<TestDatabase>(GetParam());
        db->addSite(Site, Mn);
        // The channel name depends on the configuration path, so copies for different
        // configurations do not collide.
        channel = InstanceChannel::nameFor(QStringLiteral("alarm_sms"), db->configPath());
    }
    void TearDown() override
    {
        // Any copy still running is killed, so it does not outlive its database.
        for (QProcess *p : {&first, &second}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
        db.reset();
    }
    // Writes alarm_sms.ini next to the configuration, pointing at the fake's pseudo-terminal.
    void useModem(const FakeAtModem &modem)
    {
        ModemSettings s;
        s.port = modem.device();
        s.speed = 115200;
        ASSERT_TRUE(s.save(QDir(db->folder()).filePath(QStringLiteral("alarm_sms.ini"))));
    }
    // The scan interval is in milliseconds. A short one makes the service pick up waiting alarms
    // quickly.
    void startService(QProcess &p, int scanMs = 500)
    {
        p.start(QStringLiteral(TARVEL_ALARM_SMS_EXE),
                {QStringLiteral("--service"), QStringLiteral("--config"), db->configPath(),
                 QStringLiteral("--scan-interval"), QString::number(scanMs)});
        ASSERT_TRUE(p.waitForStarted());
    }
    void startWindow(QProcess &p)
    {
        // The window mode takes its configuration from TARVEL_DBCONFIG and runs offscreen, so no
        // display is needed.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TARVEL_DBCONFIG"), db->configPath());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TARVEL_ALARM_SMS_EXE), {});
        ASSERT_TRUE(p.waitForStarted());
    }
    // The wait for the copy's end ran an event loop, which may have seen the process end.
    static bool ended(QProcess &p) { return p.state() == QProcess::NotRunning || p.waitForFinished(5000); }
    // Standard output read so far, line by line.
    QStringList output(QProcess &p, QString &kept)
    {
        // readAllStandardOutput drains the pipe, so the text is kept across calls and split again
        // in full each time.
        kept += QString::fromUtf8(p.readAllStandardOutput());
        return kept.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    bool waitForLine(QProcess &p, QString &kept, const QString &text, int ms = 60000)
    {
        // The whole output is polled until some line ends with the text, or ms runs out.
        return QTest::qWaitFor(
            [&] {
                for (const QString &line : output(p, kept)) {
                    if (line.endsWith(text))
                        return true;
                }
                return false;
            },
            ms);
    }

    std::unique_ptr<TestDatabase> db;
    QString channel;
    QProcess first, second;
};

TEST_P(ProgramTest, TheServiceSendsWritesTimedLinesAndEndsCleanlyOnSigterm)
{
    FakeAtModem modem;
    ASSERT_TRUE(modem.ready());
    useModem(modem);
    DBIO::SetCenterProperty(QStringLiteral("smsalert"), QStringLiteral("1"));
    DBIO::SetSiteProperty(Site, QStringLiteral("smsnumber"), Number);
    const QDateTime t = QDateTime::currentDateTime().addSecs(-3600);
    // The milliseconds are dropped, so the alarm time matches the stored row and the text; for
    // example 10:30:05.123 becomes 10:30:05.
    const QDateTime at = QDateTime(t.date(), QTime(t.time().hour(), t.time().minute(), t.time().second()));
    addAlarm(Mn, at, QStringLiteral("011"), 12.5, QVariant());

    startService(first);
    const QString text = TimeRanges::text(at) + QStringLiteral(" 一号站 011 超标报警，超标值:12.5");
    QString out;
    ASSERT_TRUE(
        waitForLine(first, out, QStringLiteral("向手机号码:") + Number + QStringLiteral("成功发送报警短信:") + text))
        << out.toStdString() << first.readAllStandardError().toStdString();
    // After sending, the row's flag becomes 2 and the number is written back to it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return alarmRow(Mn, at, QStringLiteral("011")).flag == 2; }, 10000));
    EXPECT_EQ(alarmRow(Mn, at, QStringLiteral("011")).phonenumber, Number);

    const QVector<ReceivedMessage> received = joinParts(modem.pdus(true));
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].to, QStringLiteral("86") + Number);
    EXPECT_EQ(received[0].text, text);

    const QStringList lines = output(first, out);
    // Every output line must be a timestamp, two blanks and then text.
    const QRegularExpression timed(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d  \\S"));
    for (const QString &line : lines)
        EXPECT_TRUE(timed.match(line).hasMatch()) << line.toStdString();
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral("  启动短信设备成功！")));

    ::kill(pid_t(first.processId()), SIGTERM);
    // SIGTERM must lead to a normal exit with code 0.
    ASSERT_TRUE(first.waitForFinished(15000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
}

TEST_P(ProgramTest, AServiceWithoutItsConfigurationEndsWithTheReason)
{
    // The configuration path names a file that does not exist in the test folder.
    first.start(QStringLiteral(TARVEL_ALARM_SMS_EXE), {QStringLiteral("--service"), QStringLiteral("--config"),
                                                       QDir(db->folder()).filePath(QStringLiteral("missing.sys"))});
    ASSERT_TRUE(first.waitForFinished(15000));
    EXPECT_EQ(first.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(first.readAllStandardError()).contains(QStringLiteral("没有发现数据库配置文件!")));
    // The reason goes only to standard error; standard output stays empty.
    EXPECT_TRUE(first.readAllStandardOutput().isEmpty());
}

TEST_P(ProgramTest, OneCopyRunsPerConfigurationAndASecondStartOnlyShowsTheFirst)
{
    // smsalert is not "1": no modem is needed to start.
    startService(first, 30000);
    QString out;
    ASSERT_TRUE(waitForLine(first, out, QStringLiteral("中心参数设置中未开启短信报警服务！")));

    // A second service for the same configuration is refused.
    startService(second);
    ASSERT_TRUE(second.waitForFinished(15000));
    // Exit code 2 marks a copy refused because another is running.
    EXPECT_EQ(second.exitCode(), 2);
    EXPECT_TRUE(QString::fromUtf8(second.readAllStandardError()).contains(QStringLiteral("已经在运行")));

    // The window started while a copy runs asks it to show and ends at once.
    startWindow(second);
    // The window reuses the finished QProcess and exits with 0 after asking the first copy to show
    // itself.
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    // The running copy ends when asked through its channel, and the window may then start.
    EXPECT_TRUE(InstanceChannel::requestQuitAndWait(channel, 15000));
    // The earlier wait may already have seen the process end, so ended accepts either state.
    ASSERT_TRUE(ended(first));
    EXPECT_EQ(first.exitCode(), 0);
    startWindow(first);
    // The window's channel may not be listening yet, so the "show" request is retried for up to 15
    // s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return InstanceChannel::request(channel, "show", 1000); }, 15000));
    EXPECT_TRUE(InstanceChannel::requestQuitAndWait(channel, 15000));
    ASSERT_TRUE(ended(first));
    EXPECT_EQ(first.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, ProgramTest, ::testing::ValuesIn(TestDatabase::backends()), BackendName());
} // namespace
