#pragma once
// "Now" for everything that depends on the time of day, so tests can set it.
// Threading: set it before other threads start; reading is safe from any thread.
#include <QDateTime>

namespace Clock
{
QDateTime now();
// now() as milliseconds since the epoch, without the cost of a local-time conversion.
qint64 msecsSinceEpoch();
// Fixes now() at t (an invalid t returns to the system clock).
void setFixed(const QDateTime &t);
// Moves a fixed clock on.
void advance(qint64 msecs);
} // namespace Clock
