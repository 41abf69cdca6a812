// Centre settings and the log viewer: what the settings window stores and reads back, the
// log grid of a period with its 40-row minimum, and the purge at its calendar-month boundary.
#include "CenterAdmin.h"
#include "AskRecorder.h"
#include "Clock.h"
#include "DBIO.h"
#include "Session.h"
#include "StatusLog.h"
#include "TestDatabase.h"
#include "frmCenter.h"
#include "frmCenterLog.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
// Tests the centre's settings and its log viewer against each database backend from
// TestDatabase::backends(), with the clock held at 2024-05-15 10:30:00 so that the viewer's
// default period and the purge boundary never depend on the real date. Settings go in through
// frmCenter::cmdSave_Click and come back out through DBIO::GetCenterProperty, CenterAdmin::read
// and a newly built frmCenter. Log rows are written straight into centerlog and read back through
// CenterAdmin::logGrid or the grid of frmCenterLog. The purge runs once from the window's button
// and once through CenterAdmin::purgeOldEntries with an explicit time.
const QDateTime kNow(QDate(2024, 5, 15), QTime(10, 30, 0));

class CenterAdminTest : public ::testing::TestWithParam<Backend>
{
protected:
    // Each test gets a fresh database, a fixed clock and a level-1 session, and starts from an
    // empty centerlog so that row counts and content lists hold only what the test writes.
    void SetUp() override
    {
        db = std::make_unique<TestDatabase>(GetParam());
        Clock::setFixed(kNow);
        Session::current() = Session{};
        Session::current().CurrentUserName = QStringLiteral("管理员");
        Session::current().CurrentUserLevel = 1;
        DBIO::ExecuteSQL(QStringLiteral("delete from centerlog"));
    }
    void TearDown() override
    {
        // Clearing the fixed time and the session keeps them from reaching suites that run later
        // in the same process.
        Clock::setFixed({});
        Session::current() = Session{};
        db.reset();
    }
    // Every row goes in as category 6 under the same user, so the grid tests can compare whole
    // rows. The time is bound as a parameter, so the tests control the exact second.
    static void log(const QDateTime &t, const QString &text)
    {
        DBIO::ExecuteSQL(
            QStringLiteral("insert into centerlog (logtime, category, content, username) values (?,6,?,'管理员')"),
            {t, text});
    }
    // Ordered by logtime, so the purge's own notice, stamped at the fixed now of 2024-05-15 10:30,
    // comes after the March and May entries.
    static QStringList contents()
    {
        QStringList list;
        for (const Row &r : DBIO::GetRecords(QStringLiteral("select content from centerlog order by logtime")))
            list << r[0].toString();
        return list;
    }
    AskRecorder ask;
    std::unique_ptr<TestDatabase> db;
};

