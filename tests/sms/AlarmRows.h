/*
 * Writes alarm rows and reads one back through DBIO with bound parameters, the time written as
 * TimeRanges::text gives it, so a row is found again by station, time and variable.
 */
#pragma once
// Alarm rows for the tests, written and read with plain SQL.
#include "DBIO.h"
#include "TimeRange.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

struct AlarmRow {
    int flag = 0;
    QString phonenumber;
    bool hasSmsTime = false;
};

inline void addAlarm(const QString &mn, const QDateTime &time, const QString &param, const QVariant &value,
                     const QVariant &type, int flag = 1)
{
    DBIO::ExecuteSQL(QStringLiteral("insert into alarm (alarmtime, mn, param_name, param_ala, alarm_type, flag) "
                                    "values (?,?,?,?,?,?)"),
                     {TimeRanges::text(time), mn, param, value, type, flag});
}

inline AlarmRow alarmRow(const QString &mn, const QDateTime &time, const QString &param)
{
    const Records rows = DBIO::GetRecords(
        QStringLiteral("select flag, phonenumber, smstime from alarm where mn=? and alarmtime=? and param_name=?"),
        {mn, TimeRanges::text(time), param});
    // Any count but one, whether none or several, returns flag -1.
    if (rows.size() != 1)
        return {-1, QString(), false};
    // The send time counts as set only when it is neither null nor empty.
    return {rows[0][0].toInt(), rows[0][1].toString(), !rows[0][2].isNull() && !rows[0][2].toString().isEmpty()};
}
