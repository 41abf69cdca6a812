/*
 * Exercises the main window and the application object against each test database backend, with
 * three stations seeded. Tests sign in by writing the session directly, build frmMain, call load
 * and often User_Login, then inspect the station tree, status panels, menu rights and
 * communication service. Timers are driven by calling tick1s and tick60s with chosen times instead
 * of waiting. Message boxes are answered by AskRecorder, and the last two tests run CenterApp's
 * full login, switch and cancel sequence with an injected quit callback.
 */
#include "AskRecorder.h"
#include "CenterApp.h"
#include "Clock.h"
#include "CommunicationService.h"
#include "DBIO.h"
#include "MainMenu.h"
#include "RunLamp.h"
#include "Session.h"
#include "Skins.h"
#include "StationPanes.h"
#include "StatusLog.h"
#include "StatusPane.h"
#include "TestDatabase.h"
#include "frmLogin.h"
#include "frmMain.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace
{
// Administrator name used throughout; LoginSwitchCancelAndReload signs it in with
// TestDatabase::AdminPassword.
const QString kAdmin = QStringLiteral("管理员");

class MainWindowTest : public ::testing::TestWithParam<Backend>
{
protected:
    // The listen port is set before any window is built. The status log and session are cleared so
    // text checks see only this test's lines.
    void SetUp() override
    {
        db = std::make_unique<TestDatabase>(GetParam());
        Skins::setSettingsFile(dir.filePath(QStringLiteral("skins.ini")));
        frmMain::setListenPort(0);
        StatusLog::instance().clear();
        Session::current() = Session{};
        // Three stations in a known order, which the administrator's tree lists in the same order.
        db->addSite(QStringLiteral("一号站"), QStringLiteral("88888880000001"));
        db->addSite(QStringLiteral("二号站"), QStringLiteral("88888880000002"));
        db->addSite(QStringLiteral("三号站"), QStringLiteral("88888880000003"));
    }
    void TearDown() override
    {
        Skins::setSettingsFile({});
        Session::current() = Session{};
        Clock::setFixed({});
        db.reset();
    }
    // Bypasses the login dialog; FirstLogin is false so the window behaves as after a completed
    // sign-in.
    static void signIn(const QString &name, int level)
    {
        Session::current().CurrentUserName = name;
        Session::current().CurrentUserLevel = level;
        Session::current().FirstLogin = false;
    }
    // Grants a user one station through a usersite row with bound parameters.
    static void assign(const QString &user, const QString &sid)
    {
        DBIO::ExecuteSQL(QStringLiteral("insert into usersite (username, sid) values (?,?)"), {user, sid});
    }
    // Reads column 0 of the top-level rows only; a missing model yields an empty list.
    static QStringList treeNames(frmMain &w)
    {
        QStringList names;
        QAbstractItemModel *m = w.stationTree()->model();
        for (int r = 0; m && r < m->rowCount(); ++r)
            names << m->index(r, 0).data().toString();
        return names;
    }
    QTemporaryDir dir;
    // Declared before db, so it is destroyed after the database and stays installed as the
    // message-box handler for the whole test.
    AskRecorder ask;
    std::unique_ptr<TestDatabase> db;
};

TEST_P(MainWindowTest, RoleAndNameDecideListeningStationsAndRights)
{
    db->addUser(QStringLiteral("王五"), QStringLiteral("w"), 1);
    db->addUser(QStringLiteral("李四"), QStringLiteral("l"), 0);
    db->addUser(QStringLiteral("赵六"), QStringLiteral("z"), 2);
    for (const QString &user : {QStringLiteral("王五"), QStringLiteral("李四"), QStringLiteral("赵六")})
        assign(user, QStringLiteral("88888880000002"));
    struct Case {
        QString name;
        int level;
        bool listens;
        QStringList stations;
    };
    // The administrator name lists every station without any assignment here, while 王五 at the same
    // level 1 sees only his own. Both listen; levels 0 and 2 do not.
    const Case cases[] = {
        {kAdmin, 1, true, {QStringLiteral("一号站"), QStringLiteral("二号站"), QStringLiteral("三号站")}},
        {QStringLiteral("王五"), 1, true, {QStringLiteral("二号站")}},
        {QStringLiteral("李四"), 0, false, {QStringLiteral("二号站")}},
        {QStringLiteral("赵六"), 2, false, {QStringLiteral("二号站")}},
    };
    for (const Case &c : cases) {
        signIn(c.name, c.level);
        // Each case builds a fresh window, so load and the sign-in each log once per case.
        frmMain w;
        w.load();
        w.User_Login();
        const bool admin = c.level == 1;
        EXPECT_EQ(w.service().isCommunicationInstance(), c.listens) << c.name.toStdString();
        EXPECT_EQ(w.service().server() != nullptr, c.listens) << c.name.toStdString();
        EXPECT_EQ(treeNames(w), c.stations) << c.name.toStdString();
        // Panel 1 names the first station in the tree, panel 2 the signed-in user.
        EXPECT_EQ(w.statusPanel(1)->text(), QStringLiteral("当前站点:") + c.stations.first());
        EXPECT_EQ(w.statusPanel(2)->text(), QStringLiteral("当前用户:") + c.name);
        EXPECT_EQ(w.cmdGetStatus()->isEnabled(), admin);
        EXPECT_EQ(w.mainMenu()->action(QStringLiteral("keyManageUser")) != nullptr, admin);
        EXPECT_EQ(w.mainMenu()->action(QStringLiteral("keyConfigCenter"))->isEnabled(), admin);
        EXPECT_TRUE(w.windowTitle().startsWith(QStringLiteral("水质自动监测中心站V")));
        EXPECT_FALSE(w.emptyTreeHint()->isVisible());
    }
    // Each load wrote "程序启动！" and each sign-in its login line.
    const Records rows = DBIO::GetRecords(
        QStringLiteral("select content, username from centerlog where category=2 and content like ? order by content"),
        {QStringLiteral("%登陆系统！")});
    // Four cases give four login lines and four start lines; the like pattern matches only the
    // login suffix.
    EXPECT_EQ(rows.size(), 4);
    EXPECT_EQ(DBIO::GetValue(QStringLiteral("select count(*) from centerlog where category=2 and content=?"),
                             {QStringLiteral("程序启动！")})
                  .toInt(),
              4);
}

TEST_P(MainWindowTest, EmptyTreeShowsHowToAddStations)
{
    // With every site removed, the tree has no rows.
    DBIO::ExecuteSQL(QStringLiteral("delete from site"));
    signIn(kAdmin, 1);
    frmMain w;
    w.load();
    // Shown so isVisible reflects the hint's real state and its contents rectangle has a width.
    w.show();
    EXPECT_TRUE(treeNames(w).isEmpty());
    EXPECT_TRUE(w.emptyTreeHint()->isVisible());
    EXPECT_TRUE(w.emptyTreeHint()->text().contains(QStringLiteral("新建站点")));
    EXPECT_TRUE(StatusLog::instance().text().contains(QStringLiteral("新建站点")));
    // Each line of the hint fits the tree's width: none wraps into a lone last character.
    const QLabel *hint = w.emptyTreeHint();
    for (const QString &line : hint->text().split(QLatin1Char('\n')))
        EXPECT_LE(hint->fontMetrics().horizontalAdvance(line), hint->contentsRect().width()) << line.toStdString();
}

TEST_P(MainWindowTest, StationPanesAndTheBlinkingLamp)
{
    // One run-status row for station 1 only; station 3 has none.
    const QDateTime t(QDate(2024, 3, 5), QTime(8, 0, 0));
    DBIO::ExecuteSQL(QStringLiteral("insert into runstatus (datatime, mn, device_name, device_rs) values (?,?,?,?)"),
                     {t, QStringLiteral("88888880000001"), QStringLiteral("pump"), 1});
    signIn(QStringLiteral("李四"), 0);
    db->addUser(QStringLiteral("李四"), QStringLiteral("l"), 0);
    assign(QStringLiteral("李四"), QStringLiteral("88888880000001"));
    assign(QStringLiteral("李四"), QStringLiteral("88888880000003"));
    frmMain w;
    w.load();
    // Load selects the first assigned station, so the panes show station 1's last run-status time
    // and a green lamp.
    EXPECT_EQ(w.lblLastDataTime()->text(), QStringLiteral("2024-03-05 08:00:00"));
    EXPECT_EQ(w.runLamp()->color(), StationPanes::LampGreen);
    EXPECT_EQ(w.lblAlarm()->text(), QStringLiteral("没有超标信息!"));

    // Timer1 blinks green and black.
    w.service().tick1s(QDateTime(QDate(2024, 3, 5), QTime(9, 0, 0)));
    // A tick turns the green lamp black, and the next tick turns it back.
    EXPECT_EQ(w.runLamp()->color(), StationPanes::LampBlack);
    w.service().tick1s(QDateTime(QDate(2024, 3, 5), QTime(9, 0, 1)));
    EXPECT_EQ(w.runLamp()->color(), StationPanes::LampGreen);

    // A station without run status: red lamp that stays red, and a status line.
    w.SelectStation(1);
    // Index 1 is the second tree row, 三号站, because 李四 is assigned only stations 1 and 3.
    EXPECT_EQ(w.statusPanel(1)->text(), QStringLiteral("当前站点:三号站"));
    EXPECT_EQ(w.lblLastDataTime()->text(), QStringLiteral("当前站点没有运行状态数据!"));
    EXPECT_EQ(w.runLamp()->color(), StationPanes::LampRed);
    EXPECT_TRUE(StatusLog::instance().text().endsWith(QStringLiteral("三号站无运行状态数据！")));
    w.service().tick1s(QDateTime(QDate(2024, 3, 5), QTime(9, 0, 2)));
    // A red lamp does not blink: the next tick leaves it red.
    EXPECT_EQ(w.runLamp()->color(), StationPanes::LampRed);
}

TEST_P(MainWindowTest, Timer2RequestsRunTimesAtMinuteZeroOnly)
{
    // A viewing instance leaves its requests in UserCommand for the communication instance.
    // Connected, with data of the last minutes, so the minute's state refresh keeps it reachable.
    DBIO::ExecuteSQL(QStringLiteral("update site set isconnected=1, lastdatatime=? where sid=?"),
                     {QDateTime(QDate(2024, 3, 5), QTime(9, 58, 0)), QStringLiteral("88888880000001")});
    db->addUser(QStringLiteral("李四"), QStringLiteral("l"), 0);
    assign(QStringLiteral("李四"), QStringLiteral("88888880000001"));
    signIn(QStringLiteral("李四"), 0);
    frmMain w;
    w.load();
    const QString count = QStringLiteral("select count(*) from UserCommand");
    struct Case {
        QTime time;
        int rows;
    };
    // At 9:01:00 and 9:59:59 no row is queued; at 10:00:00 one UserCommand row appears. The clock
    // is fixed to the same instant as each tick, so any time the code reads agrees with it.
    for (const Case c : {Case{QTime(9, 1, 0), 0}, Case{QTime(9, 59, 59), 0}, Case{QTime(10, 0, 0), 1}}) {
        const QDateTime now(QDate(2024, 3, 5), c.time);
        Clock::setFixed(now);
        w.service().tick60s(now);
        EXPECT_EQ(DBIO::GetValue(count).toInt(), c.rows) << c.time.toString().toStdString();
    }
}

TEST_P(MainWindowTest, DeviceStatusButtonQueuesTheFrameForAReachableStationOnly)
{
    signIn(kAdmin, 1);
    frmMain w;
    w.load();
    w.User_Login();
    // User_Login has enabled the button for the administrator.
    ASSERT_TRUE(w.cmdGetStatus()->isEnabled());
    w.cmdGetStatus()->click(); // station 1 is not connected
    EXPECT_EQ(w.service().sendQueue().size(), 0u);
    EXPECT_TRUE(StatusLog::instance().text().endsWith(QStringLiteral("一号站没有连接，无法获取设备当前状态。")));
    // After the binding, SelectStation(0) refreshes the selection. The second click queues one
    // frame carrying socket index 1 from that binding, with 'C' as its second byte.
    w.service().sites().bind(0, 1, QStringLiteral("127.0.0.1"));
    w.SelectStation(0);
    w.cmdGetStatus()->click();
    EXPECT_TRUE(StatusLog::instance().text().endsWith(QStringLiteral("一号站获取设备当前状态的命令已加入发送队列。")));
    ASSERT_EQ(w.service().sendQueue().size(), 1u);
    EXPECT_EQ(w.service().sendQueue().head().getSockIndex(), 1);
    EXPECT_EQ(w.service().sendQueue().head().getBuff().at(1), 'C');
}

// The first window fits the screen the desktop leaves, frame included; a large screen gets the
// designed size, centred.
TEST(MainWindowPlace, TheFirstWindowFitsTheAvailableScreen)
{
    // An 8 by 38 pixel frame surrounds the client rectangle, and fit checks include it.
    const QSize frame(8, 38);
    struct Case {
        QRect available;
        QRect expected;
    };
    // Small screen: 1024-8 by 740-38 gives 1016 by 702 at the origin. Large screen: the designed
    // 1240 by 760 is centred, at x (1920-1240-8)/2=336 and y (1040-760-38)/2=121. Third screen:
    // (1280-1240-8)/2=16 and (800-760-38)/2=1, offset by the screen's origin.
    const Case cases[] = {
        {QRect(0, 0, 1024, 740), QRect(0, 0, 1016, 702)},
        {QRect(0, 0, 1920, 1040), QRect(336, 121, 1240, 760)},
        {QRect(1920, 30, 1280, 800), QRect(1920 + 16, 30 + 1, 1240, 760)},
    };
    for (const Case &c : cases) {
        const QRect g = frmMain::firstGeometry(c.available, frame);
        EXPECT_EQ(g, c.expected);
        // Every result, frame included, must lie inside the available rectangle.
        EXPECT_TRUE(c.available.contains(QRect(g.topLeft(), g.size() + frame)));
    }
}

// A window saved on a large screen is not restored at that size on a smaller one.
TEST(MainWindowPlace, ASavedWindowCountsOnlyWhereItFits)
{
    const QSize frame(8, 38);
    const QRect small(0, 0, 1024, 740);
    // The first rectangle is too large with its frame (1248 by 798 against 1024 by 740) and the
    // second fails by position. The third fits by size, since 1008 by 728 lies within 1024 by 740.
    EXPECT_FALSE(frmMain::fits(QRect(16, 40, 1240, 760), small, frame));
    EXPECT_FALSE(frmMain::fits(QRect(3000, 40, 800, 600), small, frame));
    EXPECT_TRUE(frmMain::fits(QRect(16, 40, 1000, 690), small, frame));
    EXPECT_TRUE(frmMain::fits(QRect(336, 121, 1240, 760), QRect(0, 0, 1920, 1040), frame));
}

TEST_P(MainWindowTest, ASkinChangeRecoloursTheStationTreeAtOnce)
{
    signIn(kAdmin, 1);
    frmMain w;
    w.load();
    w.show();
    // Switching skins back and forth, including back to skin 1, the tree's base and text colours
    // must follow the application palette at once.
    for (const char *key : {"keySkin2", "keySkin1", "keySkin2"}) {
        w.runCommand(QString::fromLatin1(key));
        EXPECT_EQ(w.stationTree()->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base))
            << key;
        EXPECT_EQ(w.stationTree()->palette().color(QPalette::Text), QApplication::palette().color(QPalette::Text))
            << key;
    }
}

