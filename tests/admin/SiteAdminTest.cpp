// Stations and variables: the site window's checks and statements, the rename and the
// deletion as transactions, the variable checks, the station's variables, and the site list
// following changes made by another copy of the centre.
#include "SiteAdmin.h"
#include "AskRecorder.h"
#include "CommunicationService.h"
#include "DBIO.h"
#include "Session.h"
#include "SiteList.h"
#include "StatusLog.h"
#include "TestDatabase.h"
#include "VariableAdmin.h"
#include "frmSetSiteVariable.h"
#include "frmSite.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace
{
// Tests station and variable administration for each database backend. Stations are added,
// modified, renamed and deleted through SiteAdmin, which works on a SiteList. Every table keyed by
// the station's name must move with it or lose the station's rows, in one transaction. Rows keyed
// by the address code (sid) are checked separately. Variables are checked and saved through
// VariableAdmin and assigned to stations through SiteVariableAdmin and frmSetSiteVariable. A
// second SiteList stands in for another copy of the centre, and MergeSiteTree must carry its
// changes over while keeping live connections.
const QString kAdmin = QStringLiteral("管理员");
const QString kSidA = QStringLiteral("11111111111111");
// Both address codes are 14 characters, the length that add and modify require.
const QString kSidB = QStringLiteral("22222222222222");

class SiteAdminTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        db = std::make_unique<TestDatabase>(GetParam());
        Session::current() = Session{};
        Session::current().CurrentUserName = kAdmin;
        Session::current().CurrentUserLevel = 1;
        StatusLog::instance().clear();
        db->addSite(QStringLiteral("甲站"), kSidA);
        db->addSite(QStringLiteral("乙站"), kSidB);
        // The fixture's list starts with 甲站 at row 0 and 乙站 at row 1, and nothing is selected.
        sites.LoadSiteTree(false);
    }
    void TearDown() override
    {
        Session::current() = Session{};
        db.reset();
    }
    static int count(const QString &sql, const QVariantList &params = {})
    {
        return DBIO::GetValue(sql, params).toInt();
    }
    static QString logged(int category)
    {
        // Returns the newest content of the given category, or an empty string when the category
        // has none. Category 5 holds the station messages and category 6 the variable messages.
        const Records rows = DBIO::GetRecords(
            QStringLiteral("select content from centerlog where category=? order by logtime"), {category});
        return rows.isEmpty() ? QString() : rows.last()[0].toString();
    }
    static SiteForm form(const QString &name, const QString &sid)
    {
        // Sets only the name, the address code and a password; every other field keeps its
        // default.
        SiteForm f;
        f.fields.siteName = name;
        f.fields.sid = sid;
        f.fields.password = QStringLiteral("pw");
        return f;
    }
    // Rows under the station's name in every table that keeps them, and the measured rows.
    static void fillRowsOf(const QString &name, const QString &sid)
    {
        // Fills six name-keyed tables and two site properties under the name. It also puts rows in
        // usersite, rtdatanew and alarm under the sid, so tests can tell which rows follow a
        // rename or a deletion and which stay.
        const QDateTime t(QDate(2024, 3, 5), QTime(8, 0, 0));
        DBIO::ExecuteSQL(QStringLiteral("insert into sitelog (sitename, logtime, category) values (?,?,1)"), {name, t});
        DBIO::ExecuteSQL(QStringLiteral("insert into sitevariables (sitename, variableId) values (?,'B01')"), {name});
        DBIO::ExecuteSQL(QStringLiteral("insert into historydata (sitename, recordtime) values (?,?)"), {name, t});
        DBIO::ExecuteSQL(QStringLiteral("insert into historydatatmp (sitename, recordtime) values (?,?)"), {name, t});
        DBIO::ExecuteSQL(QStringLiteral("insert into publicdata (sitename, recordtime) values (?,?)"), {name, t});
        DBIO::ExecuteSQL(QStringLiteral("insert into modifylog (siteName, recordtime) values (?,?)"), {name, t});
        DBIO::SetSiteProperty(name, QStringLiteral("resendtime"), QStringLiteral("5"));
        DBIO::SetSiteProperty(name, QStringLiteral("stopwait"), QStringLiteral("1"));
        DBIO::ExecuteSQL(QStringLiteral("insert into usersite (username, sId) values ('李四',?)"), {sid});
        DBIO::ExecuteSQL(QStringLiteral("insert into rtdatanew (sid, datatime) values (?,?)"), {sid, t});
        DBIO::ExecuteSQL(
            QStringLiteral("insert into alarm (alarmtime, MN, param_name, param_ala) values (?,?,'B01',1)"), {t, sid});
    }
    static const QStringList &tablesByName()
    {
        // The tables queried by siteName after a rename or a deletion, with site and siteProperty
        // included.
        static const QStringList tables{QStringLiteral("site"),           QStringLiteral("sitelog"),
                                        QStringLiteral("siteVariables"),  QStringLiteral("historyData"),
                                        QStringLiteral("historyDatatmp"), QStringLiteral("publicData"),
                                        QStringLiteral("modifyLog"),      QStringLiteral("siteProperty")};
        return tables;
    }
    static int rowsUnder(const QString &table, const QString &name)
    {
        // The table name is formatted into the SQL and the station name is bound as a parameter.
        return count(QStringLiteral("select count(*) from %1 where siteName=?").arg(table), {name});
    }
    void selectByName(const QString &name)
    {
        // Selects every record with the name, so with duplicate names the last match is left
        // selected.
        for (int i = 0; i < sites.size(); ++i)
            if (sites.record(i).siteName == name)
                sites.select(i);
    }

    AskRecorder ask;
    std::unique_ptr<TestDatabase> db;
    SiteList sites;
};

