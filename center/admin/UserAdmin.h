#pragma once
// What the user window (frmManageUser) and the assignment window (frmUserSite) do, without
// widgets: the account checks in their order with their messages, the statements, the
// centre-log entries, and the lists of assignable accounts and stations.
// Threading: user-interface thread (shared connection, status pane).
#include "UserAdminStore.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>

// The user window's fields as typed (the password as typed, not enciphered).
struct UserForm {
    QString userName, password, confirmation, description;
    QString level; // "普通用户" or "管理员"
    QDate expireDate;
    bool closed = false;
};

namespace UserAdmin
{
// The two levels in the order the list shows them.
const QStringList &levels();

struct Chosen {
    bool found = false;
    QString message; // "没有此用户！"
    UserForm form;
};
// An account chosen in "选择用户：": its password deciphered into both boxes, no expiry shown
// as `today`.
Chosen choose(const QString &userName, const QDate &today);

struct Saved {
    bool saved = false;
    QString message; // the check's message or the success message (a message box)
};
// " 保存": for a new account (addingNewUser) `listed` holds the names of "选择用户：".
Saved save(const UserForm &form, bool addingNewUser, const QStringList &listed);

using Question = std::function<bool(const QString &text)>;
struct Deleted {
    bool deleted = false;
    QString message; // empty: nothing to show
};
// " 删除": not the signed-in user's own account; asked first.
Deleted remove(const QString &userName, const QString &currentUserName, const Question &ask);
} // namespace UserAdmin

namespace UserSiteAdmin
{
// The accounts of "用户名:": all but "管理员", who sees every station anyway.
QStringList userNames();
QVector<AssignableSite> available(const QString &userName);
QVector<AssignableSite> chosen(const QString &userName);
// ">" / ">>" with the site codes of the checked (or all) entries of "可选站点"; "<" / "<<" the
// same for "已选中站点". A failed statement is not reported.
void add(const QString &userName, const QStringList &sids);
void remove(const QString &userName, const QStringList &sids);
} // namespace UserSiteAdmin