TEST_P(MainWindowTest, MenuKeysReachRegisteredWindowsOrSayTheWindowIsMissing)
{
    signIn(kAdmin, 1);
    int loaded = 0;
    // A handler registered under MainWindowLoaded runs exactly once during load. Registering an
    // empty function afterwards removes it, so later windows are unaffected.
    frmMain::registerCommand(QStringLiteral("MainWindowLoaded"), [&loaded](frmMain &) { ++loaded; });
    frmMain w;
    w.load();
    frmMain::registerCommand(QStringLiteral("MainWindowLoaded"), {});
    EXPECT_EQ(loaded, 1);
    w.User_Login();
    w.mainMenu()->stationAction(QStringLiteral("mnuSiteVar"))->trigger();
    // A command with no registered handler writes a not-installed line to the status log naming
    // the item.
    EXPECT_TRUE(StatusLog::instance().text().endsWith(QStringLiteral("“监测因子”的窗口还没有安装到本程序中。")));
    QString seen;
    // The handler receives the window; here it reads the selected station, which after User_Login
    // is the first one.
    frmMain::registerCommand(QStringLiteral("keyModSiteVar"),
                             [&seen](frmMain &m) { seen = m.service().sites().selectedName(); });
    w.mainMenu()->action(QStringLiteral("keyModSiteVar"))->trigger();
    frmMain::registerCommand(QStringLiteral("keyModSiteVar"), {});
    EXPECT_EQ(seen, QStringLiteral("一号站"));
}

