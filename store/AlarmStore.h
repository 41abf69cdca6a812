#pragma once
// What the SMS alarm program reads and writes in the alarm table: the alarms still waiting
// to be sent, and the mark of an alarm whose message went out.
// Threading: the thread of the shared connection.
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVector>

struct WaitingAlarm {
    QDateTime alarmTime;
    QString mn;
    QString siteName;
    QString paramName;
    QVariant value;     // param_ala as stored (may be NULL)
    QVariant alarmType; // alarm_type as stored (may be NULL)
};

namespace AlarmStore
{
// Alarms with flag 1 of registered stations whose time is `since` or later, oldest first.
// A failed read is none.
QVector<WaitingAlarm> waitingAlarms(const QDateTime &since);
// Sets flag 2, the database server's time and the number list on the alarm of the station and
// variable in the second of `alarmTime`. Returns the rows changed; throws DbError.
int markSent(const QString &mn, const QString &paramName, const QDateTime &alarmTime, const QString &numbers);
} // namespace AlarmStore
