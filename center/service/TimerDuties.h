#pragma once
// The calendar rules of the three timers, apart from the timers themselves, so a fixed clock
// can test them. The communication service runs the timers and applies these rules, in the
// window and in service mode alike.
// Threading: stateless.
#include <QDateTime>

namespace TimerDuties
{
// Timer1: the weekly automatic backup falls into Monday, 00:00:01.
bool isWeeklyBackupSecond(const QDateTime &now);
// Timer2: minute 0 of an hour brings the hourly run-time request.
bool isRuntimeRequestMinute(const QDateTime &now);
// Timer2 fires once a minute, this long after the minute begins: late enough that a clock a
// little behind still reads the new minute, so minute 0 is neither missed nor seen twice.
constexpr int MinuteOffsetMs = 500;
// Milliseconds from now to the next firing of Timer2.
int msToNextMinute(const QDateTime &now);
} // namespace TimerDuties
