#include "TimerDuties.h"

bool TimerDuties::isWeeklyBackupSecond(const QDateTime &now)
{
    const QTime t = now.time();
    return now.date().dayOfWeek() == Qt::Monday && t.hour() == 0 && t.minute() == 0 && t.second() == 1;
}

bool TimerDuties::isRuntimeRequestMinute(const QDateTime &now)
{
    return now.time().minute() == 0;
}

int TimerDuties::msToNextMinute(const QDateTime &now)
{
    const QTime t = now.time();
    const int intoMinute = t.second() * 1000 + t.msec();
    const int ms = 60000 - intoMinute + MinuteOffsetMs;
    // Within the offset of the minute's start the firing of this minute is still ahead.
    return intoMinute < MinuteOffsetMs ? MinuteOffsetMs - intoMinute : ms;
}
