/*
 * Reads the alarms still waiting to be sent, with their station names, and marks one alarm as
 * sent. Both go through DBIO with bound parameters.
 */
#include "AlarmStore.h"

#include "DBIO.h"
#include "TimeRange.h"

QVector<WaitingAlarm> AlarmStore::waitingAlarms(const QDateTime &since)
{
    QVector<WaitingAlarm> alarms;
    // The join with site drops alarms of stations missing from site. Ordering by time, station and
    // variable keeps the list stable between reads.
    const Records rows =
        DBIO::GetRecords(QStringLiteral("select a.alarmtime, a.mn, b.sitename, a.param_name, a.param_ala, a.alarm_type "
                                        "from alarm a join site b on a.mn=b.sid "
                                        "where a.flag=1 and a.alarmtime>=? order by a.alarmtime, a.mn, a.param_name"),
                         {since});
    alarms.reserve(rows.size());
    for (const Row &row : rows)
        alarms.append({DBIO::toDateTime(row.value(0)), row.value(1).toString(), row.value(2).toString(),
                       row.value(3).toString(), row.value(4), row.value(5)});
    return alarms;
}

int AlarmStore::markSent(const QString &mn, const QString &paramName, const QDateTime &alarmTime,
                         const QString &numbers)
{
    // Matching on the half-open range of the alarm's second, instead of on equality, still finds a
    // row whose stored time has a fractional part.
    const TimeRange second = TimeRanges::sameSecond(alarmTime);
    return DBIO::ExecuteSQL(QStringLiteral("update alarm set flag=2, smstime=%1, phonenumber=? "
                                           "where alarmtime>=? and alarmtime<? and mn=? and param_name=?")
                                .arg(DBIO::dialect().now()),
                            {numbers, second.from, second.to, mn, paramName});
}
