// The four export layouts, read back from the written workbook with openpyxl (not with the
// library that wrote it): cells, merges, column widths, borders, alignment, font sizes; grids
// wider than 26 columns; targets that refuse the file.
#include "GridExport.h"
#include "Clock.h"
#include "DailyDischargeReport.h"
#include "HistoryView.h"
#include "HourlyConcentrationReport.h"
#include "ViewFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace ViewFixture;

namespace
{

// Station id shared by the site record, its variable assignment and every history and runtime row
// seeded in SetUp.
const QString kSid = QStringLiteral("TEST0000000001");
const QString kStation = QStringLiteral("一号站");

// What openpyxl reads from a workbook.
struct Book {
    QJsonObject top;
    // Keyed by spreadsheet address built from the reader's 1-based row and column, so lookups use
    // the same "B4" form as the assertions.
    QHash<QString, QJsonObject> cells; // by address "B4"
    // Merged ranges in the order the reader lists them; the tests compare the whole list, so order
    // matters.
    QStringList merges;

    // Turns a 1-based column into letters with no zero digit, then appends the row: column 27
    // gives (26 % 26) → 'A', then c = 26 / 26 = 1 → 'A', so "AA"; column 40 gives 39 % 26 = 13 →
    // 'N', then 'A', so "AN". A column of 0 or less yields the row number alone.
    static QString address(int row, int column)
    {
        QString letters;
        for (int c = column; c > 0; c = (c - 1) / 26)
            letters.prepend(QChar(u'A' + (c - 1) % 26));
        return letters + QString::number(row);
    }
    // An address the reader did not report yields an empty object, so the accessors below return
    // empty text, 0 or an empty type rather than failing.
    QJsonObject cell(int row, int column) const { return cells.value(address(row, column)); }
    QString text(int row, int column) const { return cell(row, column).value(QStringLiteral("value")).toString(); }
    double number(int row, int column) const { return cell(row, column).value(QStringLiteral("value")).toDouble(); }
    QString type(int row, int column) const { return cell(row, column).value(QStringLiteral("type")).toString(); }
    QString align(int row, int column) const { return cell(row, column).value(QStringLiteral("align")).toString(); }
    double width(const QString &letter) const
    {
        // Widths are stored with the font's padding added (about 0.71 of a character).
        return top.value(QStringLiteral("widths")).toObject().value(letter).toDouble() - 0.7109375;
    }
};

// Runs the reader script with the configured Python and hands back its JSON on standard output. A
// timeout after 120 s or a nonzero exit records a non-fatal failure and returns an empty document,
// so the callers' later checks fail on missing values instead of crashing.
QJsonDocument runReader(const QStringList &arguments)
{
    QProcess p;
    // The interpreter and script paths are build-time macros; the script path goes first, followed
    // by the caller's arguments (a workbook path, optionally preceded by "--summary").
    p.start(QStringLiteral(TARVEL_PYTHON), QStringList{QStringLiteral(TARVEL_XLSX_READER)} + arguments);
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        ADD_FAILURE() << "reader failed: " << p.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput());
}

// Reads one workbook through the reader and indexes its "cells" array by address; a failed reader
// run leaves top, cells and merges empty.
Book readBook(const QString &path)
{
    Book book;
    book.top = runReader({path}).object();
    for (const QJsonValue &v : book.top.value(QStringLiteral("cells")).toArray()) {
        const QJsonObject c = v.toObject();
        book.cells.insert(
            Book::address(c.value(QStringLiteral("row")).toInt(), c.value(QStringLiteral("column")).toInt()), c);
    }
    for (const QJsonValue &v : book.top.value(QStringLiteral("merges")).toArray())
        book.merges << v.toString();
    return book;
}

// Every cell of the grid's range has a thin border on each side (the hidden cells of a merged
// range aside: they show their anchor's).
void expectBorders(const Book &book, int rows, int columns)
{
    // Rows and columns are 1-based, as in the workbook. ASSERT_FALSE returns only from this
    // helper, so one missing cell stops the border scan but not the test.
    for (int r = 1; r <= rows; ++r)
        for (int c = 1; c <= columns; ++c) {
            const QJsonObject cell = book.cell(r, c);
            ASSERT_FALSE(cell.isEmpty()) << Book::address(r, c).toStdString();
            // Cells hidden under a merge report the type "merged" and are skipped, because their
            // border shows the anchor's.
            if (cell.value(QStringLiteral("type")).toString() == QLatin1String("merged"))
                continue;
            // The four entries are compared as a whole array, so every side must read "thin".
            EXPECT_EQ(cell.value(QStringLiteral("border")).toArray(),
                      QJsonArray({QStringLiteral("thin"), QStringLiteral("thin"), QStringLiteral("thin"),
                                  QStringLiteral("thin")}))
                << Book::address(r, c).toStdString();
        }
}

