#include "ViewStore.h"

#include "DBIO.h"

QString ViewStore::dataColumn(const QString &variableId, const QString &suffix)
{
    return QLatin1Char('F') + variableId + suffix;
}

QString ViewStore::selectList(const QString &table, const QStringList &columns)
{
    // Names are checked against the table's own columns: a factor code comes from the
    // variable table, which administrators edit.
    const QStringList known = DBIO::columns(table);
    QStringList list;
    list.reserve(columns.size());
    for (const QString &c : columns)
        list << (known.contains(c.toLower()) ? c : QStringLiteral("null"));
    return list.join(QStringLiteral(", "));
}

QVector<StationVariable> ViewStore::stationVariables(const QString &siteName)
{
    QVector<StationVariable> list;
    const Records rows = DBIO::GetRecords(QStringLiteral("select b.id, b.name, b.dataindex from sitevariables a, "
                                                         "variable b where a.variableid=b.id and a.sitename=? "
                                                         "order by b.idx"),
                                          {siteName});
    for (const Row &row : rows)
        list.append({row[0].toString(), row[1].toString(), row[2].toInt()});
    return list;
}

QString ViewStore::firstPositionVariable()
{
    return DBIO::GetValue(QStringLiteral("select id from variable where dataindex=1")).toString();
}

RowCursor ViewStore::realTimeRows(const QString &sid, Page page, const QDateTime &anchor, const QStringList &columns,
                                  int count)
{
    QString sql = QStringLiteral("select datatime");
    if (!columns.isEmpty())
        sql += QStringLiteral(", ") + selectList(QStringLiteral("rtdatanew"), columns);
    sql += QStringLiteral(" from rtdatanew where sid=?");
    QVariantList params{sid};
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
    return RowCursor(sql + DBIO::dialect().limit(count), params);
}

RowCursor ViewStore::historyRows(const QString &sid, int dataType, const TimeRange &span, const QStringList &columns)
{
    QString sql = QStringLiteral("select datatime");
    if (!columns.isEmpty())
        sql += QStringLiteral(", ") + selectList(QStringLiteral("historydatanew"), columns);
    sql += QStringLiteral(" from historydatanew where sid=? and datatype=? and datatime>=? and datatime<? "
                          "order by datatime desc");
    return RowCursor(sql, {sid, dataType, span.from, span.to});
}

QHash<QDate, QVariant> ViewStore::dayRuntimes(const QString &sid, const TimeRange &span)
{
    QHash<QDate, QVariant> days;
    const Records rows = DBIO::GetRecords(
        QStringLiteral("select datatime, device_rt from runtime where mn=? and datatime>=? and datatime<? "
                       "order by datatime"),
        {sid, span.from, span.to});
    for (const Row &row : rows) {
        const QDate day = DBIO::toDateTime(row[0]).date();
        if (day.isValid() && !days.contains(day))
            days.insert(day, row[1]);
    }
    return days;
}

RowCursor ViewStore::alarmRows(const QString &sid, const TimeRange &span)
{
    return RowCursor(QStringLiteral("select a.alarmtime, b.name, a.param_ala, a.alarm_type, b.lowlimit, b.highlimit, "
                                    "a.flag, a.phonenumber, a.smstime from alarm a, variable b "
                                    "where a.param_name=b.id and a.mn=? and a.alarmtime>=? and a.alarmtime<? "
                                    "order by a.alarmtime desc"),
                     {sid, span.from, span.to});
}
