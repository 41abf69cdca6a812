/*
 * Reads what a station's pane shows: the newest run status and the newest alarms. Both match the
 * station code against the mn column, newest first, trimmed by the dialect's limit clause. A
 * failed read looks the same as an empty result.
 */
#include "PaneStore.h"

#include "DBIO.h"

std::optional<LatestRunStatus> PaneStore::latestRunStatus(const QString &sid)
{
    const Records rows =
        DBIO::GetRecords(QStringLiteral("select datatime, device_rs from runstatus where mn=? order by datatime desc") +
                             DBIO::dialect().limit(1),
                         {sid});
    if (rows.isEmpty())
        return std::nullopt;
    return LatestRunStatus{DBIO::toDateTime(rows[0].value(0)), rows[0].value(1)};
}

QVector<LatestAlarm> PaneStore::latestAlarms(const QString &sid, int count)
{
    QVector<LatestAlarm> alarms;
    // The left join keeps alarms whose parameter matches no variable; their name reads as an empty
    // string.
    const Records rows = DBIO::GetRecords(
        QStringLiteral("select a.alarmtime, v.name, a.param_ala from alarm a left join variable v on v.id=a.param_name "
                       "where a.mn=? order by a.alarmtime desc") +
            DBIO::dialect().limit(count),
        {sid});
    for (const Row &row : rows)
        alarms.append({DBIO::toDateTime(row.value(0)), row.value(1).toString(), row.value(2)});
    return alarms;
}