// Column A must be 20 characters wide and each other column round(120 / columns): 7 columns give
// round(17.14) = 17, 40 columns give 3.
void expectWidths(const Book &book, int columns)
{
    EXPECT_NEAR(book.width(QStringLiteral("A")), 20, 0.01);
    for (int c = 2; c <= columns; ++c)
        EXPECT_NEAR(book.width(Book::address(1, c).chopped(1)), std::round(120.0 / columns), 0.01) << "column " << c;
}

class GridExportTest : public ::testing::TestWithParam<Backend>
{
protected:
    // A fresh database and message recorder for each backend. The fixed clock makes every table
    // date read "2024-12-31". Code 2061 stands for hour records, 2031 for day records and 2051 for
    // minute records, going by the other file's comments. The 8:01 minute record and the day
    // records must not show up in the hourly report.
    void SetUp() override
    {
        db = std::make_unique<TestDatabase>(GetParam());
        recorder = std::make_unique<Recorder>();
        Clock::setFixed(at(2024, 12, 31, 9, 30));
        db->addSite(kStation, kSid);
        assign(kStation, {QStringLiteral("B01"), QStringLiteral("011"), QStringLiteral("060")});
        // Each entry lists a variable code, its amount and then its minimum, average and maximum;
        // 060 has no amount and no average, so those cells come out empty.
        const QVector<HisValue> values{{QStringLiteral("B01"), 100.5, 1, 2, 3},
                                       {QStringLiteral("011"), 12, 20, 9.8, 40},
                                       {QStringLiteral("060"), {}, 0.25, {}, 0.75}};
        history(kSid, at(2024, 3, 5, 0), 2061, values);
        history(kSid, at(2024, 3, 5, 1), 2061, values);
        // Day records for 3-5 and 3-6: the daily and history layouts below get two rows from them.
        history(kSid, at(2024, 3, 5), 2031, values);
        history(kSid, at(2024, 3, 6), 2031, values);
        history(kSid, at(2024, 3, 5, 8, 1), 2051, values);
        // The 3-5 pump running time shows as 23.5 in the daily and history exports.
        runtime(kSid, at(2024, 3, 5, 1), QStringLiteral("pump"), 23.5);
    }
    void TearDown() override
    {
        // Clears the fixed time so later suites see the real clock.
        Clock::setFixed({});
        recorder.reset();
        db.reset();
    }
    QString file(const QString &name) const { return dir.filePath(name); }
    // Hidden files are listed too, so a dot-named temporary file left by an export would show up.
    // Directories are not listed.
    QStringList leftovers() const
    {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // Removed with its contents when the fixture is destroyed, so each test starts with an empty
    // folder.
    QTemporaryDir dir;
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<Recorder> recorder;
};

// Seven columns are time plus minimum, average and maximum for COD and ammonia. Three frame rows
// span A to G, "时间" spans rows 4 and 5, and each variable name spans its three statistics. Five
// header rows plus the two hour rows make max_row 7.
TEST_P(GridExportTest, ReportLayoutOfAnHourlyReport)
{
    Grid grid;
    HourlyConcentrationReport report(grid);
    report.setStation({kStation, kSid});
    ASSERT_EQ(report.ShowHourlyConcentrationReport(QDate(2024, 3, 5), 9000), 2);
    ASSERT_EQ(grid.columnCount(), 7);
    const QString path = file(QStringLiteral("hourly.xlsx"));
    // The first argument comes back as the workbook's "title" below.
    const GridExport::Result r = GridExport::ExportReportGrid(QStringLiteral("一号站水质自动监测站日报表"), grid, path);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    const Book book = readBook(path);
    EXPECT_EQ(book.top.value(QStringLiteral("title")).toString(), QStringLiteral("一号站水质自动监测站日报表"));
    EXPECT_EQ(book.top.value(QStringLiteral("max_row")).toInt(), 7);
    EXPECT_EQ(book.top.value(QStringLiteral("max_column")).toInt(), 7);
    EXPECT_EQ(book.merges, (QStringList{QStringLiteral("A1:G1"), QStringLiteral("A2:G2"), QStringLiteral("A3:G3"),
                                        QStringLiteral("A4:A5"), QStringLiteral("B4:D4"), QStringLiteral("E4:G4")}));
    expectWidths(book, 7);
    expectBorders(book, 7, 7);
    EXPECT_EQ(book.text(1, 1), QStringLiteral("一号站 2024-03-05排放浓度小时报表"));
    EXPECT_EQ(book.align(1, 1), QStringLiteral("center"));
    EXPECT_EQ(book.cell(1, 1).value(QStringLiteral("size")).toDouble(), 20);
    EXPECT_EQ(book.text(2, 1), QStringLiteral("制表日期:2024-12-31"));
    EXPECT_EQ(book.align(2, 1), QStringLiteral("right"));
    EXPECT_EQ(book.align(3, 1), QStringLiteral("right"));
    EXPECT_EQ(book.text(3, 1), QStringLiteral("单位:排放口流速-立方米/秒;污染物-毫克/升;另强度因子为其标准单位"));
    EXPECT_EQ(book.text(4, 1), QStringLiteral("时间"));
    EXPECT_EQ(book.text(4, 2), QStringLiteral("化学需氧量（CODcr）"));
    EXPECT_EQ(book.text(4, 5), QStringLiteral("氨氮"));
    EXPECT_EQ(book.text(5, 2), QStringLiteral("最小值"));
    EXPECT_EQ(book.text(5, 7), QStringLiteral("最大值"));
    // The first column is written as a date cell and reads back as a full date-time text.
    EXPECT_EQ(book.type(6, 1), QStringLiteral("date"));
    EXPECT_EQ(book.text(6, 1), QStringLiteral("2024-03-05 00:00:00"));
    EXPECT_EQ(book.type(6, 3), QStringLiteral("number"));
    EXPECT_DOUBLE_EQ(book.number(6, 3), 9.8);
    // Row 7 is the 01:00 record and column 6 is the ammonia average.
    EXPECT_EQ(book.type(7, 6), QStringLiteral("empty")); // a NULL average
    for (int c = 1; c <= 7; ++c)
        EXPECT_EQ(book.align(7, c), QStringLiteral("center")) << c;
    // Only the target file may remain in the folder: no temporary or partial copies.
    EXPECT_TRUE(leftovers() == QStringList{QStringLiteral("hourly.xlsx")}) << leftovers().join(' ').toStdString();
}

// The table layout merges only the three frame rows. Its single header row 4 is followed by the
// two day records, 3-5 in row 5 and 3-6 in row 6.
TEST_P(GridExportTest, TableLayoutOfADailyReport)
{
    Grid grid;
    DailyDischargeReport report(grid);
    report.setStation({kStation, kSid});
    ASSERT_EQ(report.ShowDailyDischargeReport(QDate(2024, 3, 1), 9000), 2);
    const QString path = file(QStringLiteral("daily.xlsx"));
    ASSERT_TRUE(GridExport::ExportTableGrid(QStringLiteral("一号站水质自动监测站日报表"), grid, path).ok);
    const Book book = readBook(path);
    ASSERT_EQ(grid.columnCount(), 6);
    EXPECT_EQ(book.merges, (QStringList{QStringLiteral("A1:F1"), QStringLiteral("A2:F2"), QStringLiteral("A3:F3")}));
    expectWidths(book, 6);
    expectBorders(book, 6, 6);
    EXPECT_EQ(book.text(1, 1), QStringLiteral("一号站 2024-03排污量日报表"));
    EXPECT_EQ(book.text(3, 1), QStringLiteral("单位:污染物排放量-Kg;排放口排放量-吨"));
    EXPECT_EQ(book.text(4, 1), QStringLiteral("时间"));
    EXPECT_EQ(book.align(4, 1), QStringLiteral("center"));
    EXPECT_EQ(book.text(4, 5), QStringLiteral("额定运行时间"));
    EXPECT_EQ(book.text(5, 1), QStringLiteral("2024-03-05 00:00:00"));
    // The cell keeps its full date-time value but carries a display format that shows only the
    // day.
    EXPECT_EQ(book.cell(5, 1).value(QStringLiteral("format")).toString(), QStringLiteral("yyyy-mm-dd"));
    EXPECT_DOUBLE_EQ(book.number(5, 2), 100.5);
    // The last column of the 3-5 row is the pump running time seeded in SetUp; the 3-6 row has
    // none, so (6, 6) is empty.
    EXPECT_DOUBLE_EQ(book.number(5, 6), 23.5);
    EXPECT_EQ(book.type(6, 6), QStringLiteral("empty"));
}

// The plain layout has no frame rows and no merges: header row 1, then the two day records over
// seven columns, so borders cover three rows.
TEST_P(GridExportTest, PlainLayoutOfTheHistoryView)
{
    Grid grid;
    HistoryView view(grid);
    view.setStation({kStation, kSid});
    ASSERT_EQ(view.LoadHistoryData(QDate(2024, 3, 5), QDate(2024, 3, 6), HistoryView::Kind::Day, 12000), 2);
    const QString path = file(QStringLiteral("history.xlsx"));
    ASSERT_TRUE(GridExport::ExportPlainGrid(QStringLiteral("一号站水质自动监测站日报表"), grid, path).ok);
    const Book book = readBook(path);
    EXPECT_TRUE(book.merges.isEmpty());
    expectWidths(book, 7);
    expectBorders(book, 3, 7);
    const QStringList header{
        QStringLiteral("时间"),       QStringLiteral("排放量"), QStringLiteral("化学需氧量（CODcr）"),
        QStringLiteral("因子排放量"), QStringLiteral("氨氮"),   QStringLiteral("因子排放量"),
        QStringLiteral("运行时间")};
    for (int c = 1; c <= 7; ++c) {
        EXPECT_EQ(book.text(1, c), header[c - 1]);
        EXPECT_EQ(book.align(1, c), QStringLiteral("center"));
    }
    // The newest day comes first: row 2 is 3-6 and row 3 is 3-5, which carries the 23.5 running
    // time in column 7.
    EXPECT_EQ(book.text(2, 1), QStringLiteral("2024-03-06 00:00:00"));
    EXPECT_DOUBLE_EQ(book.number(3, 7), 23.5);
    EXPECT_EQ(book.type(2, 7), QStringLiteral("empty"));
}

// The grid is filled by hand: grid row 0 is the title, row 1 the header, and rows 2 to 9 hold two
// variables with four statistics each. In the workbook the repeated variable names merge into
// A3:A6 and A7:A10. An empty title is passed, yet cell A1 still shows the grid's title text.
TEST_P(GridExportTest, ComparisonLayoutJoinsEachVariableOverItsFourRows)
{
    Grid grid;
    grid.setColumnCount(3);
    grid.setRowCount(10);
    grid.fillRow(0, QStringLiteral("一号站数据比较"));
    const char *header[] = {"参数", "统计", "2024-03"};
    for (int c = 0; c < 3; ++c)
        grid.setText(1, c, QString::fromUtf8(header[c]));
    const char *stats[] = {"平均值", "最大值", "最小值", "超标率"};
    for (int v = 0; v < 2; ++v)
        for (int k = 0; k < 4; ++k) {
            grid.setText(2 + 4 * v + k, 0, v == 0 ? QStringLiteral("pH值") : QStringLiteral("氨氮"));
            grid.setText(2 + 4 * v + k, 1, QString::fromUtf8(stats[k]));
            // The value is v * 10 + k + 0.5. Grid row 9 is v = 1, k = 3, so 13.5, which is read
            // back at workbook row 10, column 3.
            grid.setText(2 + 4 * v + k, 2, QString::number(v * 10 + k + 0.5));
        }
    const QString path = file(QStringLiteral("compare.xlsx"));
    ASSERT_TRUE(GridExport::ExportComparisonGrid(QString(), grid, path).ok);
    const Book book = readBook(path);
    EXPECT_EQ(book.merges, (QStringList{QStringLiteral("A1:C1"), QStringLiteral("A3:A6"), QStringLiteral("A7:A10")}));
    expectWidths(book, 3);
    expectBorders(book, 10, 3);
    EXPECT_EQ(book.text(1, 1), QStringLiteral("一号站数据比较"));
    EXPECT_EQ(book.cell(1, 1).value(QStringLiteral("size")).toDouble(), 20);
    EXPECT_EQ(book.text(2, 3), QStringLiteral("2024-03")); // a month label stays text
    EXPECT_EQ(book.text(7, 1), QStringLiteral("氨氮"));
    EXPECT_EQ(book.text(10, 2), QStringLiteral("超标率"));
    EXPECT_DOUBLE_EQ(book.number(10, 3), 13.5);
}

// Forty columns run past "Z", so column 27 checks the "AA" address and column 40 checks "AN".
TEST_P(GridExportTest, FortyColumnsAreExportedWhole)
{
    Grid grid;
    grid.setColumnCount(40);
    grid.setRowCount(3);
    for (int c = 0; c < 40; ++c) {
        grid.setText(0, c, QStringLiteral("列%1").arg(c + 1));
        grid.setText(1, c, QString::number(c * 1.5));
        // Only odd c gets "007": column 40 is c = 39 and holds it, while column 39 is c = 38 and
        // stays empty.
        grid.setText(2, c, c % 2 ? QStringLiteral("007") : QString());
    }
    const QString path = file(QStringLiteral("wide.xlsx"));
    ASSERT_TRUE(GridExport::ExportPlainGrid(QStringLiteral("wide"), grid, path).ok);
    const Book book = readBook(path);
    EXPECT_EQ(book.top.value(QStringLiteral("max_column")).toInt(), 40);
    expectWidths(book, 40);
    expectBorders(book, 3, 40);
    EXPECT_EQ(book.text(1, 40), QStringLiteral("列40"));
    EXPECT_EQ(book.text(1, 27), QStringLiteral("列27"));
    // Column 40 is c = 39, and 39 × 1.5 = 58.5.
    EXPECT_DOUBLE_EQ(book.number(2, 40), 58.5);
    EXPECT_EQ(book.text(3, 40), QStringLiteral("007")); // leading zeros: text, as shown
    EXPECT_EQ(book.type(3, 39), QStringLiteral("empty"));
}

TEST_P(GridExportTest, LargePlainGridsAreWrittenRowByRow)
{
    // 500 rows beyond the ConstantMemoryCells limit at ten cells a row, so the grid holds 5000
    // cells more than the limit.
    const int rows = int(GridExport::ConstantMemoryCells / 10) + 500;
    Grid grid;
    grid.setColumnCount(10);
    for (int r = 0; r < rows; ++r) {
        // Rows are appended through RowWriter one cell at a time, with no setRowCount beforehand.
        Grid::RowWriter w = grid.appendRow();
        w.cell(QByteArray::number(r));
        w.cell("2024-03-05 08:00:00");
        for (int c = 2; c < 10; ++c)
            w.cell(QByteArray::number(r % 100 + c / 10.0));
    }
    const QString path = file(QStringLiteral("large.xlsx"));
    ASSERT_TRUE(GridExport::ExportPlainGrid(QStringLiteral("large"), grid, path).ok);
    // "--summary" makes the reader report only the row count and the last row's values, not every
    // cell.
    const QJsonObject summary = runReader({QStringLiteral("--summary"), path}).object();
    EXPECT_EQ(summary.value(QStringLiteral("rows")).toInt(), rows);
    const QJsonArray last = summary.value(QStringLiteral("last")).toArray();
    ASSERT_EQ(last.size(), 10);
    EXPECT_EQ(last[0].toDouble(), rows - 1);
    EXPECT_EQ(last[1].toString(), QStringLiteral("2024-03-05 08:00:00"));
    EXPECT_DOUBLE_EQ(last[9].toDouble(), (rows - 1) % 100 + 0.9);
}

// Three unusable targets: a path under a regular file, a path that is an existing folder, and a
// path under a folder that does not exist. Each must fail with a nonzero code and a message, and
// must leave no file at the target.
TEST_P(GridExportTest, ARefusedTargetLeavesNoFile)
{
    Grid grid;
    grid.setColumnCount(2);
    grid.setRowCount(2);
    grid.setText(0, 0, QStringLiteral("时间"));
    QFile plain(file(QStringLiteral("plain-file")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("taken.xlsx")));
    struct Case {
        const char *label;
        QString path;
    };
    const Case cases[] = {
        {"folder that is a file", file(QStringLiteral("plain-file/out.xlsx"))},
        {"name of a folder", file(QStringLiteral("taken.xlsx"))},
        {"folder that does not exist", file(QStringLiteral("missing/out.xlsx"))},
    };
    for (const Case &c : cases) {
        const GridExport::Result r = GridExport::ExportPlainGrid(QStringLiteral("t"), grid, c.path);
        EXPECT_FALSE(r.ok) << c.label;
        EXPECT_NE(r.code, 0) << c.label;
        EXPECT_FALSE(r.message.isEmpty()) << c.label;
        EXPECT_FALSE(QFileInfo(c.path).isFile()) << c.label;
    }
    // The export must not replace the existing folder.
    EXPECT_TRUE(QFileInfo(file(QStringLiteral("taken.xlsx"))).isDir());
    // Nothing half-written stays behind.
    EXPECT_EQ(leftovers(), QStringList{QStringLiteral("plain-file")});
}

// The suite runs once per backend from TestDatabase::backends(), and BackendName names each
// instance.
INSTANTIATE_TEST_SUITE_P(Backends, GridExportTest, ::testing::ValuesIn(TestDatabase::backends()), BackendName());

} // namespace
