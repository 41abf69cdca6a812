// The streaming reader on both backends: it reads through the driver's own connection
// handle between the statements of the database layer, early ends and failures included.
#include "RowCursor.h"
#include "DBIO.h"
#include "TestDatabase.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Runs once for each backend from TestDatabase::backends(). Each test starts on a new database
// that holds only the 50 runtime rows written in SetUp.
class RowCursorTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        db = std::make_unique<TestDatabase>(GetParam());
        // Row i is at 00:00 plus i minutes on 2024-03-05, with mn M1 and device_rt i+0.5.
        // device_name is null for odd i and "pump" for even i, so 25 rows carry "pump" and
        // device_rt>47 matches only i = 47, 48 and 49.
        for (int i = 0; i < 50; ++i)
            DBIO::ExecuteSQL(
                QStringLiteral("insert into runtime (datatime, mn, device_name, device_rt) values (?,?,?,?)"),
                {QDateTime(QDate(2024, 3, 5), QTime(0, 0)).addSecs(60 * i), QStringLiteral("M1"),
                 i % 2 ? QVariant() : QVariant(QStringLiteral("pump")), i + 0.5});
    }
    void TearDown() override { db.reset(); }
    std::unique_ptr<TestDatabase> db;
};

TEST_P(RowCursorTest, ReadsValuesBetweenTheStatementsOfTheLayer)
{
    // Right after another statement of the layer, and with values bound.
    EXPECT_EQ(DBIO::GetValue(QStringLiteral("select count(*) from runtime")).toInt(), 50);
    // Bound values are M1 and 47, which keep device_rt 47.5, 48.5 and 49.5. Row 47 is odd, so its
    // device_name is null; row 48 has pump. The literal 7 checks how a constant integer column is
    // typed.
    RowCursor row(QStringLiteral("select datatime, device_name, device_rt, 7 from runtime where mn=? and device_rt>? "
                                 "order by datatime"),
                  {QStringLiteral("M1"), 47});
    // PostgreSQL hands numbers over as text, read straight from its connection.
    EXPECT_EQ(row.numbersAsText(), GetParam() == Backend::PostgreSQL);
    QStringList seen;
    while (row.next()) {
        EXPECT_EQ(row.columnCount(), 4);
        // The datatime column comes back as Text, and its text(0) bytes are read as UTF-8 below.
        EXPECT_EQ(row.kind(0), RowCursor::Kind::Text);
        EXPECT_EQ(row.kind(2), RowCursor::Kind::Real);
        EXPECT_EQ(row.kind(3), RowCursor::Kind::Integer);
        EXPECT_EQ(row.integer(3), 7);
        seen << QString::fromUtf8(row.text(0)) + QLatin1Char('|') +
                    (row.isNull(1) ? QStringLiteral("null") : row.value(1).toString()) + QLatin1Char('|') +
                    QString::number(row.real(2));
    }
    // After the last row, next() returns false without failed(), which tells the end of the rows
    // apart from an error.
    EXPECT_FALSE(row.failed());
    EXPECT_EQ(seen, (QStringList{QStringLiteral("2024-03-05 00:47:00|null|47.5"),
                                 QStringLiteral("2024-03-05 00:48:00|pump|48.5"),
                                 QStringLiteral("2024-03-05 00:49:00|null|49.5")}));
    // The layer goes on after it.
    EXPECT_EQ(
        DBIO::GetValue(QStringLiteral("select count(*) from runtime where device_name=?"), {QStringLiteral("pump")})
            .toInt(),
        25);
}

TEST_P(RowCursorTest, AnEarlyEndAndAFailureLeaveTheConnectionUsable)
{
    {
        RowCursor row(QStringLiteral("select datatime from runtime order by datatime"));
        ASSERT_TRUE(row.next());
        // Ends the cursor after one of its 50 rows. next() then stays false, and the count that
        // follows shows the connection still answers.
        row.finish();
        EXPECT_FALSE(row.next());
    }
    EXPECT_EQ(DBIO::GetValue(QStringLiteral("select count(*) from runtime")).toInt(), 50);
    {
        RowCursor row(QStringLiteral("select nosuchcolumn from runtime"));
        // A bad column is reported through next() returning false, with failed() and error() set.
        EXPECT_FALSE(row.next());
        EXPECT_TRUE(row.failed());
        EXPECT_FALSE(row.error().isEmpty());
    }
    EXPECT_EQ(DBIO::GetValue(QStringLiteral("select count(*) from runtime")).toInt(), 50);
    // Inside a transaction, whose writes it sees.
    DbTransaction tx;
    // device_rt below 10 covers i = 0 to 9, so 10 rows go and the cursor inside the transaction
    // counts 40.
    DBIO::ExecuteSQL(QStringLiteral("delete from runtime where device_rt<?"), {10});
    RowCursor row(QStringLiteral("select count(*) from runtime"));
    ASSERT_TRUE(row.next());
    EXPECT_EQ(row.integer(0), 40);
    // The cursor is finished before the rollback, which ends its read on the shared connection
    // first. The count of 50 afterwards shows the delete was undone.
    row.finish();
    tx.rollback();
    EXPECT_EQ(DBIO::GetValue(QStringLiteral("select count(*) from runtime")).toInt(), 50);
}

INSTANTIATE_TEST_SUITE_P(Backends, RowCursorTest, ::testing::ValuesIn(TestDatabase::backends()), BackendName());

} // namespace
