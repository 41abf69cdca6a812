/*
 * Reads what reports show of a station: its variables, its rows over a period, per-month sums of
 * one year and per-month runtime totals. The month sums go through the scratch table
 * historydatanewtmp inside one transaction: lock it where the dialect has a lock, delete this
 * station's rows of the year from it, copy them in from historydatanew with a month label, then
 * sum per label and commit. The other reads are single queries on the shared connection.
 */
#include "ReportStore.h"

#include "DBIO.h"
#include "StatementLog.h"

#include <QSqlError>

namespace
{
// The datatype whose rows monthlySums copies and sums.
constexpr int kDayData = 2031;
const QString kTemp = QStringLiteral("historydatanewtmp");

// The columns both tables have, in the order of historydatanew: what one copy of a row moves.
QStringList sharedColumns(QSqlDatabase db)
{
    const QStringList temp = DBIO::columns(kTemp, db);
    QStringList shared;
    for (const QString &c : DBIO::columns(QStringLiteral("historydatanew"), db))
        if (temp.contains(c))
            shared << c;
    return shared;
}

// One entry per requested column, so callers can read the sums by position: sum(c) when the
// scratch table has c (matched in lower case), else a null in its place.
QString sums(const QStringList &columns, QSqlDatabase db)
{
    const QStringList known = DBIO::columns(kTemp, db);
    QStringList list;
    for (const QString &c : columns)
        list << (known.contains(c.toLower()) ? QStringLiteral("sum(%1)").arg(c) : QStringLiteral("null"));
    return list.join(QStringLiteral(", "));
}
} // namespace

QVector<StationVariable> ReportStore::variables(const QString &siteName, VariableSet set)
{
    QString condition;
    QVariantList params{siteName};
    switch (set) {
    case VariableSet::AllButFlow:
        // Each set binds its ids as parameters after the site name, matching the placeholders in
        // `condition`.
        condition = QStringLiteral(" and a.id<>?");
        params << QStringLiteral("B01");
        break;
    case VariableSet::FlowOnly:
        condition = QStringLiteral(" and a.id=?");
        params << QStringLiteral("B01");
        break;
    case VariableSet::Discharge:
        condition = QStringLiteral(" and a.id not in (?,?,?)");
        params << QStringLiteral("001") << QStringLiteral("002") << QStringLiteral("003");
        break;
    case VariableSet::All:
        break;
    }
    QVector<StationVariable> list;
    RowCursor row(QStringLiteral("select a.id, a.name, a.dataindex from variable a, sitevariables b "
                                 "where a.id=b.variableid and b.sitename=?") +
                      condition + QStringLiteral(" order by a.idx"),
                  params);
    while (row.next())
        list.append({row.value(0).toString(), row.value(1).toString(), int(row.integer(2))});
    return list;
}

RowCursor ReportStore::periodRows(const QString &sid, int dataType, const TimeRange &span, const QStringList &columns)
{
    QString sql = QStringLiteral("select datatime");
    if (!columns.isEmpty())
        sql += QStringLiteral(", ") + ViewStore::selectList(QStringLiteral("historydatanew"), columns);
    // The range is half open: a row at exactly span.to is left out.
    sql += QStringLiteral(" from historydatanew where sid=? and datatype=? and datatime>=? and datatime<? "
                          "order by datatime");
    return RowCursor(sql, {sid, dataType, span.from, span.to});
}

bool ReportStore::monthlySums(const QString &sid, int year, const QStringList &columns,
                              const std::function<void(const RowCursor &)> &row, QString *error, QSqlDatabase db)
{
    // An invalid db means the shared connection.
    db = db.isValid() ? db : DBIO::shared();
    const TimeRange span = TimeRanges::sameYear(QDate(year, 1, 1));
    const SqlDialect dialect = DBIO::dialect(db);
    const QString moved = sharedColumns(db).join(QStringLiteral(", "));
    const QString where = QStringLiteral(" where sid=? and datatype=? and datatime>=? and datatime<?");
    // The delete, the copy and the sum all take these same four parameters, in this order, through
    // the same `where`.
    const QVariantList params{sid, kDayData, span.from, span.to};
    const auto failed = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    // A DbError thrown by any of the writes is turned into a false return with its text.
    try {
        DbTransaction tx(db);
        if (!tx.active())
            return failed(db.lastError().text());
        // Refills of other stations wait too; they take a moment, and the report is rare.
        const QString lock = dialect.exclusiveWriteLock(kTemp);
        const auto write = [&db](const QString &sql, const QVariantList &values) {
            StatementLog::note(sql, values, true);
            DBIO::ExecuteSQL(sql, values, db);
        };
        if (!lock.isEmpty())
            write(lock, {});
        // Clears this station's rows of the year first, so rows from an earlier refill are not
        // summed twice.
        write(QStringLiteral("delete from historydatanewtmp") + where, params);
        write(QStringLiteral("insert into historydatanewtmp (%1, monthtime) select %1, %2 from historydatanew")
                      .arg(moved, dialect.monthLabel(QStringLiteral("datatime"))) +
                  where,
              params);
        // Ordering by min(datatime) puts the months in time order, whatever the month labels sort
        // as.
        RowCursor cursor(QStringLiteral("select monthtime, ") + sums(columns, db) +
                             QStringLiteral(" from historydatanewtmp") + where +
                             QStringLiteral(" group by monthtime order by min(datatime)"),
                         params, db);
        while (cursor.next())
            row(cursor);
        // Rows already handed to `row` stay handed over when the cursor fails afterwards.
        if (cursor.failed())
            return failed(cursor.error());
        if (!tx.commit())
            return failed(db.lastError().text());
        return true;
    } catch (const DbError &e) {
        return failed(e.text());
    }
}

QHash<QString, QVariant> ReportStore::monthRuntimes(const QString &sid, int year)
{
    const TimeRange span = TimeRanges::sameYear(QDate(year, 1, 1));
    const QString label = DBIO::dialect().monthLabel(QStringLiteral("datatime"));
    QHash<QString, QVariant> months;
    // Keyed by the dialect's month label, with one summed device_rt per month that has runtime
    // rows; the station is matched on mn.
    RowCursor row(QStringLiteral("select %1, sum(device_rt) from runtime where mn=? and datatime>=? and datatime<? "
                                 "group by %1")
                      .arg(label),
                  {sid, span.from, span.to});
    while (row.next())
        months.insert(row.value(0).toString(), row.value(1));
    return months;
}
