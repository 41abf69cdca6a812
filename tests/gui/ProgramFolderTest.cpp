#include "DBIO.h"
#include "DtuService.h"
#include "InstanceChannel.h"
#include "SmsLauncher.h"
#include "StatusLog.h"
#include "TestDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <gtest/gtest.h>

namespace
{
TEST(DtuService, StopsTheLibraryBesideTheProgramAndIgnoresAMissingOne)
{
    EXPECT_EQ(DtuService::stop(QCoreApplication::applicationDirPath()), QStringLiteral("DTU服务已停止"));
    QTemporaryDir empty;
    EXPECT_EQ(DtuService::stop(empty.path()), QString());
}

class SmsLauncherTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        db = std::make_unique<TestDatabase>(GetParam());
        StatusLog::instance().clear();
        SmsLauncher::setCloseWaitMs(15000);
    }
    void TearDown() override
    {
        if (SmsLauncher::startedPid() > 0)
            ::kill(pid_t(SmsLauncher::startedPid()), SIGKILL);
        db.reset();
    }
    std::unique_ptr<TestDatabase> db;
};

TEST_P(SmsLauncherTest, StartsOnlyInTheCommunicationInstanceWithSmsAlert)
{
    QTemporaryDir folder;
    EXPECT_FALSE(SmsLauncher::StartSMSServer(true, folder.path())); // smsalert not set
    DBIO::SetCenterProperty(QStringLiteral("smsalert"), QStringLiteral("1"));
    EXPECT_FALSE(SmsLauncher::StartSMSServer(false, folder.path()));
    EXPECT_TRUE(StatusLog::instance().text().isEmpty());

    // The program is missing: one clear line, and the centre goes on.
    EXPECT_FALSE(SmsLauncher::StartSMSServer(true, folder.path()));
    EXPECT_TRUE(StatusLog::instance().text().contains(QStringLiteral("没有找到短信报警程序")));
}

#ifdef TARVEL_HAVE_ALARM_SMS
// The real program: a copy that runs for the same configuration, whoever started it, is asked
// to end and a new one starts once it has. Its modem port cannot be opened, so each copy sits
// over the question whether to set the port now when it is asked to end.
TEST_P(SmsLauncherTest, ClosesTheRunningProgramWhoeverStartedItAndStartsItAgain)
{
    const QString bin = QCoreApplication::applicationDirPath();
    ASSERT_TRUE(QFileInfo(QDir(bin).filePath(QStringLiteral("alarm_sms"))).isExecutable());
    DBIO::SetCenterProperty(QStringLiteral("smsalert"), QStringLiteral("1"));
    QSettings modem(QDir(db->folder()).filePath(QStringLiteral("alarm_sms.ini")), QSettings::IniFormat);
    modem.setValue(QStringLiteral("modem/port"), QDir(db->folder()).filePath(QStringLiteral("ttyNone")));
    modem.sync();
    const QString channel = InstanceChannel::nameFor(QStringLiteral("alarm_sms"), db->configPath());
    // A copy that ended may wait as a zombie for whoever reaps orphans here.
    const auto running = [](qint64 pid) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray fields = stat.readAll();
        const qsizetype close = fields.lastIndexOf(')');
        return close > 0 && fields.mid(close + 2, 1) != "Z";
    };
    const auto answering = [&] {
        return QTest::qWaitFor([&] { return InstanceChannel::request(channel, "show", 1000); }, 15000);
    };

    // A copy left from an earlier run of the centre.
    QProcess earlier;
    earlier.setProgram(QDir(bin).filePath(QStringLiteral("alarm_sms")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TARVEL_DBCONFIG"), db->configPath());
    earlier.setProcessEnvironment(env);
    qint64 left = 0;
    ASSERT_TRUE(earlier.startDetached(&left));
    ASSERT_TRUE(answering());

    ASSERT_TRUE(SmsLauncher::StartSMSServer(true, bin));
    EXPECT_TRUE(StatusLog::instance().text().endsWith(QStringLiteral("启动短信报警服务器程序！")));
    // The copy answered that it ends; its process may need a moment more to be gone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !running(left); }, 5000));
    const qint64 first = SmsLauncher::startedPid();
    ASSERT_TRUE(running(first));
    ASSERT_TRUE(answering());

    // Starting again closes the copy this centre started.
    ASSERT_TRUE(SmsLauncher::StartSMSServer(true, bin));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !running(first); }, 5000));
    const qint64 second = SmsLauncher::startedPid();
    EXPECT_NE(second, first);
    ASSERT_TRUE(running(second));
    ASSERT_TRUE(answering());

    EXPECT_TRUE(InstanceChannel::requestQuitAndWait(channel, 15000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !running(second); }, 5000));
}
#endif

INSTANTIATE_TEST_SUITE_P(Backends, SmsLauncherTest, ::testing::ValuesIn(TestDatabase::backends()), BackendName());
} // namespace
