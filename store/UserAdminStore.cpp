/*
 * Runs the user-administration statements through DBIO. Each function sends one parameterised
 * statement, except deleteUser, which sends two inside a transaction, and turns the result rows
 * into name lists or site pairs. The helpers below read columns by position, so each select must
 * keep its column order. deleteUser throws DbError itself when its transaction cannot begin or
 * commit.
 */
#include "UserAdminStore.h"

#include "DBIO.h"

#include <QSqlError>

namespace
{
// Takes column 0 of each row in the order given; no rows give an empty list.
QStringList names(const Records &rows)
{
    QStringList list;
    for (const Row &r : rows)
        list << r[0].toString();
    return list;
}

// Column 0 is the site name and column 1 the sid, the order in which unassignedSites and
// assignedSites select them.
QVector<AssignableSite> sites(const Records &rows)
{
    QVector<AssignableSite> list;
    for (const Row &r : rows)
        list.append({r[0].toString(), r[1].toString()});
    return list;
}

// A valid date binds as itself. An invalid (null) date binds as a null QVariant of string type, so
// the expiry column gets NULL.
QVariant expiry(const QDate &date)
{
    return date.isValid() ? QVariant(date) : QVariant(QMetaType(QMetaType::QString));
}
} // namespace

QStringList UserAdminStore::userNames()
{
    return names(DBIO::GetRecords(QStringLiteral("select userName from users order by userName")));
}

QStringList UserAdminStore::assignableUserNames(const QString &administrator)
{
    return names(DBIO::GetRecords(QStringLiteral("select userName from users where userName<>? order by userName"),
                                  {administrator}));
}

void UserAdminStore::insertUser(const UserFields &u)
{
    // The closed flag is stored as 1 or 0. The values are bound in the order of the column list.
    DBIO::ExecuteSQL(QStringLiteral("insert into users (userName, password, description, userlevel, expiredate, "
                                    "isclosed) values (?,?,?,?,?,?)"),
                     {u.userName, u.password, u.description, u.userLevel, expiry(u.expireDate), u.closed ? 1 : 0});
}

void UserAdminStore::updateUser(const UserFields &u)
{
    // The user name only selects the row and is never changed. It is bound last to match the where
    // clause.
    DBIO::ExecuteSQL(QStringLiteral("update users set password=?, description=?, userlevel=?, expiredate=?, "
                                    "isclosed=? where userName=?"),
                     {u.password, u.description, u.userLevel, expiry(u.expireDate), u.closed ? 1 : 0, u.userName});
}

void UserAdminStore::deleteUser(const QString &userName)
{
    // The usersite rows of the account are deleted before the account row, both inside this
    // transaction.
    DbTransaction tx;
    // A transaction that did not start is reported with the shared connection's last error, and
    // neither delete runs.
    if (!tx.active())
        throw DbError(DBIO::shared().lastError().text(), DBIO::shared().lastError().nativeErrorCode());
    DBIO::ExecuteSQL(QStringLiteral("delete from usersite where username=?"), {userName});
    DBIO::ExecuteSQL(QStringLiteral("delete from users where userName=?"), {userName});
    // A failed commit is reported the same way, after both deletes have run.
    if (!tx.commit())
        throw DbError(DBIO::shared().lastError().text(), DBIO::shared().lastError().nativeErrorCode());
}

QVector<AssignableSite> UserAdminStore::unassignedSites(const QString &userName)
{
    // The subquery holds every sid already assigned to the user, so each site appears in exactly
    // one of the two lists. site.idx gives display order.
    return sites(DBIO::GetRecords(QStringLiteral("select a.siteName, a.sid from site a where a.sid not in "
                                                 "(select b.sId from usersite b where b.username=?) order by a.idx"),
                                  {userName}));
}

QVector<AssignableSite> UserAdminStore::assignedSites(const QString &userName)
{
    // The join keeps only the sites that have a usersite row for this user, in site.idx order.
    return sites(DBIO::GetRecords(QStringLiteral("select a.siteName, a.sid from site a, usersite b where a.sid=b.sId "
                                                 "and b.username=? order by a.idx"),
                                  {userName}));
}

void UserAdminStore::assignSite(const QString &userName, const QString &sid)
{
    DBIO::ExecuteSQL(QStringLiteral("insert into usersite (username, sId) values (?,?)"), {userName, sid});
}

void UserAdminStore::unassignSite(const QString &userName, const QString &sid)
{
    DBIO::ExecuteSQL(QStringLiteral("delete from usersite where username=? and sId=?"), {userName, sid});
}
