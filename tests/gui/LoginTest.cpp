/*
 * Tests the sign-in check and dialog once for each database backend, with the clock fixed and one
 * ordinary user seeded. A table of cases drives LoginCheck::check to pin the order of its checks:
 * name, existence, password, closed flag, then expiry. The frmLogin tests capture message boxes
 * with AskRecorder and read back the session and the config file. The LoginFlow tests wire the
 * dialog's success and cancel signals to counters to show which follow-up runs at a first login
 * and at a user switch.
 */
#include "AppInfo.h"
#include "AskRecorder.h"
#include "Clock.h"
#include "DBIO.h"
#include "DbConfig.h"
#include "LoginCheck.h"
#include "LoginFlow.h"
#include "Session.h"
#include "TestDatabase.h"
#include "clsRC4.h"
#include "frmLogin.h"

#include <QFile>
#include <QLineEdit>

#include <QTest>

#include <gtest/gtest.h>

namespace
{
// Fixed instant shared by the clock and every expiry date, so today never depends on when the test
// runs.
const QDateTime kNow(QDate(2024, 3, 5), QTime(10, 0, 0));
const QString kUser = QStringLiteral("张三");
const QString kPassword = QStringLiteral("Pa55word");

class LoginTest : public ::testing::TestWithParam<Backend>
{
protected:
    // Each test gets a new database. The session is reset so FirstLogin and the user fields start
    // at their defaults.
    void SetUp() override
    {
        db = std::make_unique<TestDatabase>(GetParam());
        Clock::setFixed(kNow);
        db->addUser(kUser, kPassword, 0);
        Session::current() = Session{};
    }
    // Undoes the fixed clock and the session before dropping the database, so later tests see
    // neither.
    void TearDown() override
    {
        Clock::setFixed({});
        Session::current() = Session{};
        db.reset();
    }
    // Only the column name is spliced into the SQL; the value and the user name are bound
    // parameters.
    static void setUserField(const QString &column, const QVariant &value)
    {
        DBIO::ExecuteSQL(QStringLiteral("update users set %1=? where username=?").arg(column), {value, kUser});
    }
    std::unique_ptr<TestDatabase> db;
};

// One row of the check table: the typed inputs, the stored closed flag and expiry, and the
// expected outcome.
struct LoginCase {
    const char *label;
    QString name;
    QString password;
    int closed;
    int expiresInDays; // relative to today; 99: no expiry date
    bool ok;
    QString message;
    QString title;
    LoginOutcome::Focus focus;
};

TEST_P(LoginTest, ChecksInOrder)
{
    using F = LoginOutcome::Focus;
    // The case that combines a wrong password with a closed, expired account still expects the
    // password message, which shows the password is checked first. Expiry compares days: expiring
    // today (0) passes, yesterday (-1) fails.
    const LoginCase cases[] = {
        {"empty name", QStringLiteral("   "), kPassword, 0, 99, false, QStringLiteral("用户名不能为空！"), {}, F::Name},
        {"unknown user", QStringLiteral("李四"), kPassword, 0, 99, false, QStringLiteral("没有此用户！"), {}, F::Name},
        {"quote in name is a value",
         QStringLiteral("x' or '1'='1"),
         kPassword,
         0,
         99,
         false,
         QStringLiteral("没有此用户！"),
         {},
         F::Name},
        {"password case", kUser, QStringLiteral("pa55word"), 0, 99, false, QStringLiteral("无效的密码，请重试!"),
         QStringLiteral("登录"), F::Password},
        {"password not trimmed", kUser, kPassword + QLatin1Char(' '), 0, 99, false,
         QStringLiteral("无效的密码，请重试!"), QStringLiteral("登录"), F::Password},
        {"wrong password before closed", kUser, QStringLiteral("nope"), 1, -5, false,
         QStringLiteral("无效的密码，请重试!"), QStringLiteral("登录"), F::Password},
        {"closed", kUser, kPassword, 1, 99, false, QStringLiteral("该用户已被禁止登陆，请联系系统管理员！"),
         QStringLiteral("登陆"), F::Name},
        {"expired yesterday", kUser, kPassword, 0, -1, false,
         QStringLiteral("该用户使用授权已经过期，请联系系统管理员！"), QStringLiteral("登陆"), F::None},
        {"expiry day itself", kUser, kPassword, 0, 0, true, {}, {}, F::None},
        {"expires later", kUser, kPassword, 0, 30, true, {}, {}, F::None},
        {"blanks around the name", QStringLiteral("  张三 "), kPassword, 0, 99, true, {}, {}, F::None},
    };
    // The same user row is rewritten before every case; 99 stores a null QDateTime, meaning no
    // expiry date.
    for (const LoginCase &c : cases) {
        setUserField(QStringLiteral("isclosed"), c.closed);
        setUserField(QStringLiteral("expiredate"),
                     c.expiresInDays == 99 ? QVariant(QMetaType(QMetaType::QDateTime))
                                           : QVariant(QDateTime(kNow.date().addDays(c.expiresInDays), QTime(0, 0))));
        // Today's date is passed in explicitly rather than read from the clock.
        const LoginOutcome r = LoginCheck::check(c.name, c.password, kNow.date());
        EXPECT_EQ(r.ok, c.ok) << c.label;
        EXPECT_EQ(r.message, c.message) << c.label;
        EXPECT_EQ(r.title, c.title) << c.label;
        EXPECT_EQ(r.focus, c.focus) << c.label;
        // The returned name is the stored one, so a name typed with blanks around it still yields
        // kUser.
        if (c.ok) {
            EXPECT_EQ(r.userName, kUser) << c.label;
            EXPECT_EQ(r.userLevel, 0) << c.label;
        }
    }
}

TEST_P(LoginTest, DialogSignsInAndRemembersOnlyTheName)
{
    AskRecorder ask;
    frmLogin dialog;
    EXPECT_EQ(dialog.windowTitle(), AppInfo::title());
    EXPECT_EQ(dialog.txtPassword()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.focusWidget(), dialog.txtUserName()); // the test config remembers no name
    bool succeeded = false;
    QObject::connect(&dialog, &frmLogin::loginSucceeded, [&] { succeeded = true; });

    // Blanks around the name are accepted. The wrong password then gives exactly one message, puts
    // the focus back in the password box with its text selected, and leaves the session in its
    // first-login state.
    dialog.txtUserName()->setText(QStringLiteral(" 张三  "));
    dialog.txtPassword()->setText(QStringLiteral("wrong"));
    dialog.cmdOK_Click();
    ASSERT_EQ(ask.texts, QStringList{QStringLiteral("无效的密码，请重试!")});
    EXPECT_EQ(ask.titles, QStringList{QStringLiteral("登录")});
    EXPECT_EQ(dialog.focusWidget(), dialog.txtPassword());
    EXPECT_EQ(dialog.txtPassword()->selectedText(), QStringLiteral("wrong"));
    EXPECT_FALSE(succeeded);
    EXPECT_TRUE(Session::current().FirstLogin);

    // Enter in the password box runs the check.
    dialog.txtPassword()->setText(kPassword);
    Q_EMIT dialog.txtPassword()->returnPressed();
    // After success the session holds the user and level 0, FirstLogin turns false, and the config
    // records the name.
    EXPECT_TRUE(succeeded);
    EXPECT_EQ(ask.texts.size(), 1);
    EXPECT_EQ(Session::current().CurrentUserName, kUser);
    EXPECT_EQ(Session::current().CurrentUserLevel, 0);
    EXPECT_FALSE(Session::current().FirstLogin);
    EXPECT_EQ(DbConfig::read(QStringLiteral("UserName")), kUser);

    // The raw config file must hold neither the password nor its RC4 form under the config key, so
    // no form of the password is persisted there.
    QFile config(db->configPath());
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(config.readAll());
    EXPECT_FALSE(text.contains(kPassword));
    EXPECT_FALSE(text.contains(clsRC4::EncryptString(kPassword, DbConfig::passwordKey())));

    // The next dialog starts with the remembered name and the focus in the password box.
    frmLogin again;
    EXPECT_EQ(again.txtUserName()->text(), kUser);
    EXPECT_EQ(again.focusWidget(), again.txtPassword());
}

TEST_P(LoginTest, NoConfigFileMeansNoRememberedName)
{
    // The config path is swapped for a file that does not exist; apply must still fill the session
    // without creating that file.
    const QString path = DbConfig::path();
    DbConfig::setPath(db->folder() + QStringLiteral("/missing.sys"));
    const LoginOutcome r = LoginCheck::check(kUser, kPassword, kNow.date());
    ASSERT_TRUE(r.ok);
    LoginCheck::apply(r);
    EXPECT_FALSE(DbConfig::exists());
    EXPECT_EQ(Session::current().CurrentUserName, kUser);
    DbConfig::setPath(path);
}

// Counts calls to the three callbacks a LoginFlow is built from, given in the order reload, show,
// quit.
struct FlowLog {
    int reloads = 0, shows = 0, quits = 0;
    LoginFlow flow()
    {
        return LoginFlow{[this] { ++reloads; }, [this] { ++shows; }, [this] { ++quits; }};
    }
};

// The flow is captured by reference, so it must outlive the dialog's connections.
void wire(frmLogin &dialog, const LoginFlow &flow)
{
    QObject::connect(&dialog, &frmLogin::loginSucceeded, [&flow] { flow.succeeded(); });
    QObject::connect(&dialog, &frmLogin::loginCancelled, [&flow] { flow.cancelled(); });
}

TEST_P(LoginTest, CancelAtFirstLoginEndsTheProgram)
{
    FlowLog log;
    LoginFlow flow = log.flow();
    // begin(true) marks a first login, where cancelling must quit instead of showing a main
    // window.
    flow.begin(true);
    frmLogin dialog;
    wire(dialog, flow);
    // Cancel triggers the quit callback once, and neither show nor reload runs.
    dialog.cmdCancel_Click();
    EXPECT_EQ(log.quits, 1);
    EXPECT_EQ(log.shows + log.reloads, 0);
    // The close box after the button does not cancel a second time.
    dialog.close();
    EXPECT_EQ(log.quits, 1);
}

// Esc acts as " 取消": at the first login it ends the program.
TEST_P(LoginTest, EscapeAtFirstLoginEndsTheProgram)
{
    FlowLog log;
    LoginFlow flow = log.flow();
    flow.begin(true);
    frmLogin dialog;
    wire(dialog, flow);
    dialog.show();
    // Esc must both hide the dialog and reach the same quit path as the cancel button.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(log.quits, 1);
    EXPECT_TRUE(dialog.isHidden());
}

TEST_P(LoginTest, CancelAfterSwitchKeepsThePreviousUser)
{
    db->addUser(QStringLiteral("王五"), QStringLiteral("w5"), 1);
    Session::current().CurrentUserName = kUser;
    Session::current().CurrentUserLevel = 0;
    FlowLog log;
    LoginFlow flow = log.flow();
    // begin(false) marks a user switch. Cancel then shows the existing main window and leaves the
    // session untouched, even with another user's credentials typed in.
    flow.begin(false);
    frmLogin dialog;
    wire(dialog, flow);
    dialog.txtUserName()->setText(QStringLiteral("王五"));
    dialog.txtPassword()->setText(QStringLiteral("w5"));
    dialog.cmdCancel_Click();
    EXPECT_EQ(log.shows, 1);
    EXPECT_EQ(log.quits + log.reloads, 0);
    EXPECT_EQ(Session::current().CurrentUserName, kUser);
    EXPECT_EQ(Session::current().CurrentUserLevel, 0);

    // A successful switch reloads the main window under the new user.
    frmLogin next;
    // The same flow serves a second dialog; OK there triggers a reload, and the session takes the
    // new user's level 1.
    wire(next, flow);
    next.txtUserName()->setText(QStringLiteral("王五"));
    next.txtPassword()->setText(QStringLiteral("w5"));
    next.cmdOK_Click();
    EXPECT_EQ(log.reloads, 1);
    EXPECT_EQ(Session::current().CurrentUserName, QStringLiteral("王五"));
    EXPECT_EQ(Session::current().CurrentUserLevel, 1);
}

// Runs every test once per backend listed by TestDatabase::backends(), named through BackendName.
INSTANTIATE_TEST_SUITE_P(Backends, LoginTest, ::testing::ValuesIn(TestDatabase::backends()), BackendName());
} // namespace
