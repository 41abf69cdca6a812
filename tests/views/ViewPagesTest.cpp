// The view pages in the main window, as an operator uses them: the tabs they take, a station
// selected, paging, refreshes, the history view's station requests, the reports' buttons and
// the exports through the save dialog.
#include "AlarmPage.h"
#include "Clock.h"
#include "CommunicationService.h"
#include "DataViews.h"
#include "ExportFlow.h"
#include "GridTableModel.h"
#include "GridView.h"
#include "HistoryPage.h"
#include "RealTimePage.h"
#include "ReportPages.h"
#include "Session.h"
#include "Skins.h"
#include "ViewFixture.h"
#include "ViewHooks.h"
#include "frmMain.h"

#include "../gui/AskRecorder.h"

#include <QAbstractItemModelTester>
#include <QDateEdit>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace ViewFixture;

namespace
{

const QString kAdmin = QStringLiteral("管理员");
const QString kSid1 = QStringLiteral("TEST0000000001");
const QString kSid2 = QStringLiteral("TEST0000000002");

// Each test gets a new database with two stations. 一号站 has B01 and 011 and 20 real-time records
// one minute apart from 08:00 (COD = i). 二号站 has one 060 record at 09:00. The save dialog is
// replaced by a hook that records the proposed path and returns chosenPath; an empty chosenPath
// acts as a cancel. Opening a file is recorded and reports success.
class ViewPages : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        db = std::make_unique<TestDatabase>(GetParam());
        recorder = std::make_unique<Recorder>();
        // The skins settings file lives in the temporary directory, which is removed with the
        // fixture.
        Skins::setSettingsFile(dir.filePath(QStringLiteral("skins.ini")));
        frmMain::setListenPort(0);
        // Fixing the clock at noon on 2024-03-05 sets the date pickers and the time part of export
        // file names.
        Clock::setFixed(at(2024, 3, 5, 12));
        db->addSite(QStringLiteral("一号站"), kSid1);
        db->addSite(QStringLiteral("二号站"), kSid2);
        assign(QStringLiteral("一号站"), {QStringLiteral("B01"), QStringLiteral("011")});
        assign(QStringLiteral("二号站"), {QStringLiteral("060")});
        for (int i = 0; i < 20; ++i)
            realTime(kSid1, at(2024, 3, 5, 8).addSecs(60 * i), {{QStringLiteral("011"), i, QStringLiteral("N")}});
        realTime(kSid2, at(2024, 3, 5, 9), {{QStringLiteral("060"), 0.5, QStringLiteral("N")}});
        ViewHooks::install();
        ExportFlow::setSaveAs([this](QWidget *, const QString &proposed) {
            proposedPaths << proposed;
            return chosenPath;
        });
        ExportFlow::setOpen([this](const QString &path) {
            opened << path;
            return true;
        });
    }
    void TearDown() override
    {
        // The hooks are cleared and the session is emptied so the next test starts without them.
        // The recorder and the database go last.
        ExportFlow::setSaveAs({});
        ExportFlow::setOpen({});
        ViewHooks::uninstall();
        Skins::setSettingsFile({});
        Session::current() = Session{};
        Clock::setFixed({});
        recorder.reset();
        db.reset();
    }
    // Writes the session fields directly, with no login dialog. FirstLogin false marks the sign-in
    // as not the first.
    static void signIn(const QString &name, int level)
    {
        Session::current().CurrentUserName = name;
        Session::current().CurrentUserLevel = level;
        Session::current().FirstLogin = false;
    }
    // Works like rows() but goes through the Qt model. Grid rows the model treats as header do not
    // show up here.
    static QStringList modelRows(const QAbstractItemModel *m)
    {
        QStringList out;
        for (int r = 0; r < m->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < m->columnCount(); ++c)
                cells << m->index(r, c).data().toString();
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }
    static QStringList headers(const QAbstractItemModel *m)
    {
        QStringList out;
        for (int c = 0; c < m->columnCount(); ++c)
            out << m->headerData(c, Qt::Horizontal).toString();
        return out;
    }
    // Finds the window's DataViews child. It is null if the window built none.
    static DataViews *views(frmMain &w) { return w.findChild<DataViews *>(); }

    QTemporaryDir dir;
    AskRecorder ask;
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<Recorder> recorder;
    QString chosenPath;
    QStringList proposedPaths, opened;
};

