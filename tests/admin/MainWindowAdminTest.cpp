// The administration in the main window: the menu keys reach the windows, a deletion selects
// the first station, the minute's reading shows stations changed by another copy, and a
// restore shows every station as not connected until it sends again.
#include "AdminCommands.h"
#include "AskRecorder.h"
#include "Clock.h"
#include "CommunicationService.h"
#include "DBIO.h"
#include "MainMenu.h"
#include "Session.h"
#include "SiteAdminStore.h"
#include "Skins.h"
#include "StatusLog.h"
#include "TestDatabase.h"
#include "frmMain.h"

#include <QAction>
#include <QLabel>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

namespace
{
// Tests how the main window drives station administration for each database backend. A frmMain is
// loaded with two stations, and AdminCommands installs the handlers behind its menu keys.
// Deletions go through the keyDelSite action, answered by AskRecorder. Changes made by another
// copy are written through SiteAdminStore and picked up when the test calls the communication
// service's tick60s. A restore is simulated with reloadAfterRestore on sites that hold bound
// connections. Each check reads the window's station tree, status panel and selection, or the
// SiteList's records and image role.
class MainWindowAdminTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        db = std::make_unique<TestDatabase>(GetParam());
        // The skins settings file lives in the temporary directory, so no test reads or writes a
        // settings file outside it.
        Skins::setSettingsFile(dir.filePath(QStringLiteral("skins.ini")));
        // Listen port 0 is passed so the window does not claim a fixed port during the tests.
        frmMain::setListenPort(0);
        StatusLog::instance().clear();
        Session::current() = Session{};
        Session::current().CurrentUserName = Session::AdministratorName;
        Session::current().CurrentUserLevel = 1;
        // FirstLogin is false, so User_Login runs the normal login path for the administrator.
        Session::current().FirstLogin = false;
        db->addSite(QStringLiteral("一号站"), QStringLiteral("88888880000001"));
        db->addSite(QStringLiteral("二号站"), QStringLiteral("88888880000002"));
        // Installed after the two stations exist, so the menu handlers act on this database.
        AdminCommands::install();
    }
    void TearDown() override
    {
        // The handlers are removed before the database is dropped, so none of them can run against
        // a database that is gone.
        AdminCommands::uninstall();
        Skins::setSettingsFile({});
        Session::current() = Session{};
        db.reset();
    }
    static QStringList treeNames(frmMain &w)
    {
        QStringList names;
        QAbstractItemModel *m = w.stationTree()->model();
        for (int r = 0; m && r < m->rowCount(); ++r)
            names << m->index(r, 0).data().toString();
        return names;
    }
    QTemporaryDir dir;
    AskRecorder ask;
    std::unique_ptr<TestDatabase> db;
};

TEST_P(MainWindowAdminTest, DeletingAStationSelectsTheFirstOne)
{
    frmMain w;
    w.load();
    // Row 1 is the second station. Deleting it checks that the selection falls back to row 0
    // rather than staying on a row that no longer exists.
    w.User_Login();
    w.SelectStation(1);
    // The answer stays true, so the second trigger also deletes, without setting it again.
    ask.answer = true;
    w.mainMenu()->action(QStringLiteral("keyDelSite"))->trigger();
    EXPECT_EQ(ask.texts.last(), QStringLiteral("确定将此基站删除吗？"));
    EXPECT_EQ(treeNames(w), QStringList{QStringLiteral("一号站")});
    EXPECT_EQ(w.statusPanel(1)->text(), QStringLiteral("当前站点:一号站"));
    EXPECT_EQ(w.stationTree()->currentIndex().row(), 0);
    // No status log notice containing that phrase is written when a station is deleted.
    EXPECT_FALSE(StatusLog::instance().text().contains(QStringLiteral("还没有安装")));
    w.mainMenu()->action(QStringLiteral("keyDelSite"))->trigger();
    EXPECT_TRUE(treeNames(w).isEmpty());
    // Once the last station is gone, the hint for the empty tree is shown instead of a selection.
    EXPECT_TRUE(w.emptyTreeHint()->isVisibleTo(&w));
}

TEST_P(MainWindowAdminTest, TheMinuteShowsStationsChangedByAnotherCopy)
{
    frmMain w;
    w.load();
    w.User_Login();
    w.SelectStation(1);
    // Written straight to the database through SiteAdminStore, bypassing the window, as another
    // copy of the centre would.
    SiteFields added;
    added.siteName = QStringLiteral("三号站");
    added.sid = QStringLiteral("88888880000003");
    SiteAdminStore::insertSite(added);
    SiteAdminStore::renameSite(QStringLiteral("一号站"), QStringLiteral("一号站甲"));
    // The minute's tick at an explicit time reads the site table again. The renamed station keeps
    // its place and the new one is added last.
    w.service().tick60s(QDateTime(QDate(2024, 3, 5), QTime(9, 1, 0)));
    EXPECT_EQ(treeNames(w),
              (QStringList{QStringLiteral("一号站甲"), QStringLiteral("二号站"), QStringLiteral("三号站")}));
    // The selection stays on the second station even though the tree was rebuilt around it.
    EXPECT_EQ(w.stationTree()->currentIndex().row(), 1);
    EXPECT_EQ(w.statusPanel(1)->text(), QStringLiteral("当前站点:二号站"));

    // The selected station deleted elsewhere: the first one is shown.
    SiteAdminStore::deleteSite(QStringLiteral("二号站"), QStringLiteral("88888880000002"));
    w.service().tick60s(QDateTime(QDate(2024, 3, 5), QTime(9, 2, 0)));
    EXPECT_EQ(treeNames(w), (QStringList{QStringLiteral("一号站甲"), QStringLiteral("三号站")}));
    EXPECT_EQ(w.statusPanel(1)->text(), QStringLiteral("当前站点:一号站甲"));
    EXPECT_EQ(w.stationTree()->currentIndex().row(), 0);
}

TEST_P(MainWindowAdminTest, AfterARestoreEveryStationShowsNotConnected)
{
    frmMain w;
    w.load();
    SiteList &sites = w.service().sites();
    sites.bind(0, 1, QStringLiteral("127.0.0.1"));
    sites.bind(1, 2, QStringLiteral("127.0.0.1"));
    // A bound station shows image 2 before the restore, so the later value 1 proves that the
    // restore changed it.
    ASSERT_EQ(sites.index(0, 0).data(SiteList::ImageRole).toInt(), 2);
    w.service().reloadAfterRestore();
    for (int row = 0; row < sites.size(); ++row) {
        EXPECT_EQ(sites.index(row, 0).data(SiteList::ImageRole).toInt(), 1);
        // The restore also drops each socket binding; -1 means no connection.
        EXPECT_EQ(sites.record(row).socketIndex, -1);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, MainWindowAdminTest, ::testing::ValuesIn(TestDatabase::backends()), BackendName());
} // namespace
