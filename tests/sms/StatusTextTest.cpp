/*
 * Checks StatusText's line format and its 5000-character clearing rule under a fixed clock.
 * lineAppended is watched to see each line sent and whether the text was emptied first.
 */
#include "StatusText.h"
#include "Clock.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace
{
class StatusTextTest : public ::testing::Test
{
protected:
    void SetUp() override { Clock::setFixed(QDateTime(QDate(2024, 5, 1), QTime(10, 30, 5))); }
    void TearDown() override { Clock::setFixed({}); }
};

TEST_F(StatusTextTest, AppendsALineBreakTheTimeTwoBlanksAndTheText)
{
    StatusText status;
    QStringList lines;
    QObject::connect(&status, &StatusText::lineAppended, [&](const QString &line, bool) { lines << line; });
    status.AppendStatusLine(QStringLiteral("启动短信设备成功！"));
    // An empty text appends nothing and emits nothing.
    status.AppendStatusLine(QString());
    EXPECT_EQ(status.text(), QStringLiteral("\r\n2024-05-01 10:30:05  启动短信设备成功！"));
    EXPECT_EQ(lines, QStringList{status.text()});
}

TEST_F(StatusTextTest, APaneOfMoreThan5000CharactersIsEmptiedBeforeTheNextLine)
{
    StatusText status;
    bool cleared = false;
    QObject::connect(&status, &StatusText::lineAppended, [&](const QString &, bool c) { cleared = c; });
    // The 23 characters are the 2-character break, 19 for the time and 2 blanks.
    const QString text(5000 - 23, QLatin1Char('x')); // with its 23 characters of break and time: 5000
    status.AppendStatusLine(text);
    ASSERT_EQ(status.text().size(), 5000);
    status.AppendStatusLine(QStringLiteral("a"));
    EXPECT_FALSE(cleared); // exactly 5000 is not more than 5000
    ASSERT_GT(status.text().size(), 5000);
    // The text is now over 5000, so it is emptied and only this line remains.
    status.AppendStatusLine(QStringLiteral("b"));
    EXPECT_TRUE(cleared);
    EXPECT_EQ(status.text(), QStringLiteral("\r\n2024-05-01 10:30:05  b"));
}
} // namespace
