#include "StatusPane.h"
#include "Clock.h"
#include "StatusLog.h"

#include <QAction>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace
{
class StatusPaneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Clock::setFixed(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)));
        StatusLog::instance().clear();
    }
    void TearDown() override { Clock::setFixed({}); }
};

TEST_F(StatusPaneTest, DoubleClickEnlargesAndRestoresTheExactGeometry)
{
    QWidget window;
    window.resize(800, 600);
    auto *layout = new QVBoxLayout(&window);
    auto *top = new QWidget;
    auto *slot = new QWidget;
    slot->setFixedHeight(120);
    layout->addWidget(top, 1);
    layout->addWidget(slot);
    auto *pane = new StatusPane(&window);
    pane->attachTo(slot);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const QRect normal = pane->geometry();
    EXPECT_EQ(normal, slot->geometry());
    EXPECT_EQ(pane->toolTip(), QStringLiteral("鼠标双击可放大或缩小此窗口！"));

    QTest::mouseDClick(pane->viewport(), Qt::LeftButton);
    EXPECT_TRUE(pane->isEnlarged());
    const QRect big = pane->geometry();
    EXPECT_EQ(big.top(), StatusPane::EnlargedTop);
    EXPECT_EQ(big.bottom(), normal.bottom());
    EXPECT_EQ(big.width(), normal.width());
    EXPECT_GT(big.height(), normal.height());

    // A window resize while enlarged keeps the pane enlarged over the new place.
    window.resize(900, 700);
    QCoreApplication::processEvents();
    EXPECT_EQ(pane->geometry().bottom(), slot->geometry().bottom());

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
    EXPECT_EQ(pane.toPlainText(), QStringLiteral("2024-03-05 07:08:09  开始监听端口2000\n2024-03-05 07:08:09  第二行"));

    const QList<QAction *> items = pane.paneMenu()->actions();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0]->text(), QStringLiteral("清除信息"));
    items[0]->trigger();
    EXPECT_TRUE(pane.toPlainText().isEmpty());
    EXPECT_TRUE(StatusLog::instance().text().isEmpty());

    // A pane made later (the window after a user switch) shows the earlier lines.
    ShowStatus(QStringLiteral("甲"));
    ShowStatus(QStringLiteral("乙"));
    {
        StatusPane later;
        EXPECT_EQ(later.toPlainText(), QStringLiteral("2024-03-05 07:08:09  甲\n2024-03-05 07:08:09  乙"));
    }
    StatusLog::instance().setSink(&pane);

    // Beyond the pane limit the next line replaces everything.
    StatusLog::instance().ShowStatus(QString(StatusLog::PaneLimit, QLatin1Char('x')));
    ShowStatus(QStringLiteral("新的一行"));
    EXPECT_EQ(pane.toPlainText(), QStringLiteral("2024-03-05 07:08:09  新的一行"));
}
} // namespace