TEST_P(MainWindowTest, ExitAsksAndThenStopsTheDtuServiceAndTimer1)
{
    signIn(kAdmin, 1);
    frmMain w;
    w.load();
    QSignalSpy exits(&w, &frmMain::exitRequested);
    // Declining the question keeps Timer1 running and emits no exit request; the box title is the
    // program name.
    ask.answer = false;
    EXPECT_FALSE(w.requestExit());
    EXPECT_EQ(ask.texts.last(), QStringLiteral("真的退出程序吗？"));
    EXPECT_EQ(ask.titles.last(), QStringLiteral("水质自动监测中心站"));
    EXPECT_TRUE(w.timer1().isActive());
    EXPECT_EQ(exits.size(), 0);

    ask.answer = true;
    // Accepting through the exit menu item emits exitRequested once, stops Timer1 and logs that
    // the DTU service stopped.
    w.mainMenu()->action(QStringLiteral("keyExit"))->trigger();
    EXPECT_EQ(exits.size(), 1);
    EXPECT_FALSE(w.timer1().isActive());
    EXPECT_TRUE(StatusLog::instance().text().endsWith(QStringLiteral("DTU服务已停止")));
}

TEST_P(MainWindowTest, CloseBoxKeepsTheWindowLoaded)
{
    signIn(kAdmin, 1);
    frmMain w;
    w.load();
    w.show();
    // Waiting for exposure makes the close act on a real window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.close();
    // Without a tray the window is minimised instead of hidden; the service keeps running.
    EXPECT_TRUE(w.isHidden() || (w.windowState() & Qt::WindowMinimized));
    // After close, Timer1 is still active and the service still has a server.
    EXPECT_TRUE(w.timer1().isActive());
    EXPECT_NE(w.service().server(), nullptr);
}