TEST_P(SiteAdminTest, AddingChecksTheAddressCodeTheNameAndDuplicates)
{
    struct Case {
        const char *what;
        QString name, sid, message;
        bool saved;
    };
    // The cases run in order against one SiteAdmin, so each saved case adds to the count that the
    // later cases expect.
    const Case cases[] = {
        {"13 characters", QStringLiteral("丙站"), QStringLiteral("3333333333333"),
         QStringLiteral("站点地址码长度应该为14！"), false},
        {"15 characters", QStringLiteral("丙站"), QStringLiteral("333333333333333"),
         QStringLiteral("站点地址码长度应该为14！"), false},
        {"blanks around 14", QStringLiteral(" 丙站 "), QStringLiteral(" 33333333333333 "),
         QStringLiteral("增加站点成功，请继续添加新站点！"), true},
        {"empty name", QStringLiteral("   "), QStringLiteral("44444444444444"), QStringLiteral("站点名称不能为空！"),
         false},
        {"existing name", QStringLiteral("甲站"), QStringLiteral("44444444444444"), QStringLiteral("该站点已经存在"),
         false},
        {"a quote in the name", QStringLiteral("O'Brien站"), QStringLiteral("55555555555555"),
         QStringLiteral("增加站点成功，请继续添加新站点！"), true},
    };
    SiteAdmin admin(sites);
    // Starts at the two stations created in SetUp.
    int expected = 2;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const SiteAdmin::Outcome out = admin.add(form(c.name, c.sid));
        EXPECT_EQ(out.message, c.message);
        EXPECT_EQ(out.saved, c.saved);
        // The form is cleared for the next station only after a successful save.
        EXPECT_EQ(out.clearForNext, c.saved);
        expected += c.saved ? 1 : 0;
        EXPECT_EQ(count(QStringLiteral("select count(*) from site")), expected);
        EXPECT_EQ(sites.size(), expected);
        if (c.saved) {
            const QString name = c.name.trimmed();
            // A new station is appended as the last record of the list, stored under its trimmed
            // name and sid.
            EXPECT_EQ(sites.record(expected - 1).siteName, name);
            EXPECT_EQ(sites.record(expected - 1).sid, c.sid.trimmed());
            EXPECT_EQ(count(QStringLiteral("select count(*) from site where siteName=? and sid=? and "
                                           "connectMethod=0 and phone=''"),
                            {name, c.sid.trimmed()}),
                      1);
            EXPECT_EQ(logged(5), QStringLiteral("添加站点") + name + QStringLiteral("成功！"));
            // Each new station gets an IsLake property of "0".
            EXPECT_EQ(DBIO::GetSiteProperty(name, QStringLiteral("IsLake")), QStringLiteral("0"));
        }
    }
    // The new stations stay last in display order.
    sites.LoadSiteTree(false);
    // After a full reload the list holds 甲站, 乙站, 丙站 and O'Brien站, so the station added last is at
    // index 3.
    EXPECT_EQ(sites.record(3).siteName, QStringLiteral("O'Brien站"));
}

