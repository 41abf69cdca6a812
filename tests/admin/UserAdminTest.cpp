// Accounts and their stations: the account checks in their order, the statements and log
// entries, the window's level list and reset, and the assignment lists.
#include "UserAdmin.h"
#include "AskRecorder.h"
#include "Clock.h"
#include "DBIO.h"
#include "DbConfig.h"
#include "LogStore.h"
#include "Session.h"
#include "TestDatabase.h"
#include "clsRC4.h"
#include "frmManageUser.h"
#include "frmUserSite.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

namespace
{
const QString kAdmin = QStringLiteral("管理员");
const QDate kToday(2024, 3, 5);

// Each test runs once for every backend in TestDatabase::backends(), and SetUp builds a fresh
// TestDatabase for each run.
class UserAdminTest : public ::testing::TestWithParam<Backend>
{
protected:
    // The order matters: the database comes first because the seeding calls write through it, and
    // Session is filled before any admin call reads the signed-in user.
    void SetUp() override
    {
        db = std::make_unique<TestDatabase>(GetParam());
        // With the clock fixed at 09:00 on kToday, every "today" and every expiry the code derives
        // from the clock is exactly kToday, so the date checks can compare for equality.
        Clock::setFixed(QDateTime(kToday, QTime(9, 0, 0)));
        // Session is process-wide, so it is reset to a blank value first; no name or level left
        // from an earlier test can survive.
        Session::current() = Session{};
        Session::current().CurrentUserName = kAdmin;
        // Level 1 matches the second level label: choosing that label and saving stores userLevel
        // 1, as ModifyingAnAccountAndItsExpiry checks.
        Session::current().CurrentUserLevel = 1;
        // One ordinary account at level 0. The first test's final count of 3 is this account,
        // kAdmin's account and the one case that saves.
        db->addUser(QStringLiteral("李四"), QStringLiteral("li4pass"), 0);
        // Three stations, each with a 14-character code. The assignment test expects all three in
        // the available list and this second station at index 1.
        db->addSite(QStringLiteral("甲站"), QStringLiteral("11111111111111"));
        db->addSite(QStringLiteral("乙站"), QStringLiteral("22222222222222"));
        db->addSite(QStringLiteral("丙站"), QStringLiteral("33333333333333"));
    }
    void TearDown() override
    {
        // Clock and Session are reset before the database is dropped, so the next parameter run
        // starts without this run's fixed time or signed-in user.
        Clock::setFixed({});
        Session::current() = Session{};
        db.reset();
    }
    static int count(const QString &sql, const QVariantList &params = {})
    {
        // Returns the first value of the query as an int. A NULL or missing value becomes 0
        // through QVariant::toInt.
        return DBIO::GetValue(sql, params).toInt();
    }
    static QString logged(int category)
    {
        // Takes the newest centerlog content of one category by logtime. It returns an empty
        // QString when that category has no rows, so a missing entry fails the comparison instead
        // of crashing.
        const Records rows = DBIO::GetRecords(
            QStringLiteral("select content from centerlog where category=? order by logtime"), {category});
        return rows.isEmpty() ? QString() : rows.last()[0].toString();
    }
    static UserForm form(const QString &name, const QString &password, const QString &confirmation)
    {
        // A form at the ordinary level that expires 30 days after kToday. Description and the
        // closed flag keep their defaults.
        UserForm f;
        f.userName = name;
        f.password = password;
        f.confirmation = confirmation;
        f.level = QStringLiteral("普通用户");
        f.expireDate = kToday.addDays(30);
        return f;
    }
    // Collects the texts the window shows. The window test reads ask.texts.last() to see the
    // latest message.
    AskRecorder ask;
    std::unique_ptr<TestDatabase> db;
};

TEST_P(UserAdminTest, AccountChecksComeInTheirOrder)
{
    // The name list is read once, before any save, and every case is checked against this same
    // list.
    const QStringList listed = UserAdminStore::userNames();
    struct Case {
        const char *what;
        QString name, password, confirmation, message;
        bool saved;
    };
    // Each case passes every earlier check and fails exactly one, so together they fix the order.
    // A name beats a bad password ("duplicate" with x/y). The name is trimmed before the duplicate
    // check. The length is counted after trimming: four blanks fail. The confirmation is compared
    // untrimmed: "abcd" against "abcd " fails. The cipher check comes last. The saved case shows
    // that an apostrophe in the name does not break the statement.
    const Case cases[] = {
        {"empty name", QStringLiteral(""), QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("用户名不能为空！"),
         false},
        {"duplicate", QStringLiteral("李四"), QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("用户名重复！"),
         false},
        {"duplicate with blanks", QStringLiteral("  李四 "), QStringLiteral("abcd"), QStringLiteral("abcd"),
         QStringLiteral("用户名重复！"), false},
        {"three characters", QStringLiteral("王五"), QStringLiteral("abc"), QStringLiteral("abc"),
         QStringLiteral("密码长度至少为4位！"), false},
        {"four blanks", QStringLiteral("王五"), QStringLiteral("    "), QStringLiteral("    "),
         QStringLiteral("密码长度至少为4位！"), false},
        {"confirmation differs", QStringLiteral("王五"), QStringLiteral("abcd"), QStringLiteral("abcd "),
         QStringLiteral("密码不一致！"), false},
        {"characters the cipher cannot store", QStringLiteral("王五"), QStringLiteral("密码12"),
         QStringLiteral("密码12"), clsRC4::refusalText(), false},
        {"blanks around four", QStringLiteral(" 王'五 "), QStringLiteral(" abcd "), QStringLiteral(" abcd "),
         QStringLiteral("添加用户成功！"), true},
    };
    for (const Case &c : cases) {
        // Labels any failing expectation with the case name.
        SCOPED_TRACE(c.what);
        const UserAdmin::Saved s = UserAdmin::save(form(c.name, c.password, c.confirmation), true, listed);
        EXPECT_EQ(s.message, c.message);
        EXPECT_EQ(s.saved, c.saved);
    }
    // Only the last case saves, so the count is 2 + 1.
    EXPECT_EQ(count(QStringLiteral("select count(*) from users")), 3);
    // Stored under the trimmed name, the password with its blanks.
    const UserAdmin::Chosen c = UserAdmin::choose(QStringLiteral("王'五"), kToday);
    // The account is found under the trimmed name, while the stored password keeps its surrounding
    // blanks.
    ASSERT_TRUE(c.found);
    EXPECT_EQ(c.form.password, QStringLiteral(" abcd "));
    EXPECT_EQ(c.form.expireDate, kToday.addDays(30));
    // Category 4 is where the add, modify and delete messages of these tests are logged.
    EXPECT_EQ(logged(4), QStringLiteral("添加新用户王'五成功!"));
}

TEST_P(UserAdminTest, ModifyingAnAccountAndItsExpiry)
{
    // No expiry: today is shown, and saving stores it.
    UserAdmin::Chosen c = UserAdmin::choose(QStringLiteral("李四"), kToday);
    ASSERT_TRUE(c.found);
    EXPECT_EQ(c.form.expireDate, kToday);
    EXPECT_EQ(c.form.password, QStringLiteral("li4pass"));
    EXPECT_EQ(c.form.confirmation, QStringLiteral("li4pass"));
    EXPECT_EQ(c.form.level, QStringLiteral("普通用户"));
    // Switches to the administrator label, closes the account and adds a description with an
    // apostrophe to test quoting.
    c.form.level = QStringLiteral("管理员");
    c.form.closed = true;
    c.form.description = QStringLiteral("值班'员");
    // Passing false means modify: the name is already in the list, yet no duplicate message
    // appears.
    const UserAdmin::Saved s = UserAdmin::save(c.form, false, UserAdminStore::userNames());
    EXPECT_EQ(s.message, QStringLiteral("修改用户成功！"));
    EXPECT_EQ(logged(4), QStringLiteral("修改用户李四信息成功!"));
    const std::optional<UserAccount> a = UserStore::account(QStringLiteral("李四"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->userLevel, 1);
    EXPECT_TRUE(a->closed);
    EXPECT_EQ(a->description, QStringLiteral("值班'员"));
    // The account had no expiry. The kToday that choose filled in is what gets stored.
    EXPECT_EQ(DBIO::toDateTime(a->expireDate).date(), kToday);
    // The password is stored encrypted under DbConfig::passwordKey(), and decrypting it gives back
    // the plain text unchanged.
    EXPECT_EQ(clsRC4::DecryptString(a->password, DbConfig::passwordKey()), QStringLiteral("li4pass"));
    EXPECT_EQ(UserAdmin::choose(QStringLiteral("没人"), kToday).message, QStringLiteral("没有此用户！"));
}

TEST_P(UserAdminTest, DeletingAnAccountTakesItsStationsAlongButNeverTheOwnAccount)
{
    // Gives the account two stations, so that the delete must also clear usersite rows.
    UserSiteAdmin::add(QStringLiteral("李四"), {QStringLiteral("11111111111111"), QStringLiteral("22222222222222")});
    int asked = 0;
    // Counts how often confirmation is asked and checks the question each time.
    const auto yes = [&asked](const QString &q) {
        ++asked;
        EXPECT_EQ(q, QStringLiteral("真的要删除此用户吗？"));
        return true;
    };
    // An empty name returns an empty message and asks nothing.
    EXPECT_EQ(UserAdmin::remove(QString(), kAdmin, yes).message, QString());
    EXPECT_EQ(UserAdmin::remove(kAdmin, kAdmin, yes).message, QStringLiteral("不能删除当前登陆用户！"));
    // Both refusals above happen before the question is asked.
    EXPECT_EQ(asked, 0);
    // Declining the question keeps the account.
    EXPECT_FALSE(UserAdmin::remove(QStringLiteral("李四"), kAdmin, [](const QString &) { return false; }).deleted);
    EXPECT_EQ(count(QStringLiteral("select count(*) from users where userName='李四'")), 1);

    const UserAdmin::Deleted d = UserAdmin::remove(QStringLiteral("李四"), kAdmin, yes);
    EXPECT_TRUE(d.deleted);
    EXPECT_EQ(d.message, QStringLiteral("删除用户成功！"));
    EXPECT_EQ(logged(4), QStringLiteral("删除用户李四成功"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from users where userName='李四'")), 0);
    // The account's station rows go with it.
    EXPECT_EQ(count(QStringLiteral("select count(*) from usersite where username='李四'")), 0);

    // A later account of the same name starts without stations.
    ASSERT_TRUE(UserAdmin::save(form(QStringLiteral("李四"), QStringLiteral("abcd"), QStringLiteral("abcd")), true,
                                UserAdminStore::userNames())
                    .saved);
    // Empty because the old rows were deleted, not just hidden behind the removed account.
    EXPECT_TRUE(UserSiteAdmin::chosen(QStringLiteral("李四")).isEmpty());
}

TEST_P(UserAdminTest, AssignmentListsLeaveOutTheAdministrator)
{
    // This account is at level 1 but still appears in the assignment list, so being at level 1
    // does not by itself remove an account from it.
    db->addUser(QStringLiteral("王五"), QStringLiteral("wang"), 1);
    EXPECT_EQ(UserSiteAdmin::userNames(), (QStringList{QStringLiteral("李四"), QStringLiteral("王五")}));
    // With no user there is nothing to offer.
    EXPECT_TRUE(UserSiteAdmin::available(QString()).isEmpty());

    frmUserSite w;
    ASSERT_EQ(w.cboUser()->count(), 2);
    for (int i = 0; i < w.cboUser()->count(); ++i)
        EXPECT_NE(w.cboUser()->itemText(i), kAdmin);
    // The combo has entries but none is current yet, so the available list stays empty until a
    // user is chosen.
    EXPECT_EQ(w.lstAvailable()->count(), 0); // nobody chosen yet
    w.cboUser()->setCurrentIndex(0);
    ASSERT_EQ(w.lstAvailable()->count(), 3);
    EXPECT_EQ(w.lstAvailable()->item(1)->text(), QStringLiteral("乙站"));
    // Adding moves only checked items, and the assignment is written to usersite at once.
    w.lstAvailable()->item(1)->setCheckState(Qt::Checked);
    w.cmdAdd()->click();
    ASSERT_EQ(w.lstChosen()->count(), 1);
    EXPECT_EQ(w.lstChosen()->item(0)->text(), QStringLiteral("乙站"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from usersite where username='李四' and sId='22222222222222'")), 1);
    // Add-all moves every remaining station and leaves the available list empty.
    w.cmdAddAll()->click();
    EXPECT_EQ(w.lstChosen()->count(), 3);
    EXPECT_EQ(w.lstAvailable()->count(), 0);
    // Removing drops only the checked chosen item: 3 → 2.
    w.lstChosen()->item(0)->setCheckState(Qt::Checked);
    w.cmdRemove()->click();
    EXPECT_EQ(w.lstChosen()->count(), 2);
    // 王五 has his own lists.
    w.cboUser()->setCurrentIndex(1);
    EXPECT_EQ(w.lstChosen()->count(), 0);
    EXPECT_EQ(w.lstAvailable()->count(), 3);
    w.cboUser()->setCurrentIndex(0);
    // After remove-all the whole table is empty, because the second user never had any stations.
    w.cmdRemoveAll()->click();
    EXPECT_EQ(count(QStringLiteral("select count(*) from usersite")), 0);
}

TEST_P(UserAdminTest, TheUserWindowResetsChoosesAndKeepsTwoLevels)
{
    // The account is closed directly in the table, so the window must read the flag back from the
    // database.
    DBIO::ExecuteSQL(QStringLiteral("update users set isclosed=1 where userName='李四'"));
    db->addUser(QStringLiteral("王五"), QStringLiteral("wang"), 1);
    frmManageUser w;
    // Repeated reset and add must not stack duplicate level entries. The count of 2 below proves
    // they don't.
    for (int round = 0; round < 5; ++round) {
        w.reset();
        w.cmdAdd_Click();
    }
    ASSERT_EQ(w.cboLevel()->count(), 2);
    EXPECT_EQ(w.cboLevel()->itemText(0), QStringLiteral("普通用户"));
    EXPECT_EQ(w.cboLevel()->itemText(1), QStringLiteral("管理员"));
    // In adding mode the add button is disabled, and the user combo lists all three accounts,
    // kAdmin included, unlike the assignment window.
    EXPECT_TRUE(w.AddingNewUser());
    EXPECT_FALSE(w.cmdAdd()->isEnabled());
    EXPECT_EQ(w.cboUser()->count(), 3);

    // Choosing an existing account switches to modify mode: the name becomes read-only and add is
    // enabled again.
    w.choose(QStringLiteral("李四"));
    EXPECT_FALSE(w.AddingNewUser());
    EXPECT_TRUE(w.txtUserName()->isReadOnly());
    EXPECT_TRUE(w.cmdAdd()->isEnabled());
    EXPECT_TRUE(w.chkClosed()->isChecked());
    EXPECT_EQ(w.dtpExpire()->date(), kToday);
    EXPECT_EQ(w.txtPassword()->echoMode(), QLineEdit::Password);
    // The closed box follows each chosen account: the checked state from the closed account does
    // not carry over.
    w.choose(QStringLiteral("王五"));
    EXPECT_FALSE(w.chkClosed()->isChecked()); // a closed account then an open one
    EXPECT_EQ(w.cboLevel()->currentText(), QStringLiteral("管理员"));

    // The signed-in administrator cannot delete his own account.
    w.choose(kAdmin);
    w.cmdDelete_Click();
    // The refusal is shown and the account stays.
    EXPECT_EQ(ask.texts.last(), QStringLiteral("不能删除当前登陆用户！"));
    EXPECT_EQ(count(QStringLiteral("select count(*) from users where userName=?"), {kAdmin}), 1);

    // A new account through the window; the list is read again.
    w.cmdAdd_Click();
    w.txtUserName()->setText(QStringLiteral("赵六"));
    w.txtPassword()->setText(QStringLiteral("zhao"));
    w.txtConfirm()->setText(QStringLiteral("zhao"));
    w.cmdSave_Click();
    EXPECT_EQ(ask.texts.last(), QStringLiteral("添加用户成功！"));
    // After saving, the user list is read again (3 → 4) and the name field is cleared.
    EXPECT_EQ(w.cboUser()->count(), 4);
    EXPECT_TRUE(w.txtUserName()->text().isEmpty());
    EXPECT_EQ(w.cboLevel()->count(), 2);
}

// BackendName gives each instantiation a readable name.
INSTANTIATE_TEST_SUITE_P(Backends, UserAdminTest, ::testing::ValuesIn(TestDatabase::backends()), BackendName());
} // namespace