TEST_P(ViewPages, TheViewsTakeTheirTabsAndFollowTheSelectedStation)
{
    signIn(kAdmin, 1);
    frmMain w;
    w.load();
    w.resize(1240, 760);
    w.show();
    // Run once the window is laid out, so the first station's pages are filled before they are
    // read.
    QCoreApplication::processEvents(); // the views fill once the window is laid out
    QTabWidget *tabs = w.viewTabs();
    const QStringList captions{QStringLiteral("实时数据"), QStringLiteral("历史数据"), QStringLiteral("报警信息"),
                               QStringLiteral("数据曲线"), QStringLiteral("统计报表"), QStringLiteral("数据比较"),
                               QStringLiteral("站点比较")};
    ASSERT_EQ(tabs->count(), captions.size());
    for (int i = 0; i < tabs->count(); ++i)
        EXPECT_EQ(tabs->tabText(i), captions[i]);
    DataViews *v = views(w);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(tabs->widget(0), v->realTimePage());
    EXPECT_EQ(tabs->widget(1), v->historyPage());
    EXPECT_EQ(tabs->widget(2), v->alarmPage());
    EXPECT_EQ(tabs->widget(4), v->reportPages());
    EXPECT_EQ(v->reportPages()->count(), 5);

    // The first station is selected at load: its newest page, and its alarm list.
    const QAbstractItemModel *rt = v->realTimePage()->grid()->model();
    // 一号站 has B01 and 011 assigned, and each gets a value column and a flag column.
    EXPECT_EQ(headers(rt), (QStringList{QStringLiteral("时间"), QStringLiteral("污水"), QStringLiteral("标志位"),
                                        QStringLiteral("化学需氧量（CODcr）"), QStringLiteral("标志位")}));
    ASSERT_EQ(rt->rowCount(), 15);
    // The newest record, 19 at 08:19, comes first. The B01 cells are empty and COD is 19.
    EXPECT_EQ(modelRows(rt)[0], QStringLiteral("2024-03-05 08:19:00|||19|N"));
    EXPECT_EQ(modelRows(v->alarmPage()->grid()->model()), QStringList());
    // The alarm model has no rows, while the grid itself holds the no-records message in cell (0,
    // 0).
    EXPECT_EQ(v->alarmPage()->model()->grid().text(0, 0), QStringLiteral("没有超标报警记录！"));

    // Paging with the buttons.
    QTest::mouseClick(v->realTimePage()->nextButton(), Qt::LeftButton);
    // Of the 20 records, the newest page showed 19..5. Next shows 4..0, five rows, so row index 5
    // is blank.
    EXPECT_EQ(modelRows(rt)[0], QStringLiteral("2024-03-05 08:04:00|||4|N"));
    EXPECT_EQ(modelRows(rt)[5], QStringLiteral("||||"));
    QTest::mouseClick(v->realTimePage()->previousButton(), Qt::LeftButton);
    EXPECT_EQ(modelRows(rt)[0], QStringLiteral("2024-03-05 08:19:00|||19|N"));

    // Another station: the paging starts anew.
    alarm(kSid2, at(2024, 3, 5, 9), QStringLiteral("060"), 3, 1, 2);
    // Switching station starts 二号站's paging at its newest record and reloads its alarm list.
    w.SelectStation(1);
    EXPECT_EQ(modelRows(rt)[0], QStringLiteral("2024-03-05 09:00:00|0.5|N"));
    EXPECT_EQ(v->realTimePage()->builder().newestShown(), at(2024, 3, 5, 9));
    EXPECT_EQ(modelRows(v->alarmPage()->grid()->model()).value(0),
              QStringLiteral("2024-03-05 09:00:00|氨氮|3|超标报警|0|0|OK||"));
}

