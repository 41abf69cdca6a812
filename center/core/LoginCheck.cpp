/*
 * Turns what the login dialog read into a LoginOutcome through checks in a fixed order: empty
 * name, unknown user, wrong password, closed account, expired account. The first check that fails
 * sets the message, the box title and the focus. apply then signs a good outcome in through the
 * Session and, when the file exists, the config file.
 */
#include "LoginCheck.h"

#include "DBIO.h"
#include "DbConfig.h"
#include "LogStore.h"
#include "Session.h"
#include "clsRC4.h"

namespace
{
LoginOutcome refused(const QString &message, const QString &title, LoginOutcome::Focus focus)
{
    LoginOutcome r;
    r.message = message;
    r.title = title;
    r.focus = focus;
    return r;
}
} // namespace

LoginOutcome LoginCheck::check(const QString &typedName, const QString &password, const QDate &today)
{
    using Focus = LoginOutcome::Focus;
    const QString name = typedName.trimmed();
    if (name.isEmpty())
        return refused(QStringLiteral("用户名不能为空！"), {}, Focus::Name);

    const std::optional<UserAccount> account = UserStore::account(name);
    if (!account)
        return refused(QStringLiteral("没有此用户！"), {}, Focus::Name);

    const QString &stored = account->password;
    // The password is checked before the closed flag, so a wrong password on a closed account gets
    // the password message.
    if (clsRC4::DecryptString(stored, DbConfig::passwordKey()) != password)
        return refused(QStringLiteral("无效的密码，请重试!"), QStringLiteral("登录"), Focus::Password);

    if (account->closed)
        return refused(QStringLiteral("该用户已被禁止登陆，请联系系统管理员！"), QStringLiteral("登陆"), Focus::Name);

    // An unreadable date counts as no limit, like an empty one.
    const QDateTime expires = DBIO::toDateTime(account->expireDate);
    // daysTo is 1 or more only after the expiry day: an account expiring on the 10th still signs
    // in on the 10th and is refused from the 11th.
    if (expires.isValid() && expires.date().daysTo(today) >= 1)
        return refused(QStringLiteral("该用户使用授权已经过期，请联系系统管理员！"), QStringLiteral("登陆"),
                       Focus::None);

    LoginOutcome ok;
    ok.ok = true;
    ok.userName = account->userName;
    ok.userLevel = account->userLevel;
    return ok;
}

void LoginCheck::apply(const LoginOutcome &outcome)
{
    if (!outcome.ok)
        return;
    Session &s = Session::current();
    s.CurrentUserName = outcome.userName;
    if (DbConfig::exists())
        DbConfig::write(QStringLiteral("UserName"), outcome.userName);
    s.CurrentUserLevel = outcome.userLevel;
    s.FirstLogin = false;
}
