/*
 * Reads the station list, the link properties and the link state from the site tables, and writes
 * the connected flag and the last data time. loadSites reads columns by their place in one shared
 * column list; readSites tells an empty list from a failed read through a count. Single flag
 * writes swallow DbError, while the batched write goes through a libpq pipeline when the shared
 * connection is PostgreSQL and through a savepoint otherwise.
 */
#include "SiteStore.h"

#include "DBIO.h"
#include "PgPipeline.h"

#include <QStringList>

namespace
{
// The columns the site list reads, in the order loadSites takes them.
const QStringList kSiteColumns{QStringLiteral("siteName"),      QStringLiteral("city"),
                               QStringLiteral("province"),      QStringLiteral("sid"),
                               QStringLiteral("cid"),           QStringLiteral("phone"),
                               QStringLiteral("duanmian"),      QStringLiteral("liuyu"),
                               QStringLiteral("river"),         QStringLiteral("tuoguan"),
                               QStringLiteral("location"),      QStringLiteral("func"),
                               QStringLiteral("description"),   QStringLiteral("lastdatatime"),
                               QStringLiteral("lastalarmtime"), QStringLiteral("lastfailuretime"),
                               QStringLiteral("username"),      QStringLiteral("password"),
                               QStringLiteral("computerName"),  QStringLiteral("mobileNumber"),
                               QStringLiteral("connectMethod"), QStringLiteral("isconnected")};

// With prefix "a." the list reads "a.siteName, a.city, ..." for the join with usersite.
QString siteColumns(const QString &prefix)
{
    QStringList names;
    for (const QString &c : kSiteColumns)
        names << prefix + c;
    return names.join(QStringLiteral(", "));
}

QString text(const QVariant &v)
{
    if (v.isNull())
        return QString();
    // A date-time comes out as "2024-03-05 14:00:00"; a NULL comes out as an empty string.
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return v.toString();
}

// Only DbError is caught; any other exception passes through.
void ignoringErrors(const QString &sql, const QVariantList &params)
{
    try {
        DBIO::ExecuteSQL(sql, params);
    } catch (const DbError &) {
        // The in-memory state is what counts for the links; the next bind writes it again.
    }
}
} // namespace

QVector<SiteRow> SiteStore::loadSites(const QString &assignedTo)
{
    const Records rows =
        assignedTo.isEmpty()
            ? DBIO::GetRecords(QStringLiteral("select ") + siteColumns({}) + QStringLiteral(" from site order by idx"))
            : DBIO::GetRecords(QStringLiteral("select ") + siteColumns(QStringLiteral("a.")) +
                                   QStringLiteral(" from site a, usersite b where a.sid=b.sid and b.username=? "
                                                  "order by a.idx"),
                               {assignedTo});
    QVector<SiteRow> sites;
    sites.reserve(rows.size());
    for (const Row &row : rows) {
        // Rows shorter than the 22 columns are skipped rather than read out of range.
        if (row.size() < kSiteColumns.size())
            continue;
        SiteRow s;
        int c = 0;
        for (QString *field : {&s.siteName, &s.city, &s.province, &s.sid})
            *field = text(row[c++]);
        // Positions: four text columns, then cid, fifteen text columns, connectMethod and
        // isconnected, 22 in all.
        s.cid = row[c++].toInt();
        for (QString *field : {&s.phone, &s.duanmian, &s.liuyu, &s.river, &s.tuoguan, &s.location, &s.func,
                               &s.description, &s.lastdatatime, &s.lastalarmtime, &s.lastfailuretime, &s.username,
                               &s.password, &s.computerName, &s.mobileNumber})
            *field = text(row[c++]);
        s.connectMethod = row[c++].toInt();
        // Any nonzero isconnected counts as connected.
        s.isConnected = row[c++].toInt() != 0;
        sites.append(std::move(s));
    }
    return sites;
}

