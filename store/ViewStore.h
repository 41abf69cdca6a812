#pragma once
// What the data views of the main window read: a station's variables, its real-time rows a
// page at a time, its minute, hour or day rows over a span, the daily running times of a span
// and its alarms. Spans are half-open ranges compared with the bare time column, so every read
// goes through the station-and-time index of its table.
// Threading: the thread of the shared connection.
#include "RowCursor.h"
#include "TimeRange.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

// A monitoring variable as the views use it.
struct StationVariable {
    QString id;       // factor code: the data columns are "F" + id + a suffix
    QString name;     // display name
    int position = 0; // data-table position (variable.dataindex), from 1
};

namespace ViewStore
{
// The data column of a variable: "F" + id + suffix ("_Rtd", "_Flag", "_Cou", "_Min", "_Avg", "_Max").
QString dataColumn(const QString &variableId, const QString &suffix);
// A select list of these columns of the table, in this order; a name the table does not have
// becomes NULL, so the places of the others stay where the caller expects them.
QString selectList(const QString &table, const QStringList &columns);

// The variables assigned to the station, in display order (variable.idx); none on failure.
QVector<StationVariable> stationVariables(const QString &siteName);
// The variable whose columns stand first in the data tables (position 1); empty when none.
QString firstPositionVariable();

enum class Page { Newest, Older, Newer };
// At most `count` real-time rows of the station: datatime first, then `columns` of rtdatanew.
// Newest: the newest rows, newest first. Older: rows before the second of `anchor`, newest first.
// Newer: rows after the second of `anchor`, oldest first.
RowCursor realTimeRows(const QString &sid, Page page, const QDateTime &anchor, const QStringList &columns, int count);
// The station's rows of one data type (2051, 2061, 2031) within the span, newest first:
// datatime, then `columns` of historydatanew.
RowCursor historyRows(const QString &sid, int dataType, const TimeRange &span, const QStringList &columns);
// The running time of each day of the span that has runtime rows: device_rt of the day's first
// row, as stored (NULL stays NULL), read in one query.
QHash<QDate, QVariant> dayRuntimes(const QString &sid, const TimeRange &span);
// The station's alarms within the span, newest first, of variables the variable table knows:
// alarmtime, name, param_ala, alarm_type, lowlimit, highlimit, flag, phonenumber, smstime.
RowCursor alarmRows(const QString &sid, const TimeRange &span);
} // namespace ViewStore
