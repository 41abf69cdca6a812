/*
 * Runs the statements of station and variable administration through DBIO, writing and reading
 * site rows in the column order of one shared list. The rename and the deletion run every table's
 * statement inside one DbTransaction and throw DbError when it cannot begin or commit. Variable
 * reads share one select list and one converter that reads its columns by position.
 */
#include "SiteAdminStore.h"

#include "DBIO.h"

#include <QSqlError>

namespace
{
// The window's columns, in the order SiteFields lists them.
const char *const kFieldColumns =
    "siteName, sid, province, liuyu, location, city, river, tuoguan, description, password";

// The values have to stay in the order of kFieldColumns, so each placeholder in insertSite gets
// its own column.
QVariantList values(const SiteFields &f)
{
    return {f.siteName, f.sid, f.province, f.liuyu, f.location, f.city, f.river, f.tuoguan, f.description, f.password};
}

// The tables that keep rows under a station's name, in the order the rename moves them.
const char *const kTablesByName[] = {"site",           "sitelog",    "siteVariables", "historyData",
                                     "historyDatatmp", "publicData", "modifyLog",     "siteProperty"};

// variables() reads these by position: index 6 is decimaldigit, 7 dataindex, 8 idx.
const char *const kVariableColumns = "a.id, a.name, a.type, a.Unit, a.HighLimit, a.lowlimit, a.decimaldigit, "
                                     "a.dataindex, a.idx";

// A NULL decimaldigit becomes 2, the same as VariableRow's default; other columns convert through
// QVariant as they are.
QVector<VariableRow> variables(const Records &rows)
{
    QVector<VariableRow> list;
    list.reserve(rows.size());
    for (const Row &r : rows)
        list.append({r[0].toString(), r[1].toString(), r[2].toInt(), r[3].toString(), r[4].toDouble(), r[5].toDouble(),
                     r[6].isNull() ? 2 : r[6].toInt(), r[7].toInt(), r[8].toInt()});
    return list;
}
} // namespace

std::optional<SiteFields> SiteAdminStore::site(const QString &siteName)
{
    // When several rows carry the name, only the first one returned is used.
    const Records rows = DBIO::GetRecords(
        QStringLiteral("select %1 from site where siteName=?").arg(QLatin1String(kFieldColumns)), {siteName});
    if (rows.isEmpty())
        return std::nullopt;
    const Row &r = rows.first();
    SiteFields f;
    int c = 0;
    for (QString *field : {&f.siteName, &f.sid, &f.province, &f.liuyu, &f.location, &f.city, &f.river, &f.tuoguan,
                           &f.description, &f.password})
        *field = r[c++].toString();
    return f;
}

bool SiteAdminStore::siteExists(const QString &siteName)
{
    return !DBIO::GetRecords(QStringLiteral("select siteName from site where siteName=?"), {siteName}).isEmpty();
}

void SiteAdminStore::insertSite(const SiteFields &fields)
{
    // Last in display order, so a new station stays where the tree first shows it.
    const int idx = DBIO::GetValue(QStringLiteral("select coalesce(max(idx),0) from site")).toInt() + 1;
    QVariantList params = values(fields);
    params << idx;
    // Eleven parameters: the ten window columns, then idx; the six empty strings and the two zeros
    // are literals in the statement.
    DBIO::ExecuteSQL(QStringLiteral("insert into site (%1, phone, username, duanmian, computerName, mobileNumber, "
                                    "ipaddress, connectMethod, idx, isconnected) "
                                    "values (?,?,?,?,?,?,?,?,?,?,'','','','','','',0,?,0)")
                         .arg(QLatin1String(kFieldColumns)),
                     params);
}

void SiteAdminStore::updateSite(const QString &siteName, const SiteFields &fields)
{
    // siteName itself is not written here; only renameSite changes it.
    DBIO::ExecuteSQL(QStringLiteral("update site set password=?, sid=?, province=?, liuyu=?, location=?, city=?, "
                                    "river=?, tuoguan=?, description=? where siteName=?"),
                     {fields.password, fields.sid, fields.province, fields.liuyu, fields.location, fields.city,
                      fields.river, fields.tuoguan, fields.description, siteName});
}

