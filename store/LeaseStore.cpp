/*
 * Treats the single commlease row for the role "communication" as a lease. Each change is a
 * conditional update whose where clause says who may make it, and the affected-row count of 1 or 0
 * tells whether it happened, so two racing copies cannot both win. Heartbeats come from the
 * dialect's now(), the database's clock. Without the row, which ensureTable creates, take,
 * takeFrom and renew match nothing and return false.
 */
#include "LeaseStore.h"

#include "DBIO.h"

namespace
{
const QString kRole = QStringLiteral("communication");
}

bool LeaseStore::ensureTable(QSqlDatabase db)
{
    const SqlDialect d = DBIO::dialect(db);
    // The heartbeat column's type depends on the backend.
    const QString dt = d.backend() == Backend::SQLite ? QStringLiteral("DATETIME") : QStringLiteral("timestamp");
    try {
        DBIO::ExecuteSQL(QStringLiteral("CREATE TABLE IF NOT EXISTS commlease (role varchar(16) NOT NULL PRIMARY KEY, "
                                        "holder_host varchar(255), holder_pid bigint, holder_user varchar(255), "
                                        "heartbeat ") +
                             dt + QStringLiteral(")"),
                         {}, db);
        // The row is inserted only when missing, so running this on an existing catalog keeps the
        // current holder.
        if (DBIO::GetValue(QStringLiteral("select count(*) from commlease where role=?"), {kRole}, db).toInt() == 0)
            DBIO::ExecuteSQL(QStringLiteral("insert into commlease (role) values (?)"), {kRole}, db);
        return true;
    } catch (const DbError &) {
        // Another copy made the row at the same moment.
        return DBIO::GetValue(QStringLiteral("select count(*) from commlease where role=?"), {kRole}, db).toInt() == 1;
    }
}

bool LeaseStore::take(const LeaseHolder &me, int expirySeconds)
{
    const SqlDialect d = DBIO::dialect();
    // The role is taken when it is free, has no heartbeat, has a heartbeat older than
    // expirySeconds, or is already held by this host and pid. For example, with an expiry of 30
    // and a last heartbeat 45 seconds ago, it is taken. Taking it again as the holder refreshes
    // the heartbeat and user.
    return DBIO::ExecuteSQL(
               QStringLiteral("update commlease set holder_host=?, holder_pid=?, holder_user=?, heartbeat=") + d.now() +
                   QStringLiteral(" where role=? and (holder_host is null or heartbeat is null or "
                                  "heartbeat<") +
                   d.secondsAgo(expirySeconds) + QStringLiteral(" or (holder_host=? and holder_pid=?))"),
               {me.host, me.pid, me.user, kRole, me.host, me.pid}) == 1;
}

bool LeaseStore::takeFrom(const LeaseHolder &me, const LeaseHolder &gone)
{
    // Heartbeat age is ignored. If a third copy has taken the role since, no row matches and the
    // result is false.
    return DBIO::ExecuteSQL(
               QStringLiteral("update commlease set holder_host=?, holder_pid=?, holder_user=?, heartbeat=") +
                   DBIO::dialect().now() + QStringLiteral(" where role=? and holder_host=? and holder_pid=?"),
               {me.host, me.pid, me.user, kRole, gone.host, gone.pid}) == 1;
}

bool LeaseStore::renew(const LeaseHolder &me)
{
    // The lease is matched on host and pid only; the user is not compared.
    return DBIO::ExecuteSQL(QStringLiteral("update commlease set heartbeat=") + DBIO::dialect().now() +
                                QStringLiteral(" where role=? and holder_host=? and holder_pid=?"),
                            {kRole, me.host, me.pid}) == 1;
}

void LeaseStore::release(const LeaseHolder &me)
{
    try {
        DBIO::ExecuteSQL(QStringLiteral("update commlease set holder_host=null, holder_pid=null, holder_user=null, "
                                        "heartbeat=null where role=? and holder_host=? and holder_pid=?"),
                         {kRole, me.host, me.pid});
    } catch (const DbError &) {
        // The lease expires by itself.
    }
}

void LeaseStore::putBack(const std::optional<LeaseHolder> &holder)
{
    // With no holder given, the role is freed whoever holds it.
    if (!holder) {
        DBIO::ExecuteSQL(QStringLiteral("update commlease set holder_host=null, holder_pid=null, holder_user=null, "
                                        "heartbeat=null where role=?"),
                         {kRole});
        return;
    }
    // Overwrites whichever copy holds the row and sets the heartbeat to now.
    DBIO::ExecuteSQL(QStringLiteral("update commlease set holder_host=?, holder_pid=?, holder_user=?, heartbeat=") +
                         DBIO::dialect().now() + QStringLiteral(" where role=?"),
                     {holder->host, holder->pid, holder->user, kRole});
}

std::optional<LeaseHolder> LeaseStore::holder()
{
    const Records rows = DBIO::GetRecords(
        QStringLiteral("select holder_host, holder_pid, holder_user, heartbeat from commlease where role=?"), {kRole});
    // A null or empty holder_host means the role is free. An expired holder is still returned, and
    // a null pid reads as 0.
    if (rows.isEmpty() || rows[0][0].isNull() || rows[0][0].toString().isEmpty())
        return std::nullopt;
    return LeaseHolder{rows[0][0].toString(), rows[0][1].toLongLong(), rows[0][2].toString(),
                       DBIO::toDateTime(rows[0][3])};
}
