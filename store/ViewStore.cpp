/*
 * Builds the read queries of the data views and returns them as RowCursor objects, or as plain
 * lists where the rows are few. Requested data columns pass through selectList, which checks each
 * name against the table's columns through a per-thread cache. Any name the table lacks becomes
 * NULL, so the caller's column positions hold. Time filters take `from` inclusive and `to`
 * exclusive, and real-time paging is anchored on the second of a given time.
 */
#include "ViewStore.h"

#include "DBIO.h"

#include <QSet>

namespace
{
// The table's columns as a set, made again only when the layer's list of them is another one
// (a view checks its twenty-odd names against a table of hundreds at every fill).
const QSet<QString> &columnSet(const QString &table)
{
    // The list is kept next to its set so that a later call can tell whether DBIO handed back the
    // same list.
    struct Known {
        QStringList list;
        QSet<QString> set;
    };
    // Each thread has its own cache, so no lock is needed. The keys are lower-case table names.
    thread_local QHash<QString, Known> cache;
    const QStringList list = DBIO::columns(table);
    Known &known = cache[table.toLower()];
    // Qt lists are implicitly shared, so as long as DBIO returns the same list data, comparing its
    // data pointer and size is enough to reuse the set. Any other list rebuilds the set.
    if (known.list.constData() != list.constData() || known.list.size() != list.size()) {
        known.list = list;
        known.set = QSet<QString>(list.begin(), list.end());
    }
    return known.set;
}
} // namespace

QString ViewStore::dataColumn(const QString &variableId, const QString &suffix)
{
    // For example, variableId "B01" with suffix "_Rtd" gives "FB01_Rtd".
    return QLatin1Char('F') + variableId + suffix;
}

QString ViewStore::selectList(const QString &table, const QStringList &columns)
{
    // Names are checked against the table's own columns: a factor code comes from the
    // variable table, which administrators edit.
    const QSet<QString> &known = columnSet(table);
    QString list;
    for (const QString &c : columns) {
        if (!list.isEmpty())
            list += QStringLiteral(", ");
        // The lookup uses the lower-cased name, while the SQL keeps the caller's spelling. For
        // example, FB01_Rtd and FX_Rtd, where only the first is in the table, give "FB01_Rtd,
        // null".
        list += known.contains(c.toLower()) ? c : QStringLiteral("null");
    }
    return list;
}

QVector<StationVariable> ViewStore::stationVariables(const QString &siteName)
{
    QVector<StationVariable> list;
    RowCursor row(QStringLiteral("select b.id, b.name, b.dataindex from sitevariables a, variable b "
                                 "where a.variableid=b.id and a.sitename=? order by b.idx"),
                  {siteName});
    // dataindex is read as an integer and narrowed to int to become the position.
    while (row.next())
        list.append({row.value(0).toString(), row.value(1).toString(), int(row.integer(2))});
    return list;
}

QString ViewStore::firstPositionVariable()
{
    // Only the first matching row is read; when there is none, an empty string is returned.
    RowCursor row(QStringLiteral("select id from variable where dataindex=?"), {1});
    return row.next() ? row.value(0).toString() : QString();
}

RowCursor ViewStore::realTimeRows(const QString &sid, Page page, const QDateTime &anchor, const QStringList &columns,
                                  int count)
{
    // datatime is always column 0, so the requested columns start at index 1 even when the list is
    // empty.
    QString sql = QStringLiteral("select datatime");
    if (!columns.isEmpty())
        sql += QStringLiteral(", ") + selectList(QStringLiteral("rtdatanew"), columns);
    sql += QStringLiteral(" from rtdatanew where sid=?");
    QVariantList params{sid};
    // Older compares against the start of the anchor's second, so rows within that same second are
    // left out. Newer starts after that second and reads ascending, so the oldest of the newer
    // rows come first.
    switch (page) {
    case Page::Newest:
        sql += QStringLiteral(" order by datatime desc");
        break;
    case Page::Older:
        sql += QStringLiteral(" and datatime<? order by datatime desc");
        params << TimeRanges::sameSecond(anchor).from;
        break;
    case Page::Newer:
        sql += QStringLiteral(" and datatime>=? order by datatime");
        params << TimeRanges::afterSecondOf(anchor);
        break;
    }
    // The row limit is appended through the dialect because its syntax depends on the backend.
    return RowCursor(sql + DBIO::dialect().limit(count), params);
}

RowCursor ViewStore::historyRows(const QString &sid, int dataType, const TimeRange &span, const QStringList &columns)
{
    QString sql = QStringLiteral("select datatime");
    if (!columns.isEmpty())
        sql += QStringLiteral(", ") + selectList(QStringLiteral("historydatanew"), columns);
    sql += QStringLiteral(" from historydatanew where sid=? and datatype=? and datatime>=? and datatime<? "
                          "order by datatime desc");
    // Rows at exactly span.to are excluded, so adjacent spans never share a row.
    return RowCursor(sql, {sid, dataType, span.from, span.to});
}

QHash<QDate, QVariant> ViewStore::dayRuntimes(const QString &sid, const TimeRange &span)
{
    QHash<QDate, QVariant> days;
    RowCursor row(QStringLiteral("select datatime, device_rt from runtime where mn=? and datatime>=? and datatime<? "
                                 "order by datatime"),
                  {sid, span.from, span.to});
    while (row.next()) {
        // The raw bytes are used first, because the first ten characters of "2024-05-01 08:00:00"
        // parse as the date 2024-05-01.
        const QByteArrayView t = row.text(0);
        // "yyyy-MM-dd ..." as both backends give it; any other form the slow way.
        QDate day = t.size() >= 10 ? QDate::fromString(QString::fromLatin1(t.first(10)), Qt::ISODate) : QDate();
        // Shorter text, or text that does not parse, falls back to converting the whole value.
        if (!day.isValid())
            day = DBIO::toDateTime(row.value(0)).date();
        // Rows come in time order, so the first row of each day supplies its value and later rows
        // of that day are skipped.
        if (day.isValid() && !days.contains(day))
            days.insert(day, row.value(1));
    }
    return days;
}

RowCursor ViewStore::alarmRows(const QString &sid, const TimeRange &span)
{
    // The inner join with variable leaves out alarms whose param_name has no variable row.
    return RowCursor(QStringLiteral("select a.alarmtime, b.name, a.param_ala, a.alarm_type, b.lowlimit, b.highlimit, "
                                    "a.flag, a.phonenumber, a.smstime from alarm a, variable b "
                                    "where a.param_name=b.id and a.mn=? and a.alarmtime>=? and a.alarmtime<? "
                                    "order by a.alarmtime desc"),
                     {sid, span.from, span.to});
}
