/*
 * Writes centre-log rows, where a failure throws DbError, and reads user accounts by name, where a
 * failed read looks the same as an unknown name.
 */
#include "LogStore.h"

#include "DBIO.h"

void LogStore::writeCenterLogRow(const QDateTime &time, int category, const QString &text, const QString &userName)
{
    DBIO::ExecuteSQL(QStringLiteral("insert into centerlog (logtime, category, content,username) values(?,?,?,?)"),
                     {time, category, text, userName});
}

std::optional<UserAccount> UserStore::account(const QString &userName)
{
    const Records rows = DBIO::GetRecords(
        QStringLiteral(
            "select userName, password,description,userlevel,expiredate,isclosed from users where username=?"),
        {userName});
    if (rows.isEmpty())
        return std::nullopt;
    const Row &row = rows.first();
    // Any non-zero isclosed means the account is closed. The expiry date is kept as the raw stored
    // value.
    return UserAccount{row[0].toString(),  row[1].toString(), row[2].toString(), row[3].toInt(), row[4],
                       row[5].toInt() != 0};
}
