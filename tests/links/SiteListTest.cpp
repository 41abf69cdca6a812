/*
 * Checks that SiteList loads stations from the test database into both its record list and the
 * item model a view shows, and keeps them consistent. Each test runs once per database backend.
 * SetUp builds three stations and signs in the administrator before each test. LoadSiteTree is the
 * call that refills the list. The tests check which stations each user sees, how the columns and
 * link settings map onto SiteRecord, and that selection survives a reload. They also check that
 * bind and unbindSocket keep the list, the selected copy and the site table in step. A
 * QAbstractItemModelTester watches the model throughout and fails the test on any inconsistent
 * model signal.
 */
#include "SiteList.h"
#include "Clock.h"
#include "DBIO.h"
#include "Session.h"
#include "TestDatabase.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace
{

const QString kAdmin = QStringLiteral("管理员");

// Reads names from the record list, which can differ from the rows a view shows; shownNames below
// reads the model instead.
QStringList names(const SiteList &list)
{
    QStringList out;
    for (const SiteRecord &r : list.records())
        out << r.siteName;
    return out;
}

QStringList shownNames(const SiteList &list)
{
    QStringList out;
    for (int row = 0; row < list.rowCount(); ++row)
        out << list.index(row, 0).data(Qt::DisplayRole).toString();
    return out;
}

// The image role tells connected rows from others: the tests expect 2 for a connected station and
// 1 otherwise.
int image(const SiteList &list, int row)
{
    return list.index(row, 0).data(SiteList::ImageRole).toInt();
}

class SiteListTest : public ::testing::TestWithParam<Backend>
{
protected:
    // The sites are added as 乙, 甲, 丙, and then 甲站's idx is set to 0. After that, loads list them
    // as 甲, 乙, 丙, which is the order every test below expects.
    void SetUp() override
    {
        db = std::make_unique<TestDatabase>(GetParam());
        signIn(kAdmin);
        // Display order follows idx, not insertion.
        db->addSite(QStringLiteral("乙站"), QStringLiteral("22222222222222"));
        db->addSite(QStringLiteral("甲站"), QStringLiteral("11111111111111"));
        db->addSite(QStringLiteral("丙站"), QStringLiteral("33333333333333"));
        DBIO::ExecuteSQL(QStringLiteral("update site set idx=? where siteName=?"), {0, QStringLiteral("甲站")});
        // Fatal mode aborts the test at the first model rule the list breaks, for example a row
        // count that disagrees with the rows it inserted.
        tester =
            std::make_unique<QAbstractItemModelTester>(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    void TearDown() override
    {
        // The tester goes first because it observes the list. The clock override and the session
        // user are then cleared so the next test starts from defaults.
        tester.reset();
        Clock::setFixed({});
        signIn(QString());
        db.reset();
    }
    static void signIn(const QString &user)
    {
        Session::current().CurrentUserName = user;
        // Only the administrator name gets level 1; any other name, including an empty one, gets
        // level 2.
        Session::current().CurrentUserLevel = user == kAdmin ? 1 : 2;
    }
    static void assign(const QString &user, const QString &sid)
    {
        DBIO::ExecuteSQL(QStringLiteral("insert into usersite (username, sId) values (?,?)"), {user, sid});
    }
    static QVariant siteValue(const QString &column, const QString &sid)
    {
        return DBIO::GetValue(QStringLiteral("select %1 from site where sid=?").arg(column), {sid});
    }

    std::unique_ptr<TestDatabase> db;
    SiteList list;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_P(SiteListTest, AdministratorSeesAllStationsOthersOnlyTheirOwn)
{
    // One user gets two stations and another user gets one. A name built like an SQL fragment gets
    // only 乙站, so any wider result would mean the name changed the query.
    assign(QStringLiteral("张三"), QStringLiteral("33333333333333"));
    assign(QStringLiteral("张三"), QStringLiteral("11111111111111"));
    assign(QStringLiteral("李四"), QStringLiteral("22222222222222"));
    assign(QStringLiteral("x' or '1'='1"), QStringLiteral("22222222222222"));
    struct Case {
        QString user;
        QStringList expected;
    } cases[] = {
        {kAdmin, {QStringLiteral("甲站"), QStringLiteral("乙站"), QStringLiteral("丙站")}},
        {QStringLiteral("张三"), {QStringLiteral("甲站"), QStringLiteral("丙站")}},
        {QStringLiteral("李四"), {QStringLiteral("乙站")}},
        // A name that would widen the query if it were pasted into the SQL.
        {QStringLiteral("x' or '1'='1"), {QStringLiteral("乙站")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user.toStdString());
        signIn(c.user);
        // Each load replaces the list for the user now signed in. Both the records and the
        // displayed rows must match, and each record's index must equal its row.
        list.LoadSiteTree(false);
        EXPECT_EQ(names(list), c.expected);
        EXPECT_EQ(shownNames(list), c.expected);
        for (int i = 0; i < list.size(); ++i)
            EXPECT_EQ(list.record(i).index, i);
    }
}

TEST_P(SiteListTest, RecordsTakeSiteColumnsByPositionAndLinkSettingsWithDefaults)
{
    // Only 甲站 gets every column set, and it uses connect method 1. The other two stations only
    // change their method, so their columns keep the values they were added with.
    DBIO::ExecuteSQL(QStringLiteral("update site set city=?, province=?, cid=?, phone=?, location=?, "
                                    "lastdatatime=?, mobileNumber=?, connectMethod=? where siteName=?"),
                     {QStringLiteral("杭州"), QStringLiteral("浙江"), 42, QStringLiteral("0571-1"),
                      QStringLiteral("桥下"), QStringLiteral("2024-03-05 06:07:08"), QStringLiteral("139"), 1,
                      QStringLiteral("甲站")});
    DBIO::ExecuteSQL(QStringLiteral("update site set connectMethod=? where siteName=?"), {4, QStringLiteral("乙站")});
    DBIO::ExecuteSQL(QStringLiteral("update site set connectMethod=? where siteName=?"), {5, QStringLiteral("丙站")});
    const QString a = QStringLiteral("甲站"), b = QStringLiteral("乙站"), c = QStringLiteral("丙站");
    DBIO::SetSiteProperty(a, QStringLiteral("PSTNIP"), QStringLiteral("0571-88"));
    DBIO::SetSiteProperty(a, QStringLiteral("GPRSIP"), QStringLiteral("10.0.0.1"));
    DBIO::SetSiteProperty(b, QStringLiteral("LANIP"), QStringLiteral("192.168.1.9"));
    DBIO::SetSiteProperty(c, QStringLiteral("GPRSIP"), QStringLiteral("10.0.0.3"));
    // The padded " 5 " must still read as 5, while "abc" and an empty value fall back to the
    // default of 3. An overtime of "0" is kept as 0 and not replaced by the default.
    DBIO::SetSiteProperty(a, QStringLiteral("resendtime"), QStringLiteral(" 5 "));
    DBIO::SetSiteProperty(a, QStringLiteral("overtime"), QStringLiteral("abc"));
    DBIO::SetSiteProperty(a, QStringLiteral("StopWait"), QStringLiteral("1"));
    DBIO::SetSiteProperty(b, QStringLiteral("resendtime"), QString());
    DBIO::SetSiteProperty(b, QStringLiteral("overtime"), QStringLiteral("0"));

    ASSERT_TRUE(list.LoadSiteTree(false));
    ASSERT_EQ(list.size(), 3);
    const SiteRecord &ra = list.record(0);
    EXPECT_EQ(ra.siteName, a);
    EXPECT_EQ(ra.city, QStringLiteral("杭州"));
    EXPECT_EQ(ra.province, QStringLiteral("浙江"));
    EXPECT_EQ(ra.sid, QStringLiteral("11111111111111"));
    EXPECT_EQ(ra.cid, 42);
    EXPECT_EQ(ra.phone, QStringLiteral("0571-1"));
    EXPECT_EQ(ra.location, QStringLiteral("桥下"));
    EXPECT_EQ(ra.lastdatatime, QStringLiteral("2024-03-05 06:07:08"));
    // The test never sets a password, so this value comes with the station as it was added.
    EXPECT_EQ(ra.password, QStringLiteral("123456"));
    EXPECT_EQ(ra.mobileNumber, QStringLiteral("139"));

    struct Expect {
        int connectMethod;
        QString address;
        int resendtime, overtime, stopwait;
    } expected[] = {
        {1, QStringLiteral("0571-88"), 5, 3, 1},     // dial-up: PSTNIP; "abc" is not a number
        {4, QStringLiteral("192.168.1.9"), 3, 0, 0}, // ADSL: LANIP; empty is not a number
        {5, QString(), 3, 3, 0},                     // DTU: no address setting
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const SiteRecord &r = list.record(i);
        EXPECT_EQ(r.connectMethod, expected[i].connectMethod);
        EXPECT_EQ(r.address, expected[i].address);
        EXPECT_EQ(r.resendtime, expected[i].resendtime);
        EXPECT_EQ(r.overtime, expected[i].overtime);
        EXPECT_EQ(r.stopwait, expected[i].stopwait);
        // A fresh load never carries a socket binding: every record starts unbound and
        // disconnected.
        EXPECT_EQ(r.socketIndex, -1);
        EXPECT_FALSE(r.connected);
    }

    // GPRS and LAN both read GPRSIP.
    for (int method : {2, 3}) {
        // 甲站's method is rewritten and reloaded each time; its GPRSIP setting becomes the address
        // for both values.
        DBIO::ExecuteSQL(QStringLiteral("update site set connectMethod=? where siteName=?"), {method, a});
        list.LoadSiteTree(false);
        EXPECT_EQ(list.record(0).address, QStringLiteral("10.0.0.1")) << method;
    }
}

TEST_P(SiteListTest, ViewingInstanceTakesTheConnectionStateFromTheDatabase)
{
    // Only 乙站 is marked connected in the site table. A non-viewing load ignores that flag, while a
    // viewing load copies it into the record, the image role and CheckStationLink.
    DBIO::ExecuteSQL(QStringLiteral("update site set isconnected=1 where siteName=?"), {QStringLiteral("乙站")});
    for (bool viewing : {false, true}) {
        SCOPED_TRACE(viewing);
        list.LoadSiteTree(viewing);
        EXPECT_EQ(image(list, 0), 1);
        EXPECT_EQ(image(list, 1), viewing ? 2 : 1);
        EXPECT_EQ(list.record(1).connected, viewing);
        EXPECT_EQ(CheckStationLink(list.record(1)), viewing);
        EXPECT_EQ(image(list, 2), 1);
    }
}

TEST_P(SiteListTest, ReloadSelectsThePreviousStationByNameElseTheFirst)
{
    QSignalSpy selections(&list, &SiteList::selectionChanged);
    int row = -1;
    // When nothing was selected before, the reload selects the first row and reports it through
    // row.
    ASSERT_TRUE(list.LoadSiteTree(false, &row));
    EXPECT_EQ(row, 0);
    EXPECT_EQ(list.selectedName(), QStringLiteral("甲站"));

    list.select(2);
    EXPECT_EQ(list.selectedName(), QStringLiteral("丙站"));
    // The station moves to the top of the order: still selected, at its new row.
    DBIO::ExecuteSQL(QStringLiteral("update site set idx=? where siteName=?"), {-1, QStringLiteral("丙站")});
    // 丙站 now has idx -1, so the order becomes 丙, 甲, 乙. The selection follows the name to row 0.
    ASSERT_TRUE(list.LoadSiteTree(false, &row));
    EXPECT_EQ(row, 0);
    EXPECT_EQ(list.selectedName(), QStringLiteral("丙站"));

    list.select(2);
    // Row 2 is now 乙站; the reload keeps it at row 2, and selected() carries its sid.
    EXPECT_EQ(list.selectedName(), QStringLiteral("乙站"));
    ASSERT_TRUE(list.LoadSiteTree(false, &row));
    EXPECT_EQ(row, 2);
    EXPECT_EQ(list.selected().sid, QStringLiteral("22222222222222"));

    DBIO::ExecuteSQL(QStringLiteral("delete from site where siteName=?"), {QStringLiteral("乙站")});
    // The selected name no longer exists, so the reload falls back to row 0, which is now 丙站.
    ASSERT_TRUE(list.LoadSiteTree(false, &row));
    EXPECT_EQ(row, 0);
    EXPECT_EQ(list.selectedName(), QStringLiteral("丙站"));
    // Four loads and two select calls produced six selection signals, and the last one named row
    // 0.
    EXPECT_EQ(selections.count(), 6);
    EXPECT_EQ(selections.last().at(0).toInt(), 0);
}

TEST_P(SiteListTest, ALoadWithoutRowsEmptiesTheTreeButKeepsTheList)
{
    ASSERT_TRUE(list.LoadSiteTree(false));
    list.select(1);
    signIn(QStringLiteral("无站用户"));
    int row = -7;
    // A user with no stations makes the load return false and leaves row as it was. The three old
    // records and the 乙站 selection stay, but the model shows zero rows.
    EXPECT_FALSE(list.LoadSiteTree(false, &row));
    EXPECT_EQ(row, -7);
    EXPECT_EQ(list.size(), 3);
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_EQ(list.selectedName(), QStringLiteral("乙站"));

    // A station added afterwards shows the list again.
    SiteRecord added;
    added.siteName = QStringLiteral("丁站");
    // Appending to the kept list brings back all four rows, and the new record takes index 3.
    list.appendRecord(added);
    EXPECT_EQ(list.rowCount(), 4);
    EXPECT_EQ(list.record(3).index, 3);
}

TEST_P(SiteListTest, BindAndCloseKeepListTreeSelectionAndDatabaseInStep)
{
    const QDateTime now(QDate(2024, 5, 6), QTime(7, 8, 9));
    Clock::setFixed(now);
    ASSERT_TRUE(list.LoadSiteTree(false));
    list.select(1);
    const QString sid = QStringLiteral("22222222222222");
    QSignalSpy changes(&list, &QAbstractItemModel::dataChanged);

    // Binding row 1 to socket element 5 updates the record, both lookups, the selected copy and
    // the site table. In the table, isconnected becomes 1 and lastdatatime becomes the fixed clock
    // time. All of this comes with exactly one dataChanged.
    list.bind(1, 5, QStringLiteral("10.1.2.3"));
    const SiteRecord &r = list.record(1);
    EXPECT_EQ(r.socketIndex, 5);
    EXPECT_TRUE(r.connected);
    EXPECT_EQ(r.address, QStringLiteral("10.1.2.3"));
    EXPECT_EQ(image(list, 1), 2);
    EXPECT_EQ(list.findBySocket(5), 1);
    EXPECT_EQ(list.findBySid(sid), 1);
    EXPECT_EQ(list.selected().socketIndex, 5);
    EXPECT_TRUE(list.selected().connected);
    EXPECT_EQ(list.selected().address, QStringLiteral("10.1.2.3"));
    EXPECT_EQ(siteValue(QStringLiteral("isconnected"), sid).toInt(), 1);
    EXPECT_EQ(DBIO::toDateTime(siteValue(QStringLiteral("lastdatatime"), sid)), now);
    EXPECT_EQ(changes.count(), 1);
    // The next packet binds again: a new peer, the same picture.
    list.bind(1, 5, QStringLiteral("10.1.2.30"));
    EXPECT_EQ(list.selected().address, QStringLiteral("10.1.2.30"));
    EXPECT_EQ(changes.count(), 1);

    // Another station's binding leaves the selected copy alone.
    list.bind(0, 6, QStringLiteral("10.1.2.4"));
    EXPECT_EQ(list.selected().socketIndex, 5);

    // Closing an element no station is bound to changes nothing.
    for (int element : {0, -1, 9})
        EXPECT_TRUE(list.unbindSocket(element).isEmpty()) << element;
    EXPECT_EQ(siteValue(QStringLiteral("isconnected"), sid).toInt(), 1);

    // Unbinding returns the station name and clears the record, the selected copy and isconnected.
    // The binding of row 0 to element 6 stays as it was.
    EXPECT_EQ(list.unbindSocket(5), QStringLiteral("乙站"));
    EXPECT_EQ(r.socketIndex, -1);
    EXPECT_FALSE(r.connected);
    EXPECT_EQ(image(list, 1), 1);
    EXPECT_EQ(list.selected().socketIndex, -1);
    EXPECT_FALSE(list.selected().connected);
    EXPECT_EQ(siteValue(QStringLiteral("isconnected"), sid).toInt(), 0);
    EXPECT_EQ(list.record(0).socketIndex, 6);
    EXPECT_EQ(image(list, 0), 2);

    // Reloading drops every binding.
    list.LoadSiteTree(false);
    EXPECT_EQ(list.findBySocket(6), -1);
    EXPECT_EQ(image(list, 0), 1);
}

// Every SiteListTest runs once per backend that TestDatabase::backends() lists, and BackendName
// supplies the test name suffix.
INSTANTIATE_TEST_SUITE_P(Backends, SiteListTest, ::testing::ValuesIn(TestDatabase::backends()), BackendName());

} // namespace
