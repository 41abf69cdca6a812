/*
 * Fixes "now" at will: one atomic millisecond count, where -1 means that the system clock is used.
 */
#include "Clock.h"

#include <atomic>

namespace
{
std::atomic<qint64> g_fixedMs{-1};
}

QDateTime Clock::now()
{
    const qint64 ms = g_fixedMs.load();
    return ms < 0 ? QDateTime::currentDateTime() : QDateTime::fromMSecsSinceEpoch(ms);
}

qint64 Clock::msecsSinceEpoch()
{
    const qint64 ms = g_fixedMs.load();
    return ms < 0 ? QDateTime::currentMSecsSinceEpoch() : ms;
}

void Clock::setFixed(const QDateTime &t)
{
    // An invalid time stores -1, which returns to the system clock.
    g_fixedMs = t.isValid() ? t.toMSecsSinceEpoch() : -1;
}

void Clock::advance(qint64 msecs)
{
    const qint64 ms = g_fixedMs.load();
    // A clock that isn't fixed is left alone, so advance() has no effect in that case.
    if (ms >= 0)
        g_fixedMs = ms + msecs;
}
