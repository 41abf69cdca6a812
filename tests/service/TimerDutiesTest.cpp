// The timers' calendar rules, and the service applying them the same way in every copy: the
// window and service mode both run the service's timers, so this is the one rule for both.
#include "TimerDuties.h"
#include "Clock.h"
#include "CommunicationService.h"
#include "Session.h"
#include "TestDatabase.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace
{
// 2024-03-04 is a Monday.
QDateTime at(int day, int h, int m, int s, int ms = 0)
{
    // Builds a time in March 2024 on the given day of the month, so day 3 is a Sunday, day 4 a
    // Monday and day 5 a Tuesday.
    return QDateTime(QDate(2024, 3, day), QTime(h, m, s, ms));
}

// The backup second is only Monday 00:00:01. The seconds on either side, and that same second on
// Tuesday or Sunday, are all false. The runtime rule holds through minute 0 of any hour, so
// 00:00:59 and 13:00:00 are true while 00:01:01 and 13:01:00 are false.
TEST(TimerDuties, WeeklyBackupSecondAndRuntimeMinute)
{
    struct Case {
        const char *label;
        QDateTime now;
        bool backup, runtime;
    };
    const Case cases[] = {
        {"Monday 00:00:01", at(4, 0, 0, 1), true, true},   {"Monday 00:00:00", at(4, 0, 0, 0), false, true},
        {"Monday 00:00:02", at(4, 0, 0, 2), false, true},  {"Monday 00:01:01", at(4, 0, 1, 1), false, false},
        {"Tuesday 00:00:01", at(5, 0, 0, 1), false, true}, {"Sunday 00:00:01", at(3, 0, 0, 1), false, true},
        {"13:00:00", at(5, 13, 0, 0), false, true},        {"00:00:59", at(5, 0, 0, 59), false, true},
        {"13:01:00", at(5, 13, 1, 0), false, false},       {"13:59:59", at(5, 13, 59, 59), false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TimerDuties::isWeeklyBackupSecond(c.now), c.backup) << c.label;
        EXPECT_EQ(TimerDuties::isRuntimeRequestMinute(c.now), c.runtime) << c.label;
    }
}

// Timer2 fires just after each minute begins, wherever in the minute the copy started, so
// the tick of minute 0 reads minute 0 in every copy, once.
TEST(TimerDuties, MinuteTimerFiresJustAfterTheMinuteBegins)
{
    const int offset = TimerDuties::MinuteOffsetMs;
    struct Case {
        QDateTime now;
        int ms;
    };
    // At 09:59:30.000 the next minute begins in 30000 ms, so the wait is 30000 plus the offset. At
    // 09:59:59.999 the wait is 1 plus the offset. Exactly at the offset into a minute the wait is
    // a full 60000, not 0, and one millisecond before it the wait is 1.
    const Case cases[] = {
        {at(5, 9, 59, 0), offset}, {at(5, 9, 59, 30), 30000 + offset}, {at(5, 9, 59, 59, 999), 1 + offset},
        {at(5, 10, 0, 0), offset}, {at(5, 10, 0, 0, offset - 1), 1},   {at(5, 10, 0, 0, offset), 60000},
    };
    for (const Case &c : cases) {
        const int ms = TimerDuties::msToNextMinute(c.now);
        EXPECT_EQ(ms, c.ms) << c.now.toString(Qt::ISODateWithMs).toStdString();
        const QDateTime fires = c.now.addMSecs(ms);
        // Whatever the start, the firing time lands exactly the offset into its minute, counting
        // seconds and milliseconds together.
        EXPECT_EQ(fires.time().msec() + 1000 * fires.time().second(), offset);
    }
}

// Gives each test a fresh database of the parameter's backend. TearDown passes an empty time to
// Clock::setFixed before the database is dropped.
class ServiceTimers : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override { m_db = std::make_unique<TestDatabase>(GetParam()); }
    void TearDown() override
    {
        Clock::setFixed({});
        m_db.reset();
    }
    std::unique_ptr<TestDatabase> m_db;
};

TEST_P(ServiceTimers, Timer1ReportsBackupAndSecondsInBothRoles)
{
    // Every pairing of role and backup way gets its own service. The user level follows the role:
    // 1 when communicating and 2 otherwise.
    for (const bool communication : {true, false}) {
        for (const int backupway : {0, 1}) {
            Session::current().CurrentUserLevel = communication ? 1 : 2;
            CommunicationService service;
            service.startWithoutServer(communication);
            service.setBackupway(backupway);
            QSignalSpy backups(&service, &CommunicationService::weeklyBackupDue);
            QSignalSpy seconds(&service, &CommunicationService::secondElapsed);
            // Only the first of these two ticks falls on the backup second. So with backup way 1
            // the backup signal comes once, while the second signal comes for each tick in either
            // role.
            service.tick1s(at(4, 0, 0, 1));
            service.tick1s(at(4, 0, 0, 2));
            EXPECT_EQ(backups.count(), backupway == 1 ? 1 : 0) << communication << backupway;
            EXPECT_EQ(seconds.count(), 2);
        }
    }
}

TEST_P(ServiceTimers, StartRunsTheThreeTimersAndStopEndsThem)
{
    Session::current().CurrentUserLevel = 2;
    // The fixed clock puts the start 30 seconds before the next minute.
    Clock::setFixed(at(5, 9, 59, 30));
    CommunicationService service;
    service.start(false);
    EXPECT_TRUE(service.timersActive());
    EXPECT_TRUE(service.timer1().isActive());
    service.stop();
    EXPECT_FALSE(service.timersActive());
    EXPECT_FALSE(service.timer1().isActive());
}

INSTANTIATE_TEST_SUITE_P(Backends, ServiceTimers, ::testing::ValuesIn(TestDatabase::backends()), BackendName());
} // namespace