TEST_P(SiteAdminTest, ModifyingKeepsTheColumnsTheWindowDoesNotShow)
{
    // Fills the columns the window does not edit, so the save can be shown to leave them alone.
    DBIO::ExecuteSQL(QStringLiteral("update site set phone='0311', username='u', duanmian='d', computerName='pc', "
                                    "mobileNumber='139', ipaddress='10.0.0.1', connectMethod=5 where sid=?"),
                     {kSidA});
    selectByName(QStringLiteral("甲站"));
    SiteAdmin admin(sites);
    SiteAdmin::Opening o = admin.openForModify();
    EXPECT_EQ(o.caption, QStringLiteral("修改站点信息"));
    EXPECT_EQ(o.storedName, QStringLiteral("甲站"));
    o.form.fields.city = QStringLiteral("石家庄");
    o.form.fields.description = QStringLiteral("  两行\n描述  ");
    o.form.smsNumber = QStringLiteral("139#138");
    o.form.isLake = true;
    QString stored = o.storedName;
    // The name is unchanged, so the callback is never asked to confirm a rename here.
    const SiteAdmin::Outcome out = admin.modify(o.form, stored, [](const QString &) { return true; });
    EXPECT_EQ(out.message, QStringLiteral("修改成功！"));
    const Records rows = DBIO::GetRecords(
        QStringLiteral("select phone, username, duanmian, computerName, mobileNumber, ipaddress, connectMethod, city, "
                       "description from site where sid=?"),
        {kSidA});
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][0].toString(), QStringLiteral("0311"));
    EXPECT_EQ(rows[0][1].toString(), QStringLiteral("u"));
    EXPECT_EQ(rows[0][2].toString(), QStringLiteral("d"));
    EXPECT_EQ(rows[0][3].toString(), QStringLiteral("pc"));
    EXPECT_EQ(rows[0][4].toString(), QStringLiteral("139"));
    EXPECT_EQ(rows[0][5].toString(), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(rows[0][6].toInt(), 5);
    EXPECT_EQ(rows[0][7].toString(), QStringLiteral("石家庄"));
    // The city and description go through modify; only the description keeps its blanks and line
    // break.
    EXPECT_EQ(rows[0][8].toString(), QStringLiteral("  两行\n描述  ")); // the description is not trimmed
    EXPECT_EQ(sites.selected().city, QStringLiteral("石家庄"));
    EXPECT_EQ(sites.record(0).city, QStringLiteral("石家庄"));
    // The SMS number and the lake flag are stored as site properties, not as site columns.
    EXPECT_EQ(DBIO::GetSiteProperty(QStringLiteral("甲站"), QStringLiteral("smsnumber")), QStringLiteral("139#138"));
    EXPECT_EQ(DBIO::GetSiteProperty(QStringLiteral("甲站"), QStringLiteral("IsLake")), QStringLiteral("1"));
    EXPECT_EQ(logged(5), QStringLiteral("修改站点甲站信息成功！"));
    EXPECT_TRUE(admin.openForModify().form.isLake);
}

TEST_P(SiteAdminTest, ModifyingChecksTheAddressCodeAndTheNewName)
{
    struct Case {
        const char *what;
        QString name, sid, message;
    };
    const Case cases[] = {
        {"13 characters", QStringLiteral("甲站"), QStringLiteral("1111111111111"),
         QStringLiteral("站点地址码长度应该为14！")},
        {"15 characters", QStringLiteral("甲站"), QStringLiteral("111111111111111"),
         QStringLiteral("站点地址码长度应该为14！")},
        {"empty new name", QStringLiteral(" "), kSidA, QStringLiteral("站点名不能为空！")},
        {"name of another station", QStringLiteral("乙站"), kSidA, QStringLiteral("该站点已经存在，请更换站点名称！")},
    };
    selectByName(QStringLiteral("甲站"));
    SiteAdmin admin(sites);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QString stored = QStringLiteral("甲站");
        int asked = 0;
        // The counter proves that every check runs before the rename question is asked.
        const SiteAdmin::Outcome out = admin.modify(form(c.name, c.sid), stored, [&](const QString &) {
            ++asked;
            return true;
        });
        EXPECT_EQ(out.message, c.message);
        EXPECT_FALSE(out.saved);
        EXPECT_EQ(asked, 0);
        // A rejected change leaves the station's row with its name and sid as they were.
        EXPECT_EQ(count(QStringLiteral("select count(*) from site where siteName='甲站' and sid=?"), {kSidA}), 1);
    }
    // Without a selected station nothing is saved.
    SiteList empty;
    SiteAdmin none(empty);
    EXPECT_EQ(none.openForModify().message, QStringLiteral("没有选定站点！"));
    QString stored;
    // Both opening and saving report that no station is selected when the list has none.
    EXPECT_EQ(none.modify(form(QStringLiteral("甲站"), kSidA), stored, [](const QString &) { return true; }).message,
              QStringLiteral("没有选定站点！"));
}