TEST_P(CenterAdminTest, SettingsAreStoredAndReadBack)
{
    QTemporaryDir folder;
    // Nothing stored: neither backup way is chosen.
    DBIO::ExecuteSQL(QStringLiteral("delete from centerProperty"));
    {
        frmCenter w;
        EXPECT_FALSE(w.optManual()->isChecked());
        EXPECT_FALSE(w.optAuto()->isChecked());
        // With no stored path, the path field falls back to the process's current directory.
        EXPECT_EQ(w.txtBackupPath()->text(), QDir::currentPath());
    }
    int applied = -1;
    // The callback receives the chosen backup way when the settings are saved: 1 for the automatic
    // option and 0 for the manual one.
    frmCenter w([&applied](int way) { applied = way; });
    w.optAuto()->setChecked(true);
    w.txtBackupPath()->setText(folder.path());
    w.chkSmsAlert()->setChecked(true);
    w.cmdSave_Click();
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(DBIO::GetCenterProperty(QStringLiteral("BackupWay")), QStringLiteral("1"));
    // The property name matches regardless of case, so both spellings return the same stored
    // value.
    EXPECT_EQ(DBIO::GetCenterProperty(QStringLiteral("backupway")), QStringLiteral("1"));
    EXPECT_EQ(DBIO::GetCenterProperty(QStringLiteral("BackupPath")), folder.path());
    EXPECT_EQ(DBIO::GetCenterProperty(QStringLiteral("smsalert")), QStringLiteral("1"));
    // A save writes exactly one category-6 success entry to the centre log.
    EXPECT_EQ(DBIO::GetValue(QStringLiteral("select count(*) from centerlog where category=6 and content=?"),
                             {QStringLiteral("修改中心配置成功！")})
                  .toInt(),
              1);
    // Saving over an existing value leaves a single row for the name, even when it is compared in
    // lower case.
    EXPECT_EQ(DBIO::GetValue(QStringLiteral("select count(*) from centerProperty where lower(propertyName)=?"),
                             {QStringLiteral("backupway")})
                  .toInt(),
              1);

    const CenterSettings read = CenterAdmin::read();
    EXPECT_EQ(read.backupWay, 1);
    EXPECT_EQ(read.backupPath, folder.path());
    EXPECT_TRUE(read.smsAlert);
    {
        frmCenter again;
        EXPECT_TRUE(again.optAuto()->isChecked());
        EXPECT_EQ(again.txtBackupPath()->text(), folder.path());
        EXPECT_TRUE(again.chkSmsAlert()->isChecked());
        again.optManual()->setChecked(true);
        again.chkSmsAlert()->setChecked(false);
        again.cmdSave_Click();
    }
    EXPECT_EQ(DBIO::GetCenterProperty(QStringLiteral("BackupWay")), QStringLiteral("0"));
    EXPECT_EQ(DBIO::GetCenterProperty(QStringLiteral("smsalert")), QStringLiteral("0"));
    // A folder that is gone leaves the default.
    DBIO::SetCenterProperty(QStringLiteral("BackupPath"), folder.path() + QStringLiteral("/gone"));
    // read() checks that the folder exists and returns an empty path when it does not, rather than
    // the stored string.
    EXPECT_TRUE(CenterAdmin::read().backupPath.isEmpty());
    DBIO::SetCenterProperty(QStringLiteral("BackupWay"), QStringLiteral("7"));
    // An unknown stored way such as 7 reads back as 1, the automatic way.
    EXPECT_EQ(CenterAdmin::read().backupWay, 1);
}

TEST_P(CenterAdminTest, ALogDayRunsFromMidnightToItsLastSecond)
{
    const QDate day(2024, 5, 10);
    // The entries at 23:59:59 on the day before and at 00:00:00 on the day after bracket the
    // period. Only the three entries on 2024-05-10, including both of its boundary seconds, may
    // appear.
    log(QDateTime(day.addDays(-1), QTime(23, 59, 59)), QStringLiteral("before"));
    log(QDateTime(day, QTime(0, 0, 0)), QStringLiteral("first"));
    log(QDateTime(day, QTime(12, 0, 0)), QStringLiteral("noon"));
    log(QDateTime(day, QTime(23, 59, 59)), QStringLiteral("last"));
    log(QDateTime(day.addDays(1), QTime(0, 0, 0)), QStringLiteral("after"));
    const CenterAdmin::LogGrid grid = CenterAdmin::logGrid(day, day);
    ASSERT_TRUE(grid.read);
    ASSERT_EQ(grid.rows.size(), 3);
    EXPECT_EQ(grid.rows[0], (QStringList{QStringLiteral("2024-05-10"), QStringLiteral("00:00:00"),
                                         QStringLiteral("first"), QStringLiteral("管理员")}));
    EXPECT_EQ(grid.rows[2][2], QStringLiteral("last"));
    // shownRows is the number of grid rows to display, so three entries still give 40 rows.
    EXPECT_EQ(grid.shownRows, 40);
    EXPECT_EQ(grid.label, QStringLiteral("共计3条日志记录！"));
}