TEST_P(ViewPages, StoredRecordsOfTheSelectedStationAndTheMinuteRefreshReadTheNewestPage)
{
    // Runs first as an administrator (level 1), then as a level-0 user whose stations come from
    // the usersite row.
    for (const int level : {1, 0}) {
        signIn(level == 1 ? kAdmin : QStringLiteral("李四"), level);
        if (level == 0) {
            db->addUser(QStringLiteral("李四"), QStringLiteral("l"), 0);
            DBIO::ExecuteSQL(QStringLiteral("insert into usersite (username, sid) values (?,?)"),
                             {QStringLiteral("李四"), kSid1});
        }
        frmMain w;
        w.load();
        QCoreApplication::processEvents();
        DataViews *v = views(w);
        ASSERT_NE(v, nullptr);
        const QAbstractItemModel *rt = v->realTimePage()->grid()->model();
        // The page is moved off the newest one first, so the refresh can be seen to go back to it.
        QTest::mouseClick(v->realTimePage()->nextButton(), Qt::LeftButton);
        const QDateTime t = at(2024, 3, 5, level == 1 ? 10 : 11);
        realTime(kSid1, t, {{QStringLiteral("011"), 99, QStringLiteral("N")}});
        if (level == 1) {
            // Another station's record changes nothing; the selected station's, once the drain is over.
            Q_EMIT w.service().realTimeStored(kSid2);
            QCoreApplication::processEvents();
            EXPECT_EQ(modelRows(rt)[0], QStringLiteral("2024-03-05 08:04:00|||4|N"));
            // Two signals for the selected station. After the events are processed, one check
            // confirms the newest page, now headed by the new record.
            Q_EMIT w.service().realTimeStored(kSid1);
            Q_EMIT w.service().realTimeStored(kSid1);
            QCoreApplication::processEvents();
        } else {
            // Here the check follows at once with no processEvents, so this refresh reloads the
            // page on the spot.
            Q_EMIT w.service().viewsNeedRefresh();
        }
        EXPECT_EQ(modelRows(rt)[0], t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral("|||99|N"))
            << "level " << level;
    }
}

TEST_P(ViewPages, TabsSelectMinuteDataAndReadTheAlarmList)
{
    signIn(kAdmin, 1);
    frmMain w;
    w.load();
    DataViews *v = views(w);
    ASSERT_NE(v, nullptr);
    // Day is set first, so that switching to the history tab can be seen to bring the kind back to
    // Minute.
    v->historyPage()->setKind(HistoryView::Kind::Day);
    w.viewTabs()->setCurrentIndex(1);
    EXPECT_EQ(v->historyPage()->kind(), HistoryView::Kind::Minute);
    EXPECT_EQ(v->historyPage()->model()->rowCount(), 0); // switching does not load
    alarm(kSid1, at(2024, 3, 5, 11), QStringLiteral("011"), 200, 1, 1);
    w.viewTabs()->setCurrentIndex(2);
    // Opening the alarm tab loads the list: one alarm row and the blank row.
    EXPECT_EQ(v->alarmPage()->model()->rowCount(), 2); // the alarm and the empty row
    // The date pickers start on the fixed clock's day.
    EXPECT_EQ(v->historyPage()->startDate()->date(), QDate(2024, 3, 5));
    EXPECT_EQ(v->alarmPage()->endDate()->date(), QDate(2024, 3, 5));
    EXPECT_EQ(v->reportPages()->picker(ReportPages::MonthlyDischarge)->date(), QDate(2024, 3, 5));
}

TEST_P(ViewPages, ResendRequestsGoOnlyToAConnectedStation)
{
    db->addUser(QStringLiteral("李四"), QStringLiteral("l"), 0);
    DBIO::ExecuteSQL(QStringLiteral("insert into usersite (username, sid) values (?,?)"),
                     {QStringLiteral("李四"), kSid1});
    signIn(QStringLiteral("李四"), 0);
    // Each case gives the connection state, the button pressed, the history kind, and the segment
    // the command must carry.
    struct Case {
        const char *label;
        bool connected;
        bool history;
        HistoryView::Kind kind;
        QString segment; // what the packet carries; empty: nothing is sent
    };
    const Case cases[] = {
        {"not connected", false, true, HistoryView::Kind::Minute, {}},
        {"hour data", true, true, HistoryView::Kind::Hour, QStringLiteral("CN=2061;")},
        {"day data", true, true, HistoryView::Kind::Day, QStringLiteral("CN=2031;")},
        {"running times", true, false, HistoryView::Kind::Minute, QStringLiteral("CN=2041;")},
    };
    for (const Case &c : cases) {
        // UserCommand is emptied at the start of each case, so the row count below belongs to this
        // case alone.
        DBIO::ExecuteSQL(QStringLiteral("delete from UserCommand"));
        DBIO::ExecuteSQL(QStringLiteral("update site set isconnected=? where sid=?"), {c.connected ? 1 : 0, kSid1});
        // A new window for each case, built after isconnected has been set.
        frmMain w;
        w.load();
        HistoryPage *page = views(w)->historyPage();
        page->setKind(c.kind);
        page->startDate()->setDate(QDate(2024, 3, 1));
        page->endDate()->setDate(QDate(2024, 3, 2));
        QTest::mouseClick(c.history ? page->historyRequestButton() : page->runtimeRequestButton(), Qt::LeftButton);
        // A connected station gets exactly one command row addressed to its sid. An unconnected
        // one gets none.
        const Records rows = DBIO::GetRecords(QStringLiteral("select sid, cmdstr, flag from UserCommand"));
        if (c.segment.isEmpty()) {
            EXPECT_TRUE(rows.isEmpty()) << c.label;
            continue;
        }
        ASSERT_EQ(rows.size(), 1) << c.label;
        EXPECT_EQ(rows[0][0].toString(), kSid1);
        const QString packet = rows[0][1].toString();
        EXPECT_TRUE(packet.contains(c.segment)) << c.label << ": " << packet.toStdString();
        // The range runs from midnight of the start date to 23:59:59 of the end date.
        EXPECT_TRUE(packet.contains(QStringLiteral("BeginTime=20240301000000,EndTime=20240302235959"))) << c.label;
        EXPECT_TRUE(packet.endsWith(QStringLiteral("\r\n"))) << c.label;
    }
}

