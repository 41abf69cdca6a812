/*
 * Tests the single-copy channel. nameFor derives a channel name from a tag and the configuration
 * file's path, regardless of how the path is spelled. The first claim of a name wins, and later
 * claims fail while it is held. request sends "show", and the holder's event loop answers by
 * emitting showRequested. requestQuitAndWait returns once the holder has ended, or at once when
 * none runs. A destroyed channel frees its name for the next claim.
 */
#include "InstanceChannel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace
{
QString uniqueName()
{
    // The process id plus a counter give each test its own channel name. The paths need not exist.
    static int n = 0;
    return InstanceChannel::nameFor(
        QStringLiteral("channel_test"),
        QStringLiteral("/nowhere/%1/%2/dbconfig.sys").arg(QCoreApplication::applicationPid()).arg(++n));
}

TEST(InstanceChannel, TheNameFollowsTheConfigurationFileWhateverItsSpelling)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("dbconfig.sys"));
    // A "./" in the path yields the same name. A different file, or a different tag, yields a
    // different name.
    EXPECT_EQ(InstanceChannel::nameFor(QStringLiteral("alarm_sms"), file),
              InstanceChannel::nameFor(QStringLiteral("alarm_sms"), dir.path() + QStringLiteral("/./dbconfig.sys")));
    EXPECT_NE(InstanceChannel::nameFor(QStringLiteral("alarm_sms"), file),
              InstanceChannel::nameFor(QStringLiteral("alarm_sms"), dir.filePath(QStringLiteral("other.sys"))));
    EXPECT_NE(InstanceChannel::nameFor(QStringLiteral("alarm_sms"), file),
              InstanceChannel::nameFor(QStringLiteral("monitor_center"), file));
}

TEST(InstanceChannel, OneCopyHoldsTheChannelAndASecondOneAsksItToShow)
{
    const QString name = uniqueName();
    InstanceChannel first(name);
    ASSERT_TRUE(first.claim());
    int shown = 0;
    QObject::connect(&first, &InstanceChannel::showRequested, [&] { ++shown; });

    InstanceChannel second(name);
    EXPECT_FALSE(second.claim());
    // The request is answered by the first copy's event loop; here it runs on this thread, so
    // the asking side runs in a thread of its own.
    bool taken = false;
    // request blocks for up to 5000 ms. Meanwhile qWaitFor runs this thread's events, so the first
    // channel can answer.
    std::thread asker([&] { taken = InstanceChannel::request(name, "show", 5000); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown == 1; }, 5000));
    asker.join();
    EXPECT_TRUE(taken);
}

TEST(InstanceChannel, NobodyAnswersWhenNoCopyRuns)
{
    const QString name = uniqueName();
    EXPECT_FALSE(InstanceChannel::request(name, "show", 500));
    // With no copy running there is nothing to wait for, so this reports true within the time
    // limit.
    EXPECT_TRUE(InstanceChannel::requestQuitAndWait(name, 500));
    {
        InstanceChannel gone(name);
        // The channel is claimed inside the braces. Destroying it there releases the name.
        ASSERT_TRUE(gone.claim());
    }
    // A copy that ended leaves the channel free for the next one.
    InstanceChannel next(name);
    EXPECT_TRUE(next.claim());
}

TEST(InstanceChannel, AskingToEndWaitsUntilTheCopyHasEnded)
{
    // The running copy on a thread of its own: it takes 300 ms to end once asked.
    const QString name = uniqueName();
    std::atomic<bool> claimed{false};
    std::atomic<bool> ended{false};
    // The thread owns its channel and event loop. A quit request ends the loop after 300 ms, and
    // 10 s ends it anyway.
    std::unique_ptr<QThread> copy(QThread::create([&] {
        {
            InstanceChannel channel(name);
            claimed = channel.claim();
            QEventLoop loop;
            QObject::connect(&channel, &InstanceChannel::quitRequested, &loop,
                             [&loop] { QTimer::singleShot(300, &loop, &QEventLoop::quit); });
            QTimer::singleShot(10000, &loop, &QEventLoop::quit);
            loop.exec();
            ended = true;
        }
    }));
    copy->start();
    // The request is sent only after the claim, so a listener exists for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return claimed.load(); }, 5000));

    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(InstanceChannel::requestQuitAndWait(name, 5000));
    EXPECT_TRUE(ended);
    // At least 250 ms shows the call waited through the 300 ms delay, with 50 ms spare for timer
    // slack. Under 5000 ms shows it returned on the copy ending, not on the timeout.
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_LT(clock.elapsed(), 5000);
    // The thread is joined before the next claim tests that the name is free.
    copy->wait();
    InstanceChannel next(name);
    EXPECT_TRUE(next.claim());
}
} // namespace
