/*
 * Checks the status pane widget: its double-click enlarge and restore, text from the shared
 * StatusLog, the clear menu, the pane limit, scrolling while lines arrive, and where packets wrap.
 * ShowStatus lines go through the StatusLog singleton to its sink pane, each prefixed with the
 * Clock time. So each test fixes the clock and empties the log first.
 */
#include "StatusPane.h"
#include "Clock.h"
#include "StatusLog.h"

#include <QAction>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace
{
class StatusPaneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every expected line starts with this time, as "2024-03-05 07:08:09" followed by two
        // spaces.
        Clock::setFixed(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)));
        StatusLog::instance().clear();
    }
    // Passes an empty QDateTime, undoing the fixed time set in SetUp.
    void TearDown() override { Clock::setFixed({}); }
};

TEST_F(StatusPaneTest, DoubleClickEnlargesAndRestoresTheExactGeometry)
{
    QWidget window;
    window.resize(800, 600);
    auto *layout = new QVBoxLayout(&window);
    auto *top = new QWidget;
    auto *slot = new QWidget;
    // The slot keeps 120 px, and the stretch of 1 gives the rest of the window to the top widget.
    slot->setFixedHeight(120);
    layout->addWidget(top, 1);
    layout->addWidget(slot);
    auto *pane = new StatusPane(&window);
    // After attachTo, the pane takes the slot's geometry, as the check at 258 shows.
    pane->attachTo(slot);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const QRect normal = pane->geometry();
    EXPECT_EQ(normal, slot->geometry());
    EXPECT_EQ(pane->toolTip(), QStringLiteral("鼠标双击可放大或缩小此窗口！"));

    // A double-click on the viewport toggles the size; enlarged, the pane's top moves to
    // EnlargedTop while its width and bottom edge stay.
    QTest::mouseDClick(pane->viewport(), Qt::LeftButton);
    EXPECT_TRUE(pane->isEnlarged());
    const QRect big = pane->geometry();
    EXPECT_EQ(big.top(), StatusPane::EnlargedTop);
    EXPECT_EQ(big.bottom(), normal.bottom());
    EXPECT_EQ(big.width(), normal.width());
    EXPECT_GT(big.height(), normal.height());

    // A window resize while enlarged keeps the pane enlarged over the new place.
    window.resize(900, 700);
    // Lets the resize reach the layout and the pane before the bottom edges are compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(pane->geometry().bottom(), slot->geometry().bottom());

    // Goes back to the first size before restoring, so the pane should land on exactly the
    // rectangle recorded at first.
    window.resize(800, 600);
    QCoreApplication::processEvents();
    QTest::mouseDClick(pane->viewport(), Qt::LeftButton);
    EXPECT_FALSE(pane->isEnlarged());
    EXPECT_EQ(pane->geometry(), normal);
}