TEST_P(ViewPages, HistoryLoadsAndExportsThroughTheSaveDialog)
{
    history(kSid1, at(2024, 3, 5, 8), 2051,
            {{QStringLiteral("B01"), 1.5, 1, 1, 1}, {QStringLiteral("011"), 2, 3, 4, 5}});
    signIn(kAdmin, 1);
    frmMain w;
    w.load();
    w.show();
    HistoryPage *page = views(w)->historyPage();
    w.viewTabs()->setCurrentWidget(page);
    QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
    EXPECT_EQ(headers(page->grid()->model()),
              (QStringList{QStringLiteral("时间"), QStringLiteral("排放量"), QStringLiteral("化学需氧量（CODcr）"),
                           QStringLiteral("因子排放量")}));
    // The one row shows B01's Cou 1.5, 011's Avg 4 and 011's Cou 2.
    EXPECT_EQ(modelRows(page->grid()->model()), QStringList{QStringLiteral("2024-03-05 08:00:00|1.5|4|2")});
    // Column widths follow the grid: 2000 twips for the time.
    EXPECT_EQ(page->grid()->columnWidth(0), page->grid()->toPixels(2000));

    // Cancelled: nothing written.
    chosenPath.clear();
    // With chosenPath empty, the dialog is asked once, nothing is written and nothing is opened.
    QTest::mouseClick(page->exportButton(), Qt::LeftButton);
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_EQ(proposedPaths.size(), 1);
    EXPECT_TRUE(
        QFileInfo(proposedPaths[0]).fileName().startsWith(QStringLiteral("一号站水质自动监测站日报表_20240305_120000")))
        << proposedPaths[0].toStdString();

    // The window's pane shows the status lines.
    chosenPath = dir.filePath(QStringLiteral("历史"));
    StatusLog::instance().clear();
    QTest::mouseClick(page->exportButton(), Qt::LeftButton);
    // The chosen path has no extension, so .xlsx is added to the written file.
    const QString written = chosenPath + QStringLiteral(".xlsx");
    EXPECT_TRUE(QFileInfo(written).isFile());
    EXPECT_EQ(opened, QStringList{written});
    // The status log names the written file in native path form.
    EXPECT_TRUE(StatusLog::instance().text().contains(QDir::toNativeSeparators(written)));
    // The next proposal is in the folder of the last export.
    QTest::mouseClick(page->exportButton(), Qt::LeftButton);
    // The next proposed path sits in the folder of the file just written.
    EXPECT_EQ(QFileInfo(proposedPaths.last()).absolutePath(), QFileInfo(written).absolutePath());

    // A target that refuses the file: the error in a box, the status line, no file.
    chosenPath = dir.filePath(QStringLiteral("历史.xlsx/其中.xlsx"));
    // The earlier export left a file at 历史.xlsx. Truncating it keeps it a plain file, so nothing
    // can be created beneath it and the write fails.
    QFile(dir.filePath(QStringLiteral("历史.xlsx"))).resize(0);
    StatusLog::instance().clear();
    recorder->boxes.clear();
    QTest::mouseClick(page->exportButton(), Qt::LeftButton);
    ASSERT_EQ(recorder->boxes.size(), 1);
    EXPECT_TRUE(recorder->boxes[0].contains(QLatin1Char(':')));
    // On failure, the status log ends with the export error line.
    EXPECT_TRUE(StatusLog::instance().text().endsWith(QStringLiteral("导出Excel报表出错，请检查Excel是否安装正确！")));
    EXPECT_FALSE(QFileInfo::exists(chosenPath));
}

