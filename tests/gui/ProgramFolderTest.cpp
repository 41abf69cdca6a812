#include "DBIO.h"
#include "DtuService.h"
#include "SmsLauncher.h"
#include "StatusLog.h"
#include "TestDatabase.h"

#include <QCoreApplication>
#include <QFile>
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
        SmsLauncher::setCloseWaitMs(300);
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

    // A stand-in program that counts its starts and waits to be closed.
    const QString program = folder.filePath(QStringLiteral("alarm_sms"));
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho started >> starts.txt\nexec sleep 30\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    ASSERT_TRUE(SmsLauncher::StartSMSServer(true, folder.path()));
    EXPECT_TRUE(StatusLog::instance().text().endsWith(QStringLiteral("启动短信报警服务器程序！")));
    const qint64 first = SmsLauncher::startedPid();
    ASSERT_GT(first, 0);
    QFile starts(folder.filePath(QStringLiteral("starts.txt")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return starts.exists() && starts.size() == 8; }, 5000));

    // Starting again closes the first copy first.
    ASSERT_TRUE(SmsLauncher::StartSMSServer(true, folder.path()));
    EXPECT_NE(SmsLauncher::startedPid(), first);
    EXPECT_TRUE(QTest::qWaitFor([&] { return starts.size() == 16; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ::kill(pid_t(first), 0) != 0; }, 5000));
}

INSTANTIATE_TEST_SUITE_P(Backends, SmsLauncherTest, ::testing::ValuesIn(TestDatabase::backends()), BackendName());
} // namespace
