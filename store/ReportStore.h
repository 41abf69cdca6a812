#pragma once
// What the statistical reports read: the variable set of each report, the hour and day rows of
// a station over a day or a month, and the monthly sums of a year, which go through the work
// table historydatanewtmp. Spans are half-open ranges on the bare time column.
// Threading: the thread of the shared connection.
#include "RowCursor.h"
#include "TimeRange.h"
#include "ViewStore.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

namespace ReportStore
{
enum class VariableSet {
    AllButFlow, // every assigned variable except "B01"
    FlowOnly,   // "B01" alone
    Discharge,  // every assigned variable except "001", "002", "003"
    All,        // every assigned variable
};
// The station's variables of the set, in display order (variable.idx); none on failure.
QVector<StationVariable> variables(const QString &siteName, VariableSet set);

// The station's rows of one data type within the span, oldest first: datatime, then `columns`
// of historydatanew.
RowCursor periodRows(const QString &sid, int dataType, const TimeRange &span, const QStringList &columns);

// The monthly sums of the station's day records of the year: refills the station's rows of the
// year in historydatanewtmp and reads them back grouped by month, in one transaction, so two
// copies of the centre building the same report cannot mix their steps. Each month row comes
// to `row` in calendar order: the month label ("2024-3"), then the sum of each of `columns`.
// Returns false (and the error) when the refill or the read failed; rows already handed over
// stand. On the given connection, or the shared one.
bool monthlySums(const QString &sid, int year, const QStringList &columns,
                 const std::function<void(const RowCursor &)> &row, QString *error = nullptr, QSqlDatabase db = {});
// The station's total running time of each month of the year that has runtime rows, by month
// label; NULL when every value of the month is NULL.
QHash<QString, QVariant> monthRuntimes(const QString &sid, int year);
} // namespace ReportStore