TEST_P(MainWindowTest, LoginSwitchCancelAndReload)
{
    db->addUser(QStringLiteral("李四"), QStringLiteral("l"), 0);
    // CenterApp's quit is replaced by a counter, so the test process keeps running.
    CenterApp app;
    int quits = 0;
    app.setQuit([&] { ++quits; });
    // The login dialog appears only later, hence the waits that follow.
    ASSERT_TRUE(app.start(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.loginDialog() != nullptr; }, 2000));
    EXPECT_TRUE(Session::current().FirstLogin);
    frmLogin *login = app.loginDialog();
    login->txtUserName()->setText(kAdmin);
    login->txtPassword()->setText(QString::fromLatin1(TestDatabase::AdminPassword));
    login->cmdOK_Click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.mainWindow() != nullptr; }, 2000));
    // QPointer becomes null when the first window is deleted, which is how the reload below is
    // detected.
    QPointer<frmMain> first = app.mainWindow();
    EXPECT_TRUE(first->isVisible());
    EXPECT_NE(first->service().server(), nullptr);

    // "用户切换" then " 取消": the same window comes back under the same user.
    first->mainMenu()->action(QStringLiteral("keySwitchUser"))->trigger();
    // The switch hides the window and opens a login dialog with FirstLogin already false.
    EXPECT_FALSE(first->isVisible());
    ASSERT_NE(app.loginDialog(), nullptr);
    EXPECT_FALSE(Session::current().FirstLogin);
    app.loginDialog()->cmdCancel_Click();
    // Cancel brings back the same window object and user without quitting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first && first->isVisible(); }, 2000));
    EXPECT_EQ(app.mainWindow(), first.data());
    EXPECT_EQ(Session::current().CurrentUserName, kAdmin);
    EXPECT_EQ(quits, 0);

    // A switch to an ordinary user reloads the window as a viewing instance.
    first->runCommand(QStringLiteral("keySwitchUser"));
    // runCommand with the menu key has opened the login dialog, just as triggering the action did
    // above.
    app.loginDialog()->txtUserName()->setText(QStringLiteral("李四"));
    app.loginDialog()->txtPassword()->setText(QStringLiteral("l"));
    app.loginDialog()->cmdOK_Click();
    // Signing in at level 0 deletes the old window and creates a new one without a server and with
    // the view caption.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isNull() && app.mainWindow(); }, 2000));
    EXPECT_EQ(app.mainWindow()->service().server(), nullptr);
    EXPECT_EQ(app.mainWindow()->statusPanel(2)->text(), QStringLiteral("当前用户:李四"));
    EXPECT_EQ(app.mainWindow()->mainMenu()->action(QStringLiteral("keyModSite"))->text(), QStringLiteral("查看  "));
    EXPECT_EQ(quits, 0);
}

TEST_P(MainWindowTest, CancelAtFirstLoginEndsTheProgram)
{
    // With no one signed in, cancel reaches the quit callback and no main window is created.
    CenterApp app;
    int quits = 0;
    app.setQuit([&] { ++quits; });
    ASSERT_TRUE(app.start(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.loginDialog() != nullptr; }, 2000));
    app.loginDialog()->cmdCancel_Click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return quits == 1; }, 2000));
    EXPECT_EQ(app.mainWindow(), nullptr);
}

// Runs every test once per backend listed by TestDatabase::backends(), named through BackendName.
INSTANTIATE_TEST_SUITE_P(Backends, MainWindowTest, ::testing::ValuesIn(TestDatabase::backends()), BackendName());
} // namespace
