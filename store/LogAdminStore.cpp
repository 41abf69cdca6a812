/*
 * Reads the centre log for a time range and deletes rows older than a time. Since an empty
 * GetRecords result can mean either no rows or a failed read, rows asks for a count to tell the
 * two apart.
 */
#include "LogAdminStore.h"

#include "DBIO.h"

std::optional<QVector<CenterLogRow>> LogAdminStore::rows(const QDateTime &from, const QDateTime &to)
{
    const QString sql = QStringLiteral("select logtime, category, content, username from centerlog where logtime>=? "
                                       "and logtime<? order by logtime");
    const Records records = DBIO::GetRecords(sql, {from, to});
    QVector<CenterLogRow> list;
    if (records.isEmpty()) {
        // Nothing read: a count that reads as a number says there is really nothing.
        bool ok = false;
        // On failure GetValue gives an invalid value whose text does not convert, so ok stays
        // false. A successful count such as "0" converts and yields an empty list.
        DBIO::GetValue(QStringLiteral("select count(*) from centerlog where logtime>=? and logtime<?"), {from, to})
            .toString()
            .toInt(&ok);
        if (!ok)
            return std::nullopt;
        return list;
    }
    list.reserve(records.size());
    for (const Row &r : records)
        list.append({DBIO::toDateTime(r[0]), r[1].toInt(), r[2].toString(), r[3].toString()});
    return list;
}

int LogAdminStore::deleteBefore(const QDateTime &before)
{
    return DBIO::ExecuteSQL(QStringLiteral("delete from centerlog where logtime<?"), {before});
}