TEST_P(ViewPages, ReportPagesBuildAndExportInTheirLayouts)
{
    // Three hourly rows (2061) for hours 0 to 2, and one daily row (2031) for the 5th.
    for (int h = 0; h < 3; ++h)
        history(kSid1, at(2024, 3, 5, h), 2061,
                {{QStringLiteral("B01"), 1, 2, 3, 4}, {QStringLiteral("011"), 5, 6, 7, 8}});
    history(kSid1, at(2024, 3, 5), 2031, {{QStringLiteral("B01"), 1, 2, 3, 4}, {QStringLiteral("011"), 5, 6, 7, 8}});
    signIn(kAdmin, 1);
    frmMain w;
    w.load();
    w.show();
    ReportPages *pages = views(w)->reportPages();
    w.viewTabs()->setCurrentWidget(pages);
    // The first two report pages read the three hourly rows. The other three read the single daily
    // row.
    const int expectedRecords[] = {3, 3, 1, 1, 1};
    for (int p = 0; p < ReportPages::PageCount; ++p) {
        const auto page = ReportPages::Page(p);
        pages->setCurrentIndex(p);
        QTest::mouseClick(pages->buildButton(page), Qt::LeftButton);
        const GridTableModel *model = pages->model(page);
        // Pages up to HourlyFlow have five rows of frame and header above the data. The later ones
        // have four.
        const int header = p <= ReportPages::HourlyFlow ? 5 : 4;
        EXPECT_EQ(model->grid().rowCount(), header + expectedRecords[p]) << p;
        // The frame and header rows show in the table, merged.
        EXPECT_FALSE(model->headerInView());
        // Row 0 spans every column. On the hourly pages, row 3's first cell spans two rows.
        EXPECT_EQ(pages->grid(page)->columnSpan(0, 0), model->grid().columnCount()) << p;
        EXPECT_EQ(pages->grid(page)->rowSpan(3, 0), p <= ReportPages::HourlyFlow ? 2 : 1) << p;
        // Row 0 is 600 grid units high, turned into pixels.
        EXPECT_EQ(pages->grid(page)->rowHeight(0), pages->grid(page)->toPixels(600));

        chosenPath = dir.filePath(QStringLiteral("report%1.xlsx").arg(p));
        QTest::mouseClick(pages->exportButton(page), Qt::LeftButton);
        // chosenPath already ends in .xlsx, so the file must exist at exactly that path.
        ASSERT_TRUE(QFileInfo(chosenPath).isFile()) << p;
        EXPECT_TRUE(
            QFileInfo(proposedPaths.last()).fileName().startsWith(QStringLiteral("一号站水质自动监测站日报表_")));
    }
}

TEST_P(ViewPages, GridModelPassesTheItemModelChecks)
{
    GridTableModel model;
    // The tester stops the test at the first broken model rule while the grid is filled and
    // refilled.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.fill([](Grid &g) {
        g.setColumnCount(3);
        g.setRowCount(4);
        g.setHeaderRows(1);
        g.setText(0, 0, QStringLiteral("时间"));
        g.setText(1, 1, QStringLiteral("12.5"));
        g.setText(1, 2, QStringLiteral("N"));
    });
    EXPECT_TRUE(model.headerInView());
    // Four grid rows with one header row give three model rows. The header text moves into
    // headerData.
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("时间"));
    // A number cell is right-aligned and a text cell is left-aligned.
    EXPECT_EQ(model.index(0, 1).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
              Qt::AlignRight);
    EXPECT_EQ(model.index(0, 2).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
              Qt::AlignLeft);
    model.fill([](Grid &g) {
        g.clear();
        g.setColumnCount(2);
        g.setRowCount(5);
        // With four header rows and merged cells, the header stays in the table, and all five rows
        // are model rows.
        g.setHeaderRows(4);
        g.fillRow(0, QStringLiteral("title"));
        g.mergeEqualCells(0, 3);
    });
    EXPECT_FALSE(model.headerInView());
    EXPECT_EQ(model.rowCount(), 5);
}

INSTANTIATE_TEST_SUITE_P(Backends, ViewPages, ::testing::ValuesIn(TestDatabase::backends()), BackendName());

} // namespace
