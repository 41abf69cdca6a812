/*
 * Checks the text of the StatusLog pane. Each ShowStatus appends CR LF, a timestamp from Clock,
 * two spaces and the text, and empty text appends nothing. When the pane holds more than 5000
 * characters, the free ShowStatus empties it before appending. WriteCenterLog adds a pane line and
 * a centerlog row even beyond that limit. Clock is fixed so the stamps are known.
 */
#include "StatusLog.h"
#include "Clock.h"
#include "DBIO.h"
#include "Session.h"
#include "TestDatabase.h"

#include <gtest/gtest.h>

namespace
{
class StatusLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Clock::setFixed(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)));
        StatusLog::instance().clear();
    }
    void TearDown() override { Clock::setFixed({}); }
    // 2 + 19 + 2 = 23 characters are added before each text.
    const QString stamp = QStringLiteral("\r\n2024-03-05 07:08:09  ");
};

TEST_F(StatusLogTest, LineFormAndEmptyText)
{
    ShowStatus(QStringLiteral("开始监听端口2000"));
    EXPECT_EQ(StatusLog::instance().text(), stamp + QStringLiteral("开始监听端口2000"));
    // Empty text leaves the pane unchanged.
    ShowStatus(QString());
    EXPECT_EQ(StatusLog::instance().text(), stamp + QStringLiteral("开始监听端口2000"));
}

TEST_F(StatusLogTest, PaneIsEmptiedOnlyBeyond5000Characters)
{
    struct Case {
        int filled;
        bool emptied;
    };
    // 5000 characters are kept and 5001 are emptied, so only a pane strictly over 5000 is cleared.
    for (const Case c : {Case{5000, false}, Case{5001, true}}) {
        StatusLog::instance().clear();
        // WriteCenterLog's pane line ignores the limit, so it can fill the pane exactly.
        const QString filler(c.filled - stamp.size(), QLatin1Char('x'));
        StatusLog::instance().ShowStatus(filler);
        ASSERT_EQ(StatusLog::instance().text().size(), c.filled);
        // The free function applies the limit before appending "next".
        ShowStatus(QStringLiteral("next"));
        const QString expected =
            c.emptied ? stamp + QStringLiteral("next") : stamp + filler + stamp + QStringLiteral("next");
        EXPECT_EQ(StatusLog::instance().text(), expected) << c.filled;
    }
}

class CenterLogTest : public ::testing::TestWithParam<Backend>
{
};

TEST_P(CenterLogTest, WritesPaneLineAndRowEvenBeyondTheLimit)
{
    TestDatabase db(GetParam());
    Clock::setFixed(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)));
    // This name is what goes into the username column of the rows.
    Session::current().CurrentUserName = QStringLiteral("管理员");
    StatusLog::instance().clear();
    ShowStatus(QString(6000, QLatin1Char('x')));
    // Empty content over a 6000-character pane still appends a bare stamp line, so the pane grows
    // past 6000.
    WriteCenterLog(6, QString());
    EXPECT_TRUE(StatusLog::instance().text().endsWith(QStringLiteral("\r\n2024-03-05 07:08:09  ")));
    EXPECT_GT(StatusLog::instance().text().size(), 6000);
    WriteCenterLog(2, QStringLiteral("管理员登陆系统！"));
    // Ordered by category, row 0 is the category 2 entry and row 1 is the category 6 entry with
    // empty content.
    const Records rows = DBIO::GetRecords(QStringLiteral("select logtime, category, content, username from centerlog "
                                                         "order by category"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(DBIO::toDateTime(rows[0][0]), QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)));
    EXPECT_EQ(rows[0][1].toInt(), 2);
    EXPECT_EQ(rows[0][3].toString(), QStringLiteral("管理员"));
    EXPECT_EQ(rows[1][2].toString(), QString());
    // The next ShowStatus empties the overlong pane.
    ShowStatus(QStringLiteral("y"));
    EXPECT_EQ(StatusLog::instance().text(), QStringLiteral("\r\n2024-03-05 07:08:09  y"));
    Clock::setFixed({});
}

INSTANTIATE_TEST_SUITE_P(Backends, CenterLogTest, ::testing::ValuesIn(TestDatabase::backends()), BackendName());
} // namespace