TEST_P(CenterAdminTest, TheGridHasFortyRowsOrOnePerEntry)
{
    const QDate day = kNow.date();
    // With 0, 40 and 41 entries the grid has 40, 40 and 41 rows: std::max(40, entries). Only a
    // count above 40 makes the grid grow.
    for (const int entries : {0, 40, 41}) {
        SCOPED_TRACE(entries);
        DBIO::ExecuteSQL(QStringLiteral("delete from centerlog"));
        {
            // The inserts share one transaction and commit before the window opens, so it reads
            // them all.
            DbTransaction tx;
            for (int i = 0; i < entries; ++i)
                log(QDateTime(day, QTime(8, 0, 0)).addSecs(i), QStringLiteral("entry %1").arg(i));
            tx.commit();
        }
        frmCenterLog w;
        // The window opens on today's date, and the entries at 08:00:00 plus i seconds fall inside
        // it, in ascending order of time.
        EXPECT_EQ(w.grdLog()->rowCount(), std::max(40, entries));
        EXPECT_EQ(w.grdLog()->columnCount(), 4);
        EXPECT_EQ(w.grdLog()->horizontalHeaderItem(2)->text(), QStringLiteral("内容"));
        EXPECT_EQ(w.lblStatus()->text(), QStringLiteral("共计%1条日志记录！").arg(entries));
        if (entries > 0) {
            EXPECT_EQ(w.grdLog()->item(entries - 1, 2)->text(), QStringLiteral("entry %1").arg(entries - 1));
        }
        EXPECT_EQ(w.dtpFrom()->date(), day);
        EXPECT_EQ(w.dtpTo()->date(), day);
    }
}

TEST_P(CenterAdminTest, PurgeDeletesEntriesThreeCalendarMonthsBack)
{
    // Today is 2024-05-15: February and earlier go, March stays (fewer than 90 days matter not).
    log(QDateTime(QDate(2024, 1, 31), QTime(12, 0, 0)), QStringLiteral("january"));
    log(QDateTime(QDate(2024, 2, 1), QTime(0, 0, 0)), QStringLiteral("first of february"));
    log(QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59)), QStringLiteral("last second of february"));
    log(QDateTime(QDate(2024, 3, 1), QTime(0, 0, 0)), QStringLiteral("first of march"));
    log(QDateTime(QDate(2024, 5, 1), QTime(0, 0, 0)), QStringLiteral("may"));
    frmCenterLog w;
    ask.answer = false;
    // Declining the confirmation leaves all five entries.
    w.cmdPurge_Click();
    EXPECT_EQ(ask.texts.last(), QStringLiteral("确认删除三个月前的日志记录吗？"));
    EXPECT_EQ(contents().size(), 5);
    const int shown = w.grdLog()->rowCount();
    ask.answer = true;
    // With the boundary at 2024-03-01 00:00:00, the January and February entries go and the March
    // entry at exactly that second stays. The success notice is added to the log, while the grid
    // keeps its earlier row count.
    w.cmdPurge_Click();
    EXPECT_EQ(contents(), (QStringList{QStringLiteral("first of march"), QStringLiteral("may"),
                                       QStringLiteral("成功删除三个月前的日志记录！")}));
    EXPECT_EQ(w.lblStatus()->text(), QStringLiteral("成功删除三个月前的日志记录！"));
    EXPECT_EQ(w.grdLog()->rowCount(), shown); // not refilled

    // On the 1st of a month the boundary moves with it: 2024-06-01 takes March along.
    EXPECT_TRUE(CenterAdmin::purgeOldEntries(QDateTime(QDate(2024, 6, 1), QTime(0, 0, 1))));
    // At 2024-06-01 00:00:01 the boundary is 2024-04-01, so the March entry is purged and the May
    // entry stays.
    EXPECT_FALSE(contents().contains(QStringLiteral("first of march")));
    EXPECT_TRUE(contents().contains(QStringLiteral("may")));
}

// The suite runs once for each backend that TestDatabase reports, named by BackendName.
INSTANTIATE_TEST_SUITE_P(Backends, CenterAdminTest, ::testing::ValuesIn(TestDatabase::backends()), BackendName());
} // namespace
