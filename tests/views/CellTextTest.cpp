// How values become cell texts, and the grid's own storage of them.
#include "CellText.h"
#include "Grid.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>

namespace
{

// Each value is written with up to fifteen significant digits, trailing zeros dropped, and
// exponent form only at the ends of the table. For example, 0.1 + 0.2 is stored as
// 0.30000000000000004; at fifteen digits that rounds to 0.300000000000000, which becomes "0.3".
// 2.0 / 3 rounds its fifteenth digit up to 7. 1e-4 stays fixed while 1e-5 switches to exponent
// form, and 1e15 needs sixteen digits in fixed form, so it becomes "1e+15".
TEST(CellText, NumbersWithFifteenSignificantDigitsAndNoTrailingZeros)
{
    struct Case {
        double value;
        const char *text;
    };
    const Case cases[] = {
        {0, "0"},
        {12, "12"},
        {12.5, "12.5"},
        {-7.25, "-7.25"},
        {9.8, "9.8"},
        {0.1 + 0.2, "0.3"},
        {0.05, "0.05"},
        {1e-4, "0.0001"},
        {1e-5, "1e-05"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1e+15"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},
        {100.5, "100.5"},
        {-0.5, "-0.5"},
        {1234567.125, "1234567.125"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CellText::number(c.value).toStdString(), c.text) << c.value;
}

// The quick path for short decimals gives what the general conversion gives, always.
TEST(CellText, QuickPathAgreesWithTheGeneralConversion)
{
    // The fixed seed makes all 200000 values the same on every run, so a failing value can be
    // reproduced.
    std::mt19937_64 random(212);
    std::uniform_real_distribution<double> spread(-1e6, 1e6);
    for (int i = 0; i < 200000; ++i) {
        double v = spread(random);
        // Odd iterations are rounded to i % 7 decimal places (0 to 6), giving short decimals such
        // as 123.456 for i = 3. Even iterations keep the full random value, so both kinds of input
        // are compared.
        if (i % 2)
            v = std::round(v * std::pow(10.0, i % 7)) / std::pow(10.0, i % 7);
        char buffer[32];
        // std::to_chars in general format at precision 15 is the reference, and r.ptr marks the
        // end of what it wrote.
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 15);
        std::string ours;
        CellText::appendNumber(ours, v);
        // ASSERT stops at the first mismatch, so one bad case does not flood the output with up to
        // 200000 failures.
        ASSERT_EQ(ours, std::string(buffer, r.ptr)) << v;
    }
}

TEST(Grid, CellsRowsAndColumnsKeepTheirTexts)
{
    Grid g;
    g.setColumnCount(3);
    g.setRowCount(2);
    g.setText(0, 1, QStringLiteral("中文"));
    g.setText(1, 2, QStringLiteral("x"));
    // The second write to cell (0, 1) replaces the first even though "改" is three UTF-8 bytes and
    // "中文" is six.
    g.setText(0, 1, QStringLiteral("改"));
    {
        // Each writer lives in its own block, so it is gone before the next appendRow.
        Grid::RowWriter w = g.appendRow();
        w.cell("a");
        w.text() += "b";
        w.endCell();
    }
    {
        Grid::RowWriter w = g.appendRow(); // more cells than columns: the rest is dropped
        for (const char *c : {"1", "2", "3", "4"})
            w.cell(c);
    }
    // The two rows from setRowCount plus the two appended ones.
    ASSERT_EQ(g.rowCount(), 4);
    EXPECT_EQ(g.text(0, 1), QStringLiteral("改"));
    EXPECT_EQ(g.text(1, 2), QStringLiteral("x"));
    EXPECT_EQ(g.text(2, 0), QStringLiteral("a"));
    EXPECT_EQ(g.text(2, 1), QStringLiteral("b"));
    EXPECT_EQ(g.text(2, 2), QString());
    EXPECT_EQ(g.text(3, 2), QStringLiteral("3"));
    g.setColumnCount(4);
    EXPECT_EQ(g.text(3, 2), QStringLiteral("3"));
    EXPECT_EQ(g.text(3, 3), QString());
    g.setColumnCount(2);
    EXPECT_EQ(g.text(0, 1), QStringLiteral("改"));
    // Reading outside the grid gives an empty string rather than failing.
    EXPECT_EQ(g.text(7, 7), QString());
    g.setRowCount(1);
    EXPECT_EQ(g.rowCount(), 1);
}

// Rows longer than 64 KiB: every row still reads back whole.
TEST(Grid, LongRowsKeepTheirCellsAndTheOthersTheirs)
{
    Grid g;
    g.setColumnCount(3);
    for (int r = 0; r < 3; ++r) {
        Grid::RowWriter w = g.appendRow();
        w.cell(QByteArray::number(r));
        // Row 1's middle cell is 70000 bytes, past 65536, so its length and its neighbours' texts
        // show whether anything spills between cells or rows.
        w.cell(QByteArray(r == 1 ? 70000 : 5, 'x'));
        w.cell("end");
    }
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(g.text(r, 0), QString::number(r));
        // Each 'x' is one UTF-8 byte, so the byte count equals the cell length.
        EXPECT_EQ(g.utf8(r, 1).size(), r == 1 ? 70000 : 5);
        EXPECT_EQ(g.text(r, 2), QStringLiteral("end"));
    }
}

TEST(Grid, EqualNeighboursJoinAcrossRowsAndDownTheFirstColumn)
{
    Grid g;
    g.setColumnCount(4);
    g.setRowCount(6);
    // fillRow writes "title" into every column of row 0. Rows 1 and 2 stay empty, and each joins
    // across all four columns.
    g.fillRow(0, QStringLiteral("title"));
    const char *row3[] = {"时间", "A", "A", "B"};
    const char *row4[] = {"时间", "最小值", "平均值", "最小值"};
    for (int c = 0; c < 4; ++c) {
        g.setText(3, c, QString::fromUtf8(row3[c]));
        g.setText(4, c, QString::fromUtf8(row4[c]));
        g.setText(5, c, QStringLiteral("1")); // a data row: never merged
    }
    g.mergeEqualCells(0, 4);
    // A span reads as row, column, row count, column count. {3, 1, 1, 2} joins the two "A" cells
    // of row 3, and {3, 0, 2, 1} joins "时间" down rows 3 and 4. The two "最小值" cells of row 4 are
    // not neighbours, so they stay apart.
    const std::vector<Grid::Span> spans{{0, 0, 1, 4}, {1, 0, 1, 4}, {2, 0, 1, 4}, {3, 1, 1, 2}, {3, 0, 2, 1}};
    EXPECT_EQ(g.spans(), spans);
}

} // namespace
