#pragma once
// The checks of the login dialog as one function over the users table, and the sign-in that
// follows a good result. No widgets: the dialog shows the message and moves the focus.
// Threading: user-interface thread (uses the shared connection and the Session).
#include <QDate>
#include <QString>

struct LoginOutcome {
    enum class Focus { None, Name, Password };

    bool ok = false;
    QString message;           // to show when !ok
    QString title;             // message box title; empty: the application title
    Focus focus = Focus::None; // where the dialog puts the focus after the message
    QString userName;          // as stored in the table
    int userLevel = 0;
};

namespace LoginCheck
{
// The trimmed name is looked up; the password is compared exactly with the deciphered one.
// `today` decides the expiry (the expiry day itself is allowed).
LoginOutcome check(const QString &typedName, const QString &password, const QDate &today);
// Signs the user of a good outcome in: Session values, FirstLogin cleared, and the name (never
// the password) remembered in dbconfig.sys when that file exists.
void apply(const LoginOutcome &outcome);
} // namespace LoginCheck