TEST_P(SiteAdminTest, RenameDeclinedSavesTheOtherFieldsUnderTheStoredName)
{
    fillRowsOf(QStringLiteral("甲站"), kSidA);
    selectByName(QStringLiteral("甲站"));
    SiteAdmin admin(sites);
    SiteForm f = admin.openForModify().form;
    f.fields.siteName = QStringLiteral("新甲站");
    f.fields.password = QStringLiteral("654321");
    QString stored = QStringLiteral("甲站");
    QStringList questions;
    // The callback records the question and declines the rename.
    const SiteAdmin::Outcome out = admin.modify(f, stored, [&](const QString &q) {
        questions << q;
        return false;
    });
    EXPECT_EQ(questions, QStringList{QStringLiteral("站点名称被修改将影响同基站的通讯连接。确认修改站点名称吗？")});
    EXPECT_EQ(out.message, QStringLiteral("修改成功！"));
    // nameField gives the stored name back, so the window can put it into its name field in place
    // of the declined one.
    EXPECT_EQ(out.nameField, QStringLiteral("甲站"));
    EXPECT_EQ(stored, QStringLiteral("甲站"));
    // The other edit, the new password, is still saved under the old name.
    EXPECT_EQ(DBIO::GetValue(QStringLiteral("select password from site where siteName='甲站'")).toString(),
              QStringLiteral("654321"));
    for (const QString &table : tablesByName())
        EXPECT_GE(rowsUnder(table, QStringLiteral("甲站")), 1) << table.toStdString();
    EXPECT_EQ(sites.selectedName(), QStringLiteral("甲站"));
}

TEST_P(SiteAdminTest, RenameMovesEveryRowKeptByNameInOneTransaction)
{
    fillRowsOf(QStringLiteral("甲站"), kSidA);
    selectByName(QStringLiteral("甲站"));
    // Binds row 0 to socket 7, so the test can check that the connection survives the rename.
    sites.bind(0, 7, QStringLiteral("127.0.0.1"));
    SiteAdmin admin(sites);
    SiteForm f = admin.openForModify().form;
    // The quote in the new name must pass through every table's statement unchanged.
    f.fields.siteName = QStringLiteral("甲'站");
    f.smsNumber = QStringLiteral("13900000000");
    QString stored = QStringLiteral("甲站");
    const SiteAdmin::Outcome out = admin.modify(f, stored, [](const QString &) { return true; });
    EXPECT_EQ(out.message, QStringLiteral("修改成功！"));
    // stored is updated in place to the new name, for the next save.
    EXPECT_EQ(stored, QStringLiteral("甲'站"));
    for (const QString &table : tablesByName()) {
        EXPECT_EQ(rowsUnder(table, QStringLiteral("甲站")), 0) << table.toStdString();
        EXPECT_GE(rowsUnder(table, QStringLiteral("甲'站")), 1) << table.toStdString();
    }
    // Its other settings moved with it; measured data keyed by the sid is untouched.
    EXPECT_EQ(DBIO::GetSiteProperty(QStringLiteral("甲'站"), QStringLiteral("resendtime")), QStringLiteral("5"));
    EXPECT_EQ(DBIO::GetSiteProperty(QStringLiteral("甲'站"), QStringLiteral("smsnumber")),
              QStringLiteral("13900000000"));
    // The row keyed by the sid is left alone by the rename.
    EXPECT_EQ(count(QStringLiteral("select count(*) from rtdatanew where sid=?"), {kSidA}), 1);
    EXPECT_TRUE(StatusLog::instance().text().contains(QStringLiteral("修改站点名称成功！")));
    EXPECT_EQ(sites.selectedName(), QStringLiteral("甲'站"));
    EXPECT_EQ(sites.record(0).siteName, QStringLiteral("甲'站"));
    EXPECT_EQ(sites.record(0).socketIndex, 7); // the connection stays
    EXPECT_EQ(logged(5), QStringLiteral("修改站点甲'站信息成功！"));

    // A failure in the last table leaves every table as it was.
    DBIO::ExecuteSQL(QStringLiteral("alter table siteProperty rename to siteProperty_gone"));
    f.fields.siteName = QStringLiteral("丁站");
    const SiteAdmin::Outcome failed = admin.modify(f, stored, [](const QString &) { return true; });
    // Renamed back at once, so the following checks and the teardown see the table again.
    DBIO::ExecuteSQL(QStringLiteral("alter table siteProperty_gone rename to siteProperty"));
    EXPECT_EQ(failed.message, QStringLiteral("修改站点名称失败！"));
    // After the failure, stored still holds the name that is actually in the database.
    EXPECT_EQ(stored, QStringLiteral("甲'站"));
    for (const QString &table : tablesByName())
        EXPECT_EQ(rowsUnder(table, QStringLiteral("丁站")), 0) << table.toStdString();
    EXPECT_EQ(rowsUnder(QStringLiteral("site"), QStringLiteral("甲'站")), 1);
    EXPECT_EQ(sites.selectedName(), QStringLiteral("甲'站"));
}

