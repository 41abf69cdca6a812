#pragma once
// What the period comparison, the data chart and the station comparison read: a station's
// water-quality variables with their decimals and limits, the figures of one variable over a
// period (in one statement, only scalars travel), the ids behind the names the windows show,
// and the value columns of a station over a span, oldest first. Spans are half-open ranges on
// the bare time column; every value is bound.
// Threading: the thread of the shared connection.
#include "RowCursor.h"
#include "TimeRange.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

namespace ChartStore
{
// The variable type of the water-quality parameters.
constexpr int WaterQualityType = 2;

struct QualityVariable {
    QString id;
    QString name;
    int decimals = 2; // variable.decimaldigit
    QVariant high;    // variable.highlimit as stored
    QVariant low;     // variable.lowlimit as stored
};
// The station's variables of type 2, in display order (variable.idx); none on failure.
QVector<QualityVariable> qualityVariables(const QString &siteName);

struct PeriodFigures {
    QVariant average, maximum, minimum; // NULL when the period has no value
    qint64 total = 0;                   // records whose average is not NULL
    qint64 above = 0;                   // averages above the high limit (0 without one)
    qint64 below = 0;                   // averages below the low limit (0 without one)
};
// The figures of one variable over the station's records of one data type within the span.
// A limit of 0 or less is none. False (and the error) when the statement failed.
bool periodFigures(const QString &sid, int dataType, const TimeRange &span, const QString &variableId, double high,
                   double low, PeriodFigures *figures, QString *error);

// The id of the variable of exactly this name; empty when there is none.
QString variableId(const QString &name);
// The sid of the station of exactly this name; empty when there is none.
QString stationId(const QString &siteName);

// The station's rows within the span, oldest first: datatime, then `columns` (names the table
// does not have read as NULL). dataType 0 reads rtdatanew, else historydatanew of that type.
RowCursor chartRows(const QString &sid, int dataType, const TimeRange &span, const QStringList &columns);
} // namespace ChartStore
