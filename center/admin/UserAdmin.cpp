/*
 * Handles account editing, deletion and station assignment on behalf of the user windows.
 * Passwords are shown deciphered and stored enciphered with clsRC4 and DbConfig::passwordKey().
 * save() runs its checks in a fixed order and returns the first failing message. Failed statements
 * in save(), remove() and the assignment calls are swallowed, and a success result and centre-log
 * entry follow anyway.
 */
#include "UserAdmin.h"

#include "DBIO.h"
#include "DbConfig.h"
#include "LogStore.h"
#include "Session.h"
#include "StatusLog.h"
#include "clsRC4.h"

const QStringList &UserAdmin::levels()
{
    static const QStringList list{QStringLiteral("普通用户"), QStringLiteral("管理员")};
    return list;
}

UserAdmin::Chosen UserAdmin::choose(const QString &userName, const QDate &today)
{
    Chosen c;
    const std::optional<UserAccount> account = UserStore::account(userName);
    if (!account) {
        c.message = QStringLiteral("没有此用户！");
        return c;
    }
    c.found = true;
    c.form.userName = account->userName;
    c.form.password = clsRC4::DecryptString(account->password, DbConfig::passwordKey());
    c.form.confirmation = c.form.password;
    c.form.description = account->description;
    // Only level 1 maps to "管理员"; every other stored value shows as "普通用户".
    c.form.level = account->userLevel == 1 ? levels()[1] : levels()[0];
    const QDateTime expires = DBIO::toDateTime(account->expireDate);
    // An expiry that does not convert to a valid date is shown as `today`.
    c.form.expireDate = expires.isValid() ? expires.date() : today;
    c.form.closed = account->closed;
    return c;
}

UserAdmin::Saved UserAdmin::save(const UserForm &form, bool addingNewUser, const QStringList &listed)
{
    Saved s;
    const QString name = form.userName.trimmed();
    // The empty and duplicate name checks apply only to new accounts, and `listed` is compared
    // against the trimmed name.
    if (addingNewUser) {
        if (name.isEmpty()) {
            s.message = QStringLiteral("用户名不能为空！");
            return s;
        }
        if (listed.contains(name)) {
            s.message = QStringLiteral("用户名重复！");
            return s;
        }
    }
    // The length is counted after trimming: " ab " fails with length 2. The stored password is
    // still the untrimmed text.
    if (form.password.trimmed().size() < 4) {
        s.message = QStringLiteral("密码长度至少为4位！");
        return s;
    }
    // The confirmation is compared untrimmed, character for character.
    if (form.confirmation != form.password) {
        s.message = QStringLiteral("密码不一致！");
        return s;
    }
    // A character the password cipher cannot hold would be stored as "?" and the typed
    // password refused at login: nothing is stored.
    if (!clsRC4::canStore(form.password)) {
        s.message = clsRC4::refusalText();
        return s;
    }
    UserFields u;
    // A new name is stored as the login finds it (trimmed); an existing one as it is stored.
    u.userName = addingNewUser ? name : form.userName;
    u.password = clsRC4::EncryptString(form.password, DbConfig::passwordKey());
    u.description = form.description;
    // The level is matched by its displayed text, so anything other than "管理员" is stored as 0.
    u.userLevel = form.level == levels()[1] ? 1 : 0;
    u.expireDate = form.expireDate;
    u.closed = form.closed;
    // A failed statement is not reported by this window.
    try {
        if (addingNewUser)
            UserAdminStore::insertUser(u);
        else
            UserAdminStore::updateUser(u);
    } catch (const DbError &) {
    }
    s.saved = true;
    if (addingNewUser) {
        s.message = QStringLiteral("添加用户成功！");
        WriteCenterLogQuietly(4, QStringLiteral("添加新用户") + u.userName + QStringLiteral("成功!"));
    } else {
        s.message = QStringLiteral("修改用户成功！");
        WriteCenterLogQuietly(4, QStringLiteral("修改用户") + u.userName + QStringLiteral("信息成功!"));
    }
    return s;
}

UserAdmin::Deleted UserAdmin::remove(const QString &userName, const QString &currentUserName, const Question &ask)
{
    Deleted d;
    // An empty name returns with no message and asks nothing.
    if (userName.isEmpty())
        return d;
    // The name is compared exactly, with no trimming or case folding.
    if (userName == currentUserName) {
        d.message = QStringLiteral("不能删除当前登陆用户！");
        return d;
    }
    if (!ask(QStringLiteral("真的要删除此用户吗？")))
        return d;
    try {
        UserAdminStore::deleteUser(userName);
    } catch (const DbError &) {
    }
    WriteCenterLogQuietly(4, QStringLiteral("删除用户") + userName + QStringLiteral("成功"));
    d.deleted = true;
    d.message = QStringLiteral("删除用户成功！");
    return d;
}

QStringList UserSiteAdmin::userNames()
{
    // The administrator account is excluded from the list.
    return UserAdminStore::assignableUserNames(Session::AdministratorName);
}

QVector<AssignableSite> UserSiteAdmin::available(const QString &userName)
{
    // With no user chosen, an empty list is returned and no query runs.
    return userName.isEmpty() ? QVector<AssignableSite>() : UserAdminStore::unassignedSites(userName);
}

QVector<AssignableSite> UserSiteAdmin::chosen(const QString &userName)
{
    return userName.isEmpty() ? QVector<AssignableSite>() : UserAdminStore::assignedSites(userName);
}

void UserSiteAdmin::add(const QString &userName, const QStringList &sids)
{
    // With no user chosen, nothing is assigned.
    if (userName.isEmpty())
        return;
    for (const QString &sid : sids) {
        try {
            UserAdminStore::assignSite(userName, sid);
        } catch (const DbError &) {
        }
    }
}

void UserSiteAdmin::remove(const QString &userName, const QStringList &sids)
{
    for (const QString &sid : sids) {
        try {
            UserAdminStore::unassignSite(userName, sid);
        } catch (const DbError &) {
        }
    }
}