TEST_P(SiteAdminTest, DeletionRemovesTheStationsRowsOrNothing)
{
    fillRowsOf(QStringLiteral("甲站"), kSidA);
    fillRowsOf(QStringLiteral("乙站"), kSidB);
    selectByName(QStringLiteral("甲站"));
    SiteAdmin admin(sites);

    // Declined: nothing happens.
    EXPECT_FALSE(admin.deleteSelected([](const QString &) { return false; }));
    // A declined deletion keeps the station's row.
    EXPECT_EQ(rowsUnder(QStringLiteral("site"), QStringLiteral("甲站")), 1);

    // A failure in the last statement rolls the others back.
    DBIO::ExecuteSQL(QStringLiteral("alter table site rename to site_gone"));
    EXPECT_FALSE(admin.deleteSelected([](const QString &) { return true; }));
    DBIO::ExecuteSQL(QStringLiteral("alter table site_gone rename to site"));
    // The error is reported in the status log, and both the list and the usersite row are
    // unchanged.
    EXPECT_TRUE(StatusLog::instance().text().contains(QStringLiteral("删除站点甲站出错！")));
    for (const QString &table : tablesByName())
        EXPECT_GE(rowsUnder(table, QStringLiteral("甲站")), 1) << table.toStdString();
    EXPECT_EQ(count(QStringLiteral("select count(*) from usersite where sId=?"), {kSidA}), 1);
    EXPECT_EQ(sites.size(), 2);

    QStringList questions;
    // The confirmation is asked once, and the deletion then succeeds.
    EXPECT_TRUE(admin.deleteSelected([&](const QString &q) {
        questions << q;
        return true;
    }));
    EXPECT_EQ(questions, QStringList{QStringLiteral("确定将此基站删除吗？")});
    for (const QString &table : tablesByName()) {
        EXPECT_EQ(rowsUnder(table, QStringLiteral("甲站")), 0) << table.toStdString();
        EXPECT_GE(rowsUnder(table, QStringLiteral("乙站")), 1) << table.toStdString();
    }
    // The user assignments under the station's sid go, while its measured data in rtdatanew and
    // its alarms stay.
    EXPECT_EQ(count(QStringLiteral("select count(*) from usersite where sId=?"), {kSidA}), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from usersite where sId=?"), {kSidB}), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from rtdatanew where sid=?"), {kSidA}), 1);
    EXPECT_EQ(count(QStringLiteral("select count(*) from alarm where MN=?"), {kSidA}), 1);
    EXPECT_EQ(logged(5), QStringLiteral("删除站点甲站成功！"));
    ASSERT_EQ(sites.size(), 1);
    EXPECT_EQ(sites.record(0).siteName, QStringLiteral("乙站"));
    // The deletion leaves no selection in the list.
    EXPECT_FALSE(sites.hasSelection()); // the main window selects the first node

    // The only station gone: an empty tree.
    sites.select(0);
    EXPECT_TRUE(admin.deleteSelected([](const QString &) { return true; }));
    EXPECT_EQ(sites.rowCount(), 0);
}

