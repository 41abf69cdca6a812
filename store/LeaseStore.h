#pragma once
// The communication role as a lease in the database: one row naming the copy that talks to
// the stations (host, process, user) with a heartbeat it renews every few seconds. Another
// copy takes the role only when it is free or its heartbeat is older than the expiry, both
// measured by the database's clock, so copies on several machines agree.
// Threading: the thread of the shared connection.
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

#include <optional>

struct LeaseHolder {
    QString host;
    qint64 pid = 0;
    QString user;
    QDateTime heartbeat;
};

namespace LeaseStore
{
// Creates the lease table and its row when a catalog of an earlier version lacks them.
bool ensureTable(QSqlDatabase db);
// Takes the role for `me` when it is free, expired, or already held by `me`. Throws DbError.
bool take(const LeaseHolder &me, int expirySeconds);
// Takes the role from `gone` (a holder known to have ended) for `me`, if `gone` still holds it.
// Throws DbError.
bool takeFrom(const LeaseHolder &me, const LeaseHolder &gone);
// Renews the heartbeat of `me`; false when the role is no longer held by `me`. Throws DbError.
bool renew(const LeaseHolder &me);
// Gives the role up when `me` holds it (a clean end); errors are ignored.
void release(const LeaseHolder &me);
// Sets the role to `holder` (free when none) with a fresh heartbeat: after a restore of the
// catalog, whose lease row is that of the backup's time, not of the running copies.
// Throws DbError.
void putBack(const std::optional<LeaseHolder> &holder);
// Who holds the role now (none when it is free or the read failed); an expired holder is
// reported with its last heartbeat.
std::optional<LeaseHolder> holder();
} // namespace LeaseStore
