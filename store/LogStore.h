#pragma once
// The centre log (centerlog) and the user accounts as the core reads them at sign-in.
// Threading: the thread of the shared connection.
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>

namespace LogStore
{
// One centerlog row. Throws DbError.
void writeCenterLogRow(const QDateTime &time, int category, const QString &text, const QString &userName);
} // namespace LogStore

struct UserAccount {
    QString userName, password, description; // password as stored (enciphered)
    int userLevel = 0;
    QVariant expireDate; // as stored; NULL or unreadable: no limit
    bool closed = false;
};

namespace UserStore
{
// The account of this name; none when there is none (or the read failed).
std::optional<UserAccount> account(const QString &userName);
} // namespace UserStore
