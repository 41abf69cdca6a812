/*
 * Reads what the chart window draws: a station's water-quality variables, one station's data rows
 * in a time span, and summary figures of one variable over that span. Queries run through
 * RowCursor with bound parameters. Column names are built from variable ids by ViewStore, so the
 * data columns queried follow the variable table.
 */
#include "ChartStore.h"

#include "DBIO.h"
#include "ViewStore.h"

QVector<ChartStore::QualityVariable> ChartStore::qualityVariables(const QString &siteName)
{
    QVector<QualityVariable> list;
    RowCursor row(QStringLiteral("select b.id, b.name, b.decimaldigit, b.highlimit, b.lowlimit from sitevariables a, "
                                 "variable b where a.variableid=b.id and a.sitename=? and b.type=? order by b.idx"),
                  {siteName, WaterQualityType});
    while (row.next()) {
        QualityVariable v;
        v.id = row.value(0).toString();
        v.name = row.value(1).toString();
        // A variable with no decimal digits set shows 2. The limits stay as stored, NULL included.
        v.decimals = row.isNull(2) ? 2 : int(row.value(2).toLongLong());
        v.high = row.value(3);
        v.low = row.value(4);
        list.append(v);
    }
    return list;
}

bool ChartStore::periodFigures(const QString &sid, int dataType, const TimeRange &span, const QString &variableId,
                               double high, double low, PeriodFigures *figures, QString *error)
{
    *figures = {};
    const QString average = ViewStore::dataColumn(variableId, QStringLiteral("_Avg"));
    const QString maximum = ViewStore::dataColumn(variableId, QStringLiteral("_Max"));
    const QString minimum = ViewStore::dataColumn(variableId, QStringLiteral("_Min"));
    // Names come from the variable table: each is checked against the table's columns.
    const QStringList known = DBIO::columns(QStringLiteral("historydatanew"));
    // A missing column stops the method before any query is built. These names go into the SQL
    // text, where they cannot be bound.
    for (const QString &c : {average, maximum, minimum}) {
        if (!known.contains(c.toLower())) {
            if (error)
                *error = QStringLiteral("数据表historydatanew中没有字段") + c;
            return false;
        }
    }
    QString sql = QStringLiteral("select avg(%1), max(%2), min(%3), count(%1)").arg(average, maximum, minimum);
    QVariantList params;
    // The optional counts are added high first, then low. Their parameters come first because they
    // appear in the select list, before the where clause. A limit of 0 or below adds no count.
    if (high > 0) {
        sql += QStringLiteral(", sum(case when %1>? then 1 else 0 end)").arg(average);
        params << high;
    }
    if (low > 0) {
        sql += QStringLiteral(", sum(case when %1<? then 1 else 0 end)").arg(average);
        params << low;
    }
    sql += QStringLiteral(" from historydatanew where sid=? and datatype=? and datatime>=? and datatime<?");
    params << sid << dataType << span.from << span.to;
    RowCursor row(sql, params);
    // When no row comes back, a failed read sets the error text and returns false. No row without
    // a failure returns true with empty figures.
    if (!row.next()) {
        if (error)
            *error = row.failed() ? row.error() : QString();
        return !row.failed();
    }
    // NULL aggregates, as for a span with no rows, stay null QVariants instead of becoming 0.
    const auto scalar = [&row](int c) { return row.isNull(c) ? QVariant() : QVariant(row.real(c)); };
    figures->average = scalar(0);
    figures->maximum = scalar(1);
    figures->minimum = scalar(2);
    // The count of the average column counts only rows where that column is not NULL.
    figures->total = qint64(row.real(3));
    // Columns 4 and 5 exist only when their limit was given, so the index advances once for each
    // optional count. Example: with only low given, below is read from column 4.
    int c = 4;
    if (high > 0)
        figures->above = qint64(row.real(c++));
    if (low > 0)
        figures->below = qint64(row.real(c++));
    row.finish();
    return true;
}

QString ChartStore::variableId(const QString &name)
{
    RowCursor row(QStringLiteral("select id from variable where name=? order by idx"), {name});
    // When several variables share a name, the first by idx wins; no match gives an empty id.
    return row.next() ? row.value(0).toString() : QString();
}

QString ChartStore::stationId(const QString &siteName)
{
    RowCursor row(QStringLiteral("select sid from site where sitename=?"), {siteName});
    return row.next() ? row.value(0).toString() : QString();
}

RowCursor ChartStore::chartRows(const QString &sid, int dataType, const TimeRange &span, const QStringList &columns)
{
    // Type 0 reads the real-time table, which is not filtered by datatype.
    const QString table = dataType == 0 ? QStringLiteral("rtdatanew") : QStringLiteral("historydatanew");
    QString sql = QStringLiteral("select datatime");
    if (!columns.isEmpty())
        sql += QStringLiteral(", ") + ViewStore::selectList(table, columns);
    sql += QStringLiteral(" from ") + table + QStringLiteral(" where sid=?");
    QVariantList params{sid};
    if (dataType != 0) {
        sql += QStringLiteral(" and datatype=?");
        params << dataType;
    }
    sql += QStringLiteral(" and datatime>=? and datatime<? order by datatime");
    params << span.from << span.to;
    return RowCursor(sql, params);
}
