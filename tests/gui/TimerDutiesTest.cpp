/*
 * Checks which TimerTarget duties each TimerDuties timer slot calls, for the communication
 * instance and the viewing instance. Recorder logs each call's name in order, so a test compares
 * the call order directly. onTimer1 and onTimer2 take the current time, so weekday and second can
 * be set exactly.
 */
#include "TimerDuties.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace
{
struct Recorder : TimerTarget {
    QStringList calls;
    void AutoBackupData() override { calls << QStringLiteral("backup"); }
    void blinkLamp() override { calls << QStringLiteral("blink"); }
    void serviceTick200ms() override { calls << QStringLiteral("tick200ms"); }
    void serviceTick1s() override { calls << QStringLiteral("tick1s"); }
    void serviceTick60s() override { calls << QStringLiteral("tick60s"); }
    void refreshViews() override { calls << QStringLiteral("refresh"); }
};

// 2024-03-04 is a Monday.
QDateTime at(int day, int h, int m, int s)
{
    // Builds a time in March 2024; day 4 is the Monday, 3 the Sunday and 5 the Tuesday.
    return QDateTime(QDate(2024, 3, day), QTime(h, m, s));
}

TEST(TimerDuties, Timer1BackupOnlyAtMondayFirstSecondWhenChosen)
{
    struct Case {
        const char *label;
        QDateTime now;
        int backupway;
        bool communication;
        QStringList calls;
    };
    const QStringList comm{QStringLiteral("blink"), QStringLiteral("tick1s")};
    const Case cases[] = {
        {"Monday 00:00:01, automatic",
         at(4, 0, 0, 1),
         1,
         true,
         {QStringLiteral("backup"), QStringLiteral("blink"), QStringLiteral("tick1s")}},
        {"Monday 00:00:01, viewing instance",
         at(4, 0, 0, 1),
         1,
         false,
         {QStringLiteral("backup"), QStringLiteral("blink")}},
        {"Monday 00:00:01, manual backup", at(4, 0, 0, 1), 0, true, comm},
        {"Monday 00:00:00", at(4, 0, 0, 0), 1, true, comm},
        {"Monday 00:00:02", at(4, 0, 0, 2), 1, true, comm},
        {"Monday 00:01:01", at(4, 0, 1, 1), 1, true, comm},
        {"Tuesday 00:00:01", at(5, 0, 0, 1), 1, true, comm},
        {"Sunday 00:00:01", at(3, 0, 0, 1), 1, true, comm},
    };
    for (const Case &c : cases) {
        Recorder r;
        // The arguments are the target, whether this is the communication instance, and backupway.
        TimerDuties duties(r, c.communication, c.backupway);
        // Backup comes first, and only at Monday 00:00:01 with backupway 1. Blink follows always,
        // and tick1s only in the communication instance.
        duties.onTimer1(c.now);
        EXPECT_EQ(r.calls, c.calls) << c.label;
    }
}

TEST(TimerDuties, Timer2AndTimer5ByRole)
{
    for (const bool communication : {true, false}) {
        Recorder r;
        TimerDuties duties(r, communication, 0);
        duties.onTimer2(at(5, 10, 0, 0));
        duties.onTimer5();
        // tick60s comes from onTimer2 and tick200ms from onTimer5 in both roles; refresh shows up
        // between them only in the viewing instance.
        const QStringList expected = communication ? QStringList{QStringLiteral("tick60s"), QStringLiteral("tick200ms")}
                                                   : QStringList{QStringLiteral("tick60s"), QStringLiteral("refresh"),
                                                                 QStringLiteral("tick200ms")};
        EXPECT_EQ(r.calls, expected) << communication;
    }
}

TEST(TimerDuties, HourlyRequestMinute)
{
    // Any second of minute 0 of any hour counts, from 13:00:00 to 00:00:59; minute 1 and later do
    // not.
    EXPECT_TRUE(TimerDuties::isRuntimeRequestMinute(at(5, 13, 0, 0)));
    EXPECT_TRUE(TimerDuties::isRuntimeRequestMinute(at(5, 0, 0, 59)));
    EXPECT_FALSE(TimerDuties::isRuntimeRequestMinute(at(5, 13, 1, 0)));
    EXPECT_FALSE(TimerDuties::isRuntimeRequestMinute(at(5, 13, 59, 59)));
}
} // namespace