std::optional<QVector<SiteRow>> SiteStore::readSites(const QString &assignedTo)
{
    QVector<SiteRow> sites = loadSites(assignedTo);
    if (!sites.isEmpty())
        return sites;
    // Nothing read: a count that reads as a number says the list is really empty.
    const QVariant count =
        assignedTo.isEmpty()
            ? DBIO::GetValue(QStringLiteral("select count(*) from site"))
            : DBIO::GetValue(QStringLiteral("select count(*) from site a, usersite b where a.sid=b.sid and "
                                            "b.username=?"),
                             {assignedTo});
    bool ok = false;
    if (count.toString().toInt(&ok) == 0 && ok)
        return sites;
    return std::nullopt;
}

QHash<QPair<QString, QString>, QString> SiteStore::linkProperties()
{
    QHash<QPair<QString, QString>, QString> values;
    const Records rows = DBIO::GetRecords(
        QStringLiteral("select sitename, propertyName, propertyValue from siteProperty where lower(propertyName) in "
                       "('pstnip','gprsip','lanip','resendtime','overtime','stopwait')"));
    for (const Row &row : rows) {
        // The key pairs the site name with the lower-cased property name, so "PstnIP" and "pstnip"
        // of one site fall together and the first row returned wins.
        const QPair<QString, QString> key(row.value(0).toString(), row.value(1).toString().toLower());
        if (!values.contains(key))
            values.insert(key, row.value(2).toString());
    }
    return values;
}

void SiteStore::markConnected(const QString &sid, const QDateTime &lastData)
{
    ignoringErrors(QStringLiteral("update site set isconnected=1,lastdatatime=? where sid=?"), {lastData, sid});
}

void SiteStore::markConnectedAll(const QList<QPair<QString, QDateTime>> &seen)
{
    // An empty list sends nothing.
    if (seen.isEmpty())
        return;
    const QString sql = QStringLiteral("update site set isconnected=1,lastdatatime=? where sid=?");
    if (pg_conn *conn = DBIO::pgHandle(DBIO::shared())) {
        // One round trip for all of them; an update refused costs only itself.
        std::vector<PgPipeline::Statement> statements;
        statements.reserve(size_t(seen.size()));
        const QByteArray numbered = PgPipeline::numbered(sql);
        for (const auto &[sid, lastData] : seen)
            statements.push_back(
                {numbered, {DBIO::bindable(lastData).toString().toUtf8(), sid.toUtf8()}, [](int, const QString *) {}});
        PgPipeline::run(conn, statements);
        return;
    }
    // Without libpq, the updates run under a savepoint: kept when all succeed, discarded on the
    // first DbError, which is rethrown only when DBIO::isFault says so.
    DbSavepoint scope;
    try {
        for (const auto &[sid, lastData] : seen)
            DBIO::ExecuteSQL(sql, {lastData, sid});
        scope.keep();
    } catch (const DbError &e) {
        scope.discard();
        if (DBIO::isFault(e))
            throw;
    }
}

void SiteStore::markAllDisconnected()
{
    // Unlike markDisconnected, an error here is not caught and reaches the caller; the where
    // clause writes only the rows that change.
    DBIO::ExecuteSQL(QStringLiteral("update site set isconnected=0 where isconnected<>0"));
}

void SiteStore::markDisconnected(const QString &sid)
{
    ignoringErrors(QStringLiteral("update site set isconnected=0 where sid=?"), {sid});
}

QHash<QString, SiteStore::LinkState> SiteStore::linkStates()
{
    QHash<QString, LinkState> states;
    // Rows that share a sid keep the first one returned.
    for (const Row &row : DBIO::GetRecords(QStringLiteral("select sid, lastdatatime, isconnected from site"))) {
        const QString sid = row.value(0).toString();
        if (!states.contains(sid)) // the first of equal sids, as the site list finds it
            states.insert(sid, {DBIO::toDateTime(row.value(1)), row.value(2).toInt() != 0});
    }
    return states;
}