void SiteAdminStore::renameSite(const QString &oldName, const QString &newName)
{
    // Every table's update runs inside this transaction; a failing ExecuteSQL leaves by its
    // exception before commit().
    DbTransaction tx;
    if (!tx.active())
        throw DbError(DBIO::shared().lastError().text(), DBIO::shared().lastError().nativeErrorCode());
    for (const char *table : kTablesByName)
        DBIO::ExecuteSQL(QStringLiteral("update %1 set siteName=? where siteName=?").arg(QLatin1String(table)),
                         {newName, oldName});
    if (!tx.commit())
        throw DbError(DBIO::shared().lastError().text(), DBIO::shared().lastError().nativeErrorCode());
}

void SiteAdminStore::deleteSite(const QString &siteName, const QString &sid)
{
    DbTransaction tx;
    if (!tx.active())
        throw DbError(DBIO::shared().lastError().text(), DBIO::shared().lastError().nativeErrorCode());
    // The rows kept under the name and the user assignments go first and the site row last, all in
    // the one transaction.
    for (const char *table :
         {"modifyLog", "publicdata", "historydatatmp", "historydata", "sitelog", "siteproperty", "sitevariables"})
        DBIO::ExecuteSQL(QStringLiteral("delete from %1 where siteName=?").arg(QLatin1String(table)), {siteName});
    DBIO::ExecuteSQL(QStringLiteral("delete from usersite where sId=?"), {sid});
    DBIO::ExecuteSQL(QStringLiteral("delete from site where siteName=?"), {siteName});
    if (!tx.commit())
        throw DbError(DBIO::shared().lastError().text(), DBIO::shared().lastError().nativeErrorCode());
}

QVector<QPair<QString, QString>> VariableStore::variableList()
{
    QVector<QPair<QString, QString>> list;
    for (const Row &r : DBIO::GetRecords(QStringLiteral("select id, name from variable order by idx")))
        list.append({r[0].toString(), r[1].toString()});
    return list;
}

std::optional<VariableRow> VariableStore::variable(const QString &id)
{
    const QVector<VariableRow> rows = variables(DBIO::GetRecords(
        QStringLiteral("select %1 from variable a where a.id=?").arg(QLatin1String(kVariableColumns)), {id}));
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

void VariableStore::updateVariable(const VariableRow &row)
{
    // dataindex and idx are left as they are.
    DBIO::ExecuteSQL(QStringLiteral("update variable set name=?, type=?, Unit=?, HighLimit=?, lowlimit=?, "
                                    "decimaldigit=? where id=?"),
                     {row.name, row.type, row.unit, row.highLimit, row.lowLimit, row.decimalDigit, row.id});
}

QVector<VariableRow> VariableStore::unassigned(const QString &siteName)
{
    // The subquery collects the station's assigned ids, and the outer select keeps every variable
    // that is not among them.
    return variables(DBIO::GetRecords(QStringLiteral("select %1 from variable a where a.id not in "
                                                     "(select b.variableId from sitevariables b where b.sitename=?) "
                                                     "order by a.idx")
                                          .arg(QLatin1String(kVariableColumns)),
                                      {siteName}));
}

QVector<VariableRow> VariableStore::assigned(const QString &siteName)
{
    // Type 0 means no type filter, so every assigned variable is returned.
    return GetSiteVariables(siteName, 0);
}

void VariableStore::assign(const QString &siteName, const QString &variableId)
{
    DBIO::ExecuteSQL(QStringLiteral("insert into sitevariables (sitename, variableId) values (?,?)"),
                     {siteName, variableId});
}

void VariableStore::unassign(const QString &siteName, const QString &variableId)
{
    DBIO::ExecuteSQL(QStringLiteral("delete from sitevariables where sitename=? and variableId=?"),
                     {siteName, variableId});
}

// A type of 1 or more is bound as a parameter: 2 keeps only the rows whose type is 2; 0 or less
// adds no filter.
QVector<VariableRow> GetSiteVariables(const QString &siteName, int type)
{
    const QString sql = QStringLiteral("select %1 from variable a, sitevariables b where a.id=b.variableId and "
                                       "b.sitename=?")
                            .arg(QLatin1String(kVariableColumns));
    if (type >= 1)
        return variables(DBIO::GetRecords(sql + QStringLiteral(" and a.type=? order by a.idx"), {siteName, type}));
    return variables(DBIO::GetRecords(sql + QStringLiteral(" order by a.idx"), {siteName}));
}
