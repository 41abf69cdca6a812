#pragma once
// The statements of user administration: the accounts and the stations assigned to them.
// Threading: the thread of the shared connection.
#include <QDate>
#include <QString>
#include <QStringList>
#include <QVector>

// An account as the user window writes it; the password in its stored (enciphered) form.
struct UserFields {
    QString userName, password, description;
    int userLevel = 0;
    QDate expireDate;
    bool closed = false;
};

// A station as the assignment lists show it.
struct AssignableSite {
    QString siteName, sid;
};

namespace UserAdminStore
{
// Every account name, in name order.
QStringList userNames();
// Every account name but that of the administrator who sees all stations.
QStringList assignableUserNames(const QString &administrator);
// Throw DbError.
void insertUser(const UserFields &user);
void updateUser(const UserFields &user);
// The account and its station assignments, in one transaction. Throws DbError.
void deleteUser(const QString &userName);

// Stations not assigned to the account, and those assigned, in display order.
QVector<AssignableSite> unassignedSites(const QString &userName);
QVector<AssignableSite> assignedSites(const QString &userName);
// Throw DbError.
void assignSite(const QString &userName, const QString &sid);
void unassignSite(const QString &userName, const QString &sid);
} // namespace UserAdminStore