TEST_F(StatusPaneTest, ShowsLinesAndClearsFromItsMenu)
{
    StatusPane pane;
    EXPECT_TRUE(pane.isReadOnly());
    ShowStatus(QStringLiteral("开始监听端口2000"));
    ShowStatus(QStringLiteral("第二行"));
    // Lines are joined by "\n" in the order they were shown.
    EXPECT_EQ(pane.text(), QStringLiteral("2024-03-05 07:08:09  开始监听端口2000\n2024-03-05 07:08:09  第二行"));

    const QList<QAction *> items = pane.paneMenu()->actions();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0]->text(), QStringLiteral("清除信息"));
    // The one menu action empties both the pane and the log behind it.
    items[0]->trigger();
    EXPECT_TRUE(pane.text().isEmpty());
    EXPECT_TRUE(StatusLog::instance().text().isEmpty());

    // A pane made later (the window after a user switch) shows the earlier lines.
    ShowStatus(QStringLiteral("甲"));
    ShowStatus(QStringLiteral("乙"));
    {
        // A pane built after lines were logged fills itself from the log when it is constructed.
        StatusPane later;
        EXPECT_EQ(later.text(), QStringLiteral("2024-03-05 07:08:09  甲\n2024-03-05 07:08:09  乙"));
    }
    // Points the log's output at pane for the limit check that follows.
    StatusLog::instance().setSink(&pane);

    // Beyond the pane limit the next line replaces everything.
    StatusLog::instance().ShowStatus(QString(StatusLog::PaneLimit, QLatin1Char('x')));
    // The filler line of PaneLimit characters takes the log past its limit, so this line replaces
    // all earlier text.
    ShowStatus(QStringLiteral("新的一行"));
    EXPECT_EQ(pane.text(), QStringLiteral("2024-03-05 07:08:09  新的一行"));
}
// Scrolled up to read, the view stays where it is while lines arrive; a note counts them, and
// back at the end the pane shows the log as it stands (even after the 5000-character rule
// emptied it meanwhile).
TEST_F(StatusPaneTest, ReadingFurtherUpIsNotInterruptedByNewLines)
{
    QWidget window;
    window.resize(600, 300);
    auto *pane = new StatusPane(&window);
    // 150 px is too short for 60 lines, so the scroll bar gets a range and its maximum is above 0.
    pane->setGeometry(0, 0, 600, 150);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (int i = 0; i < 60; ++i)
        ShowStatus(QStringLiteral("行%1").arg(i));
    QScrollBar *bar = pane->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // While the view is at the end, new lines keep it at the maximum.
    EXPECT_EQ(bar->value(), bar->maximum());
    // Scrolled up, new lines are held back: the text, the bar value and a count of waiting lines
    // show this.
    bar->setValue(3);
    const QString before = pane->text();
    for (int i = 0; i < 5; ++i)
        ShowStatus(QStringLiteral("新行%1").arg(i));
    EXPECT_EQ(bar->value(), 3);
    EXPECT_EQ(pane->text(), before);
    EXPECT_EQ(pane->waitingLines(), 5);
    EXPECT_EQ(pane->waitingNote(), QStringLiteral("▼ 新信息5条"));
    // The log passes its limit meanwhile; the view still stays.
    StatusLog::instance().ShowStatus(QString(StatusLog::PaneLimit, QLatin1Char('x')));
    ShowStatus(QStringLiteral("最后一行"));
    EXPECT_EQ(bar->value(), 3);
    // Back at the end, the waiting lines are shown. Since the log passed its limit meanwhile, only
    // the last line is left.
    bar->setValue(bar->maximum());
    EXPECT_EQ(pane->waitingLines(), 0);
    EXPECT_TRUE(pane->waitingNote().isEmpty());
    EXPECT_EQ(pane->text(), QStringLiteral("2024-03-05 07:08:09  最后一行")) << pane->text().toStdString();
}

// After the double-click toggle the newest lines are in view.
TEST_F(StatusPaneTest, TheToggleShowsTheNewestLines)
{
    QWidget window;
    window.resize(600, 400);
    auto *slot = new QWidget(&window);
    // The slot sits low in the window, at y 300 and 80 px high, so enlarging has room upwards.
    slot->setGeometry(0, 300, 600, 80);
    auto *pane = new StatusPane(&window);
    pane->attachTo(slot);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (int i = 0; i < 80; ++i)
        ShowStatus(QStringLiteral("行%1").arg(i));
    // Round 0 enlarges and round 1 restores; after each one the bar must be at its maximum.
    for (int round = 0; round < 2; ++round) {
        QTest::mouseDClick(pane->viewport(), Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_EQ(pane->verticalScrollBar()->value(), pane->verticalScrollBar()->maximum()) << round;
    }
}

// A long packet wraps after ";" or "," and never inside "011-Rtd"; copied text has no marks.
TEST_F(StatusPaneTest, PacketsWrapAtTheirSeparators)
{
    StatusPane pane;
    // 260 px wide forces the packet over several lines.
    pane.resize(260, 300);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    const QString packet = QStringLiteral("##0290QN=20160824050000000;ST=32;CN=2011;PW=******;MN=88888880000001;CP=&&"
                                          "DataTime=20160824050000;B01-Rtd=12.5,B01-Flag=N;011-Rtd=7.25,011-Flag=N;"
                                          "060-Rtd=0.33,060-Flag=N;101-Rtd=0.02,101-Flag=N&&C241");
    ShowStatus(packet);
    const QTextBlock block = pane.document()->lastBlock();
    QTextLayout *layout = block.layout();
    ASSERT_GT(layout->lineCount(), 2);
    // The last line is skipped, since only break points matter. withoutMarks strips the zero-width
    // marks, so a line ending in "-" would mean a break inside a code like "011-Rtd".
    for (int i = 0; i + 1 < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        const QString shown = StatusPane::withoutMarks(block.text().mid(line.textStart(), line.textLength()));
        EXPECT_FALSE(shown.endsWith(QLatin1Char('-'))) << shown.toStdString();
    }
    pane.selectAll();
    pane.copy();
    EXPECT_TRUE(pane.text().endsWith(packet));
    // U+200B is the zero-width space; neither text() nor the copied text may contain it.
    EXPECT_FALSE(QApplication::clipboard()->text().contains(QChar(0x200B)));
}
} // namespace