TEST_P(SiteAdminTest, VariableChecksComeInTheirOrder)
{
    struct Case {
        const char *what;
        QString name, high, low, digits, message;
    };
    // The checks run in a fixed order, and only the first failing one is reported. The empty-name
    // case fails first even though every other field is also invalid.
    const Case cases[] = {
        {"empty name first", QStringLiteral(""), QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("x"),
         QStringLiteral("参数名称不能为空！")},
        {"upper limit not a number", QStringLiteral("pH"), QStringLiteral("x"), QStringLiteral("y"),
         QStringLiteral("z"), QStringLiteral("参数上限必须为数字!")},
        {"lower limit not a number", QStringLiteral("pH"), QStringLiteral("9"), QStringLiteral("y"),
         QStringLiteral("z"), QStringLiteral("参数下限必须为数字!")},
        {"lower above upper", QStringLiteral("pH"), QStringLiteral("6"), QStringLiteral("9"), QStringLiteral("z"),
         QStringLiteral("参数下限不应大于参数上限!")},
        {"no upper limit, a lower one", QStringLiteral("pH"), QStringLiteral("0"), QStringLiteral("6"),
         QStringLiteral("2"), QStringLiteral("参数下限不应大于参数上限!")},
        {"decimals not a number", QStringLiteral("pH"), QStringLiteral("9"), QStringLiteral("6"), QStringLiteral("z"),
         QStringLiteral("小数点位数必须为整数！")},
        {"decimals not whole", QStringLiteral("pH"), QStringLiteral("9"), QStringLiteral("6"), QStringLiteral("1.5"),
         QStringLiteral("小数点位数必须为整数！")},
        {"negative decimals", QStringLiteral("pH"), QStringLiteral("9"), QStringLiteral("6"), QStringLiteral("-1"),
         QStringLiteral("小数点位数必须大于等于0！")},
        {"equal limits", QStringLiteral("pH'值"), QStringLiteral("6.5"), QStringLiteral("6.5"), QStringLiteral("0"),
         QStringLiteral("保存参数pH'值成功！")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the stored form of variable 001 and then overrides the fields
        // under test.
        VariableForm f = VariableAdmin::choose(QStringLiteral("001*pH值")).form;
        f.name = c.name;
        f.highLimit = c.high;
        f.lowLimit = c.low;
        f.decimalDigit = c.digits;
        const VariableAdmin::Saved s = VariableAdmin::save(f);
        EXPECT_EQ(s.message, c.message);
    }
    EXPECT_EQ(logged(6), QStringLiteral("保存参数pH'值成功！"));
    // Only the part before the asterisk picks the variable, so any text after it gives the same
    // saved form.
    const VariableAdmin::Chosen c = VariableAdmin::choose(QStringLiteral("001*whatever"));
    EXPECT_EQ(c.form.name, QStringLiteral("pH'值"));
    EXPECT_EQ(c.form.highLimit, QStringLiteral("6.5"));
    EXPECT_EQ(c.form.decimalDigit, QStringLiteral("0"));
    EXPECT_EQ(VariableAdmin::choose(QStringLiteral("nope*x")).message, QStringLiteral("没有这个变量！"));
    // Entries are listed as "id*name", with B01 first.
    EXPECT_EQ(VariableAdmin::listEntries().first(), QStringLiteral("B01*污水"));
}

TEST_P(SiteAdminTest, StationVariablesAndTheirTypes)
{
    // Adds three variables to 甲站, which are then read back by type.
    SiteVariableAdmin::add(QStringLiteral("甲站"),
                           {QStringLiteral("B01"), QStringLiteral("001"), QStringLiteral("011")});
    const auto ids = [](const QVector<VariableRow> &rows) {
        QStringList list;
        for (const VariableRow &r : rows)
            list << r.id;
        return list;
    };
    // Type 0 returns all three of the station's variables in the order they were added; type 1
    // returns B01 alone.
    EXPECT_EQ(ids(GetSiteVariables(QStringLiteral("甲站"), 0)),
              (QStringList{QStringLiteral("B01"), QStringLiteral("001"), QStringLiteral("011")}));
    EXPECT_EQ(ids(GetSiteVariables(QStringLiteral("甲站"), 1)), QStringList{QStringLiteral("B01")});
    EXPECT_TRUE(GetSiteVariables(QStringLiteral("乙站"), 0).isEmpty());

    // Saved as "辅助参数", pH becomes type 1.
    VariableForm f = VariableAdmin::choose(QStringLiteral("001*")).form;
    f.waterQuality = false;
    ASSERT_TRUE(VariableAdmin::save(f).stored);
    // With waterQuality false, pH is not returned for type 2, so 011 is the only type-2 variable.
    EXPECT_EQ(ids(GetSiteVariables(QStringLiteral("甲站"), 2)), QStringList{QStringLiteral("011")});
    f.waterQuality = true;
    // Saving with waterQuality true brings 001 back among the type-2 variables, ahead of 011.
    ASSERT_TRUE(VariableAdmin::save(f).stored);
    EXPECT_EQ(ids(GetSiteVariables(QStringLiteral("甲站"), 2)),
              (QStringList{QStringLiteral("001"), QStringLiteral("011")}));

    // The window: checked entries move with ">" and "<", all of them with ">>" and "<<".
    frmSetSiteVariable w(QStringLiteral("乙站"));
    const int all = w.lstAvailable()->count();
    EXPECT_EQ(w.lstChosen()->count(), 0);
    // Entries are shown as "name(id)".
    EXPECT_EQ(w.lstAvailable()->item(0)->text(), QStringLiteral("污水(B01)"));
    w.lstAvailable()->item(1)->setCheckState(Qt::Checked);
    w.lstAvailable()->item(2)->setCheckState(Qt::Checked);
    // Only checked entries move, so two entries move and the available list shrinks by two.
    w.cmdAdd()->click();
    EXPECT_EQ(w.lstChosen()->count(), 2);
    EXPECT_EQ(w.lstAvailable()->count(), all - 2);
    w.lstChosen()->item(0)->setCheckState(Qt::Checked);
    w.cmdRemove()->click();
    EXPECT_EQ(w.lstChosen()->count(), 1);
    w.cmdAddAll()->click();
    EXPECT_EQ(w.lstChosen()->count(), all);
    EXPECT_EQ(w.lstAvailable()->count(), 0);
    w.cmdRemoveAll()->click();
    EXPECT_EQ(w.lstChosen()->count(), 0);
    EXPECT_EQ(count(QStringLiteral("select count(*) from sitevariables where sitename='乙站'")), 0);
    // After everything is removed, 乙站 has no rows while 甲站 keeps its three.
    EXPECT_EQ(count(QStringLiteral("select count(*) from sitevariables where sitename='甲站'")), 3);
}

TEST_P(SiteAdminTest, TheSiteWindowShowsAndSaves)
{
    selectByName(QStringLiteral("乙站"));
    {
        // Mode 1 opens the selected station for editing; mode 0 opens an empty form for a new
        // station.
        frmSite w(sites, 1);
        EXPECT_EQ(w.windowTitle(), QStringLiteral("修改站点信息"));
        EXPECT_EQ(w.txtName()->text(), QStringLiteral("乙站"));
        EXPECT_EQ(w.txtSid()->text(), kSidB);
        EXPECT_FALSE(w.cmdSave()->isHidden());
        w.txtName()->setText(QStringLiteral("新乙站"));
        ask.answer = false;
        w.cmdSave_Click();
        // A declined rename puts the stored name back into the field and still reports success.
        EXPECT_EQ(w.txtName()->text(), QStringLiteral("乙站"));
        EXPECT_EQ(w.lblMessage()->text(), QStringLiteral("修改成功！"));
        w.txtName()->setText(QStringLiteral("新乙站"));
        ask.answer = true;
        w.cmdSave_Click();
        // An accepted rename updates both the window's stored name and the list's selection.
        EXPECT_EQ(w.storedName(), QStringLiteral("新乙站"));
        EXPECT_EQ(sites.selectedName(), QStringLiteral("新乙站"));
    }
    {
        frmSite w(sites, 0);
        EXPECT_EQ(w.windowTitle(), QStringLiteral("增加新的站点"));
        w.txtName()->setText(QStringLiteral("丙站"));
        w.txtSid()->setText(QStringLiteral("33333333333333"));
        w.txtDescription()->setPlainText(QStringLiteral("说明"));
        w.txtSmsNumber()->setText(QStringLiteral("139"));
        w.chkIsLake()->setChecked(true);
        w.cmdSave_Click();
        EXPECT_EQ(w.lblMessage()->text(), QStringLiteral("增加站点成功，请继续添加新站点！"));
        // After an add, only the name and the address code are cleared; the description, SMS
        // number and lake flag stay for the next station.
        EXPECT_TRUE(w.txtName()->text().isEmpty());
        EXPECT_TRUE(w.txtSid()->text().isEmpty());
        EXPECT_EQ(w.txtDescription()->toPlainText(), QStringLiteral("说明"));
        EXPECT_EQ(w.txtSmsNumber()->text(), QStringLiteral("139"));
        EXPECT_TRUE(w.chkIsLake()->isChecked());
        EXPECT_EQ(sites.size(), 3);
    }
    // Other levels only look.
    Session::current().CurrentUserLevel = 0;
    frmSite look(sites, 1);
    EXPECT_TRUE(look.cmdSave()->isHidden());
}

// Another copy of the centre changes stations in the database; the next minute's reading
// takes the changes over and keeps the connections of the stations that stay.
TEST_P(SiteAdminTest, TheSiteListFollowsChangesMadeElsewhere)
{
    db->addSite(QStringLiteral("丙站"), QStringLiteral("33333333333333"));
    sites.LoadSiteTree(false);
    sites.bind(0, 3, QStringLiteral("10.1.1.1")); // 甲站
    sites.bind(1, 4, QStringLiteral("10.1.1.2")); // 乙站
    selectByName(QStringLiteral("乙站"));
    // A merge with nothing changed reports that the table was read but nothing changed.
    SiteList::MergeResult nothing = sites.MergeSiteTree(false);
    EXPECT_TRUE(nothing.read);
    EXPECT_FALSE(nothing.changed);

    // Elsewhere: 甲站 gets a new password, 乙站 a new name, 丙站 goes, 丁站 comes.
    SiteList other;
    // A second list over the same database acts as the other copy of the centre.
    other.LoadSiteTree(false);
    SiteAdmin elsewhere(other);
    // Row 2 is 丙站, which this copy deletes.
    other.select(2);
    ASSERT_TRUE(elsewhere.deleteSelected([](const QString &) { return true; }));
    ASSERT_TRUE(elsewhere.add(form(QStringLiteral("丁站"), QStringLiteral("44444444444444"))).saved);
    SiteAdminStore::renameSite(QStringLiteral("乙站"), QStringLiteral("乙站二"));
    DBIO::ExecuteSQL(QStringLiteral("update site set password='new' where sid=?"), {kSidA});

    // The merge keeps the renamed 乙站 in its record, with its socket index and address, and the
    // selection follows it. The deleted station leaves the list and the added one arrives
    // unconnected.
    const SiteList::MergeResult merged = sites.MergeSiteTree(false);
    EXPECT_TRUE(merged.changed);
    EXPECT_TRUE(merged.rowsChanged);
    EXPECT_FALSE(merged.selectionChanged);
    ASSERT_EQ(sites.size(), 3);
    EXPECT_EQ(sites.record(0).siteName, QStringLiteral("甲站"));
    EXPECT_EQ(sites.record(0).password, QStringLiteral("new"));
    EXPECT_EQ(sites.record(0).socketIndex, 3);
    EXPECT_TRUE(sites.record(0).connected);
    EXPECT_EQ(sites.record(1).siteName, QStringLiteral("乙站二"));
    EXPECT_EQ(sites.record(1).socketIndex, 4);
    EXPECT_EQ(sites.record(1).address, QStringLiteral("10.1.1.2"));
    EXPECT_EQ(sites.record(2).siteName, QStringLiteral("丁站"));
    EXPECT_FALSE(sites.record(2).connected);
    // Image 1 marks a station that is not connected.
    EXPECT_EQ(sites.index(2, 0).data(SiteList::ImageRole).toInt(), 1);
    EXPECT_EQ(sites.selectedName(), QStringLiteral("乙站二"));
    EXPECT_EQ(sites.findBySid(QStringLiteral("44444444444444")), 2);
    // The deleted station's sid is no longer found.
    EXPECT_EQ(sites.findBySid(QStringLiteral("33333333333333")), -1);

    // An edit alone changes the record in place; the selected station deleted moves the selection.
    DBIO::ExecuteSQL(QStringLiteral("update site set city='保定' where sid=?"), {kSidA});
    const SiteList::MergeResult edited = sites.MergeSiteTree(false);
    EXPECT_TRUE(edited.changed);
    // A field edit alone updates the record in place and is not reported as a change of rows.
    EXPECT_FALSE(edited.rowsChanged);
    EXPECT_EQ(sites.record(0).city, QStringLiteral("保定"));
    SiteAdminStore::deleteSite(QStringLiteral("乙站二"), kSidB);
    const SiteList::MergeResult moved = sites.MergeSiteTree(false);
    // With the selected station deleted elsewhere, the selection moves to the first station.
    EXPECT_TRUE(moved.selectionChanged);
    EXPECT_EQ(sites.selectedName(), QStringLiteral("甲站"));
}

INSTANTIATE_TEST_SUITE_P(Backends, SiteAdminTest, ::testing::ValuesIn(TestDatabase::backends()), BackendName());
} // namespace
