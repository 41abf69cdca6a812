// The five statistical reports against a small database of known rows: frames, headers,
// merges, variable sets, the numeric rule, running times and the monthly sums.
#include "Clock.h"
#include "DailyConcentrationReport.h"
#include "DailyDischargeReport.h"
#include "HourlyConcentrationReport.h"
#include "HourlyFlowReport.h"
#include "MonthlyDischargeReport.h"
#include "ReportStore.h"
#include "ViewFixture.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace ViewFixture;

namespace
{

// Three stations: the main one with four variables, one assigned only B01 and one assigned only
// 011.
const QString kSid = QStringLiteral("TEST0000000001");
const QString kFlowSid = QStringLiteral("TEST0000000002");
const QString kDrySid = QStringLiteral("TEST0000000003");
const QString kStation = QStringLiteral("一号站");
const QString kFlowStation = QStringLiteral("流量站");
const QString kDryStation = QStringLiteral("无流量站");
// Width handed to every report builder; the column widths checked below come out of it.
constexpr int kWidth = 10000;
const QString kConcentrationUnits = QStringLiteral("单位:排放口流速-立方米/秒;污染物-毫克/升;另强度因子为其标准单位");
const QString kDischargeUnits = QStringLiteral("单位:污染物排放量-Kg;排放口排放量-吨");

class ReportBuilders : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        db = std::make_unique<TestDatabase>(GetParam());
        recorder = std::make_unique<Recorder>();
        Clock::setFixed(at(2024, 12, 31, 9, 30));
        db->addSite(kStation, kSid);
        db->addSite(kFlowStation, kFlowSid);
        db->addSite(kDryStation, kDrySid);
        // 001..003 are assigned too: the discharge reports leave them out.
        assign(kStation, {QStringLiteral("011"), QStringLiteral("B01"), QStringLiteral("001"), QStringLiteral("060")});
        assign(kFlowStation, {QStringLiteral("B01")});
        assign(kDryStation, {QStringLiteral("011")});
    }
    void TearDown() override
    {
        Clock::setFixed({});
        recorder.reset();
        db.reset();
    }
    // A row spanned across the grid reads back through rows() with the same text in every column,
    // so the expected line repeats the title once per column, joined by '|'.
    static QString frame(const QString &title, int columns)
    {
        QStringList cells;
        for (int c = 0; c < columns; ++c)
            cells << title;
        return cells.join(QLatin1Char('|'));
    }
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<Recorder> recorder;
};

// A record per variable: amount, then minimum, average and maximum. B01 gets base × 10 and base,
// base + 0.5, base + 1. 001 (shown as pH值) stays at 7, 7.5, 8. 011 gets base × 2 and base + 10,
// +20, +30. 060 has no amount and no average.
QVector<HisValue> values(double base)
{
    return {{QStringLiteral("B01"), base * 10, base, base + 0.5, base + 1},
            {QStringLiteral("001"), base, 7, 7.5, 8},
            {QStringLiteral("011"), base * 2, base + 10, base + 20, base + 30},
            {QStringLiteral("060"), {}, 0.25, {}, 0.75}};
}

TEST_P(ReportBuilders, HourlyConcentrationFrameHeadersAndValues)
{
    // Only the two 3-5 hour records count; the next-day hour and the minute record at noon must
    // not appear.
    history(kSid, at(2024, 3, 5, 0), 2061, values(1));
    history(kSid, at(2024, 3, 5, 23), 2061, values(2));
    history(kSid, at(2024, 3, 6, 0), 2061, values(3));  // the next day
    history(kSid, at(2024, 3, 5, 12), 2051, values(4)); // minute data
    Grid grid;
    HourlyConcentrationReport report(grid);
    report.setStation({kStation, kSid});
    ASSERT_EQ(report.ShowHourlyConcentrationReport(QDate(2024, 3, 5), kWidth), 2);
    // B01 is left out; the others in display order: pH, COD, ammonia.
    const QStringList expected{
        frame(QStringLiteral("一号站 2024-03-05排放浓度小时报表"), 10),
        frame(QStringLiteral("制表日期:2024-12-31"), 10),
        frame(kConcentrationUnits, 10),
        QStringLiteral(
            "时间|pH值|pH值|pH值|化学需氧量（CODcr）|化学需氧量（CODcr）|化学需氧量（CODcr）|氨氮|氨氮|氨氮"),
        QStringLiteral("时间|最小值|平均值|最大值|最小值|平均值|最大值|最小值|平均值|最大值"),
        QStringLiteral("2024-03-05 00:00:00|7|7.5|8|11|21|31|0.25||0.75"),
        QStringLiteral("2024-03-05 23:00:00|7|7.5|8|12|22|32|0.25||0.75"),
    };
    // The 00:00 row comes from values(1): pH 7|7.5|8, COD 11|21|31, ammonia 0.25, an empty
    // average, then 0.75.
    EXPECT_EQ(rows(grid), expected);
    EXPECT_EQ(grid.headerRows(), 5);
    EXPECT_EQ(widths(grid), (std::vector<int>{2000, 1000, 887, 887, 887, 887, 887, 887, 887, 887}));
    // Each span is row, column, row count, column count: three full-width frame rows, three
    // variable groups of three columns in header row 3, then "时间" over two rows. The order of the
    // list is part of the check.
    const std::vector<Grid::Span> spans{{0, 0, 1, 10}, {1, 0, 1, 10}, {2, 0, 1, 10}, {3, 1, 1, 3},
                                        {3, 4, 1, 3},  {3, 7, 1, 3},  {3, 0, 2, 1}};
    EXPECT_EQ(grid.spans(), spans);
    ASSERT_NE(grid.rowStyle(0), nullptr);
    EXPECT_EQ(grid.rowStyle(0)->height, 600);
    EXPECT_TRUE(grid.rowStyle(0)->bold);
    EXPECT_EQ(grid.rowStyle(0)->pointSize, 15);
    EXPECT_EQ(grid.alignment(0, 3), Grid::Align::Center);
    EXPECT_EQ(grid.alignment(1, 0), Grid::Align::Right);
    EXPECT_EQ(grid.alignment(2, 5), Grid::Align::Right);
    EXPECT_EQ(grid.alignment(4, 2), Grid::Align::Center);
    EXPECT_TRUE(grid.alignedTop(3));
    EXPECT_EQ(grid.alignment(6, 0), Grid::Align::Center);
    EXPECT_EQ(grid.alignment(6, 1), Grid::Align::General);
    EXPECT_TRUE(recorder->boxes.isEmpty());
}

TEST_P(ReportBuilders, HourlyReportsOfFlowOnlyAndOfNoFlow)
{
    // Both stations get the same records, B01 included, whatever their assignment.
    for (const QString &sid : {kFlowSid, kDrySid})
        history(sid, at(2024, 3, 5, 8), 2061, values(1));
    Grid grid;
    struct Case {
        const char *label;
        QString station, sid;
        bool flow;
        int result;
        QStringList boxes;
        QString header, data;
    };
    const Case cases[] = {
        {"concentration, only B01", kFlowStation, kFlowSid, false, -1, {QStringLiteral("没有监测变量！")}, {}, {}},
        {"flow, only B01",
         kFlowStation,
         kFlowSid,
         true,
         1,
         {},
         QStringLiteral("时间|污水|污水|污水"),
         QStringLiteral("2024-03-05 08:00:00|1|1.5|2")},
        // The flow report's columns are fixed: without B01 the name is empty, the values show.
        {"flow, no B01",
         kDryStation,
         kDrySid,
         true,
         1,
         {},
         QStringLiteral("时间|||"),
         QStringLiteral("2024-03-05 08:00:00|1|1.5|2")},
    };
    for (const Case &c : cases) {
        recorder->boxes.clear();
        // The grid is given leftover dimensions before each case, so the checks also show that
        // each report clears or replaces earlier content.
        grid.setColumnCount(3);
        grid.setRowCount(3); // what an earlier report left
        int result = 0;
        if (c.flow) {
            HourlyFlowReport report(grid);
            report.setStation({c.station, c.sid});
            result = report.ShowHourlyFlowReport(QDate(2024, 3, 5), kWidth);
        } else {
            HourlyConcentrationReport report(grid);
            report.setStation({c.station, c.sid});
            result = report.ShowHourlyConcentrationReport(QDate(2024, 3, 5), kWidth);
        }
        EXPECT_EQ(result, c.result) << c.label;
        EXPECT_EQ(recorder->boxes, c.boxes) << c.label;
        const QStringList got = rows(grid);
        if (c.header.isEmpty()) {
            EXPECT_TRUE(got.isEmpty()) << c.label; // left cleared
            continue;
        }
        // Six rows: three frame rows, two header rows and the one 08:00 record. The data 1|1.5|2
        // is B01's minimum, average and maximum from values(1).
        ASSERT_EQ(got.size(), 6) << c.label;
        EXPECT_EQ(got[0].section(QLatin1Char('|'), 0, 0),
                  c.station + QStringLiteral(" 2024-03-05污水流量小时数据报表"));
        EXPECT_EQ(got[2].section(QLatin1Char('|'), 0, 0), kConcentrationUnits);
        EXPECT_EQ(got[3], c.header) << c.label;
        EXPECT_EQ(got[4], QStringLiteral("时间|最小值|平均值|最大值")) << c.label;
        EXPECT_EQ(got[5], c.data) << c.label;
    }
}

// Each date has no matching records: no hour records on 3-6 or 3-4, no day records in April 2024
// or in 2023. Every builder returns 0 and leaves zero rows without a message box.
TEST_P(ReportBuilders, ADayOrMonthWithoutRecordsLeavesTheGridCleared)
{
    history(kSid, at(2024, 3, 5, 8), 2061, values(1));
    history(kSid, at(2024, 3, 5), 2031, values(1));
    Grid grid;
    HourlyConcentrationReport hourly(grid);
    hourly.setStation({kStation, kSid});
    EXPECT_EQ(hourly.ShowHourlyConcentrationReport(QDate(2024, 3, 6), kWidth), 0);
    EXPECT_EQ(grid.rowCount(), 0);
    HourlyFlowReport flow(grid);
    flow.setStation({kStation, kSid});
    EXPECT_EQ(flow.ShowHourlyFlowReport(QDate(2024, 3, 4), kWidth), 0);
    EXPECT_EQ(grid.rowCount(), 0);
    DailyDischargeReport daily(grid);
    daily.setStation({kStation, kSid});
    EXPECT_EQ(daily.ShowDailyDischargeReport(QDate(2024, 4, 1), kWidth), 0);
    EXPECT_EQ(grid.rowCount(), 0);
    MonthlyDischargeReport monthly(grid);
    monthly.setStation({kStation, kSid});
    EXPECT_EQ(monthly.ShowMonthlyDischargeReport(QDate(2023, 4, 1), kWidth), 0);
    EXPECT_EQ(grid.rowCount(), 0);
    EXPECT_TRUE(recorder->boxes.isEmpty());
}

// The February and April day records and the 3-15 hour record fall outside March and must not
// appear. The 3-1 row shows B01 10 and COD 2 from values(1). Only the pump's 23.5 appears, not the
// sampler's 2. The 23:59:59 running time on 3-31 counts; the 4-1 one does not.
TEST_P(ReportBuilders, DailyDischargeLeavesOutPhColourAndSolidsAndReadsRunningTimes)
{
    history(kSid, at(2024, 2, 29), 2031, values(9)); // the month before
    history(kSid, at(2024, 3, 1), 2031, values(1));
    // Only SQLite stores a text in a number column.
    const QVariant notANumber = GetParam() == Backend::SQLite ? QVariant(QStringLiteral("n/a")) : QVariant();
    history(kSid, at(2024, 3, 2), 2031,
            {{QStringLiteral("B01"), {}, 1, 1, 1}, {QStringLiteral("011"), notANumber, 1, 1, 1}});
    history(kSid, at(2024, 3, 31), 2031, values(2));
    history(kSid, at(2024, 4, 1), 2031, values(3)); // the month after
    history(kSid, at(2024, 3, 15, 8), 2061, values(4));
    runtime(kSid, at(2024, 3, 1, 0, 5), QStringLiteral("pump"), 23.5);
    runtime(kSid, at(2024, 3, 1, 0, 5), QStringLiteral("sampler"), 2);
    runtime(kSid, at(2024, 3, 31, 23, 59, 59), QStringLiteral("pump"), 20);
    runtime(kSid, at(2024, 4, 1), QStringLiteral("pump"), 21);
    Grid grid;
    DailyDischargeReport report(grid);
    report.setStation({kStation, kSid});
    // The date only selects the month, so 3-17 reports all of March: three day records.
    ASSERT_EQ(report.ShowDailyDischargeReport(QDate(2024, 3, 17), kWidth), 3);
    const QStringList got = rows(grid);
    const QStringList expected{
        frame(QStringLiteral("一号站 2024-03排污量日报表"), 6),
        frame(QStringLiteral("制表日期:2024-12-31"), 6),
        frame(kDischargeUnits, 6),
        QStringLiteral("时间|污水|化学需氧量（CODcr）|氨氮|额定运行时间|运行时间"),
        QStringLiteral("2024-03-01|10|2|||23.5"),
        // A NULL amount and a text that is no number leave their cells empty; no running time.
        QStringLiteral("2024-03-02||||||"),
        QStringLiteral("2024-03-31|20|4|||20"),
    };
    EXPECT_EQ(got.mid(0, 4), expected.mid(0, 4));
    EXPECT_EQ(got.value(4), expected[4]);
    // The 3-2 row has six cells and every value after the date is empty.
    EXPECT_EQ(got.value(5), QStringLiteral("2024-03-02|||||"));
    EXPECT_EQ(got.value(6), expected[6]);
    EXPECT_EQ(got.size(), 7);
    EXPECT_EQ(widths(grid), (std::vector<int>{1500, 1600, 1600, 1600, 1600, 1600}));
    // The discharge layout has one header row after the three frame rows and no variable group
    // spans.
    EXPECT_EQ(grid.headerRows(), 4);
    const std::vector<Grid::Span> spans{{0, 0, 1, 6}, {1, 0, 1, 6}, {2, 0, 1, 6}};
    EXPECT_EQ(grid.spans(), spans);
}

TEST_P(ReportBuilders, DailyConcentrationShowsEveryVariableAverage)
{
    history(kSid, at(2024, 3, 1), 2031, values(1));
    history(kSid, at(2024, 3, 2), 2031, values(2));
    Grid grid;
    DailyConcentrationReport report(grid);
    report.setStation({kStation, kSid});
    // The columns are the averages of every assigned variable, B01 and pH included: 1.5 and 7.5
    // from values(1), COD 21, and ammonia empty because 060 has no average.
    ASSERT_EQ(report.ShowDailyConcentrationReport(QDate(2024, 3, 1), kWidth), 2);
    const QStringList expected{
        frame(QStringLiteral("一号站 2024-03污水污染物排放浓度日报表"), 5),
        frame(QStringLiteral("制表日期:2024-12-31"), 5),
        frame(kConcentrationUnits, 5),
        QStringLiteral("时间|污水|pH值|化学需氧量（CODcr）|氨氮"),
        QStringLiteral("2024-03-01|1.5|7.5|21|"),
        QStringLiteral("2024-03-02|2.5|7.5|22|"),
    };
    EXPECT_EQ(rows(grid), expected);
    EXPECT_EQ(widths(grid), (std::vector<int>{2000, 1000, 1996, 1996, 1996}));
}

// The date selects the year 2024. January sums two records: B01 10 + 20 = 30, COD 2 + 4 = 6,
// running time 20 + 21.5 = 41.5. In March COD is NULL twice and stays empty rather than 0.
// November's running time is NULL, so its cell stays empty. Months without records get no row.
TEST_P(ReportBuilders, MonthlyDischargeSumsThreeMonthsWithLabelsWithoutLeadingZeros)
{
    history(kSid, at(2023, 12, 31), 2031, values(100)); // the year before
    history(kSid, at(2024, 1, 1), 2031, values(1));
    history(kSid, at(2024, 1, 31), 2031, values(2));
    history(kSid, at(2024, 3, 10), 2031, {{QStringLiteral("B01"), 0.1, 0, 0, 0}, {QStringLiteral("011"), {}, 0, 0, 0}});
    history(kSid, at(2024, 3, 11), 2031, {{QStringLiteral("B01"), 0.2, 0, 0, 0}, {QStringLiteral("011"), {}, 0, 0, 0}});
    history(kSid, at(2024, 11, 30), 2031, values(4));
    history(kSid, at(2024, 3, 10, 8), 2061, values(50)); // hour data
    runtime(kSid, at(2024, 1, 1, 1), QStringLiteral("pump"), 20);
    runtime(kSid, at(2024, 1, 2, 1), QStringLiteral("pump"), 21.5);
    runtime(kSid, at(2024, 11, 3, 1), QStringLiteral("pump"), {});
    Grid grid;
    MonthlyDischargeReport report(grid);
    report.setStation({kStation, kSid});
    for (int run = 0; run < 2; ++run) { // the work table is refilled, not added to
        ASSERT_EQ(report.ShowMonthlyDischargeReport(QDate(2024, 6, 15), kWidth), 3);
        const QStringList expected{
            frame(QStringLiteral("一号站 2024排污量月报表"), 6),
            frame(QStringLiteral("制表日期:2024-12-31"), 6),
            frame(kDischargeUnits, 6),
            QStringLiteral("时间|污水|化学需氧量（CODcr）|氨氮|额定运行时间|运行时间"),
            QStringLiteral("2024-1|30|6|||41.5"),
            QStringLiteral("2024-3|0.3||||"),
            QStringLiteral("2024-11|40|8|||"),
        };
        EXPECT_EQ(rows(grid), expected) << "run " << run;
    }
    // Five 2024 day records exist for the station (1-1, 1-31, 3-10, 3-11, 11-30), so after two
    // runs the work table still holds them once.
    EXPECT_EQ(DBIO::GetValue(QStringLiteral("select count(*) from historydatanewtmp where sid=?"), {kSid}).toInt(), 5);
}

// Two copies of the centre build the same monthly report at once, each on its own connection:
// every read sees exactly one copy of the station's day records.
TEST_P(ReportBuilders, MonthlySumsOfTwoCopiesAtOnceDoNotMix)
{
    // Twenty-eight February day records, each with a B01 amount of 1, so a correct monthly sum is
    // exactly 28.
    for (int d = 1; d <= 28; ++d)
        history(kSid, at(2024, 2, d), 2031, {{QStringLiteral("B01"), 1, 0, 0, 0}});
    std::atomic<int> wrong{0}, failed{0};
    std::mutex config; // the configuration file is read by one thread at a time
    // Each thread opens its own named connection, so "copy1" and "copy2" never share one.
    const auto copy = [&](int n) {
        const QString name = QStringLiteral("copy%1").arg(n);
        {
            QSqlDatabase conn;
            {
                const std::lock_guard<std::mutex> lock(config);
                conn = DBIO::openConnection(name);
            }
            for (int i = 0; i < 15; ++i) {
                // Starts at -1, so a call that succeeds without delivering a row counts as wrong.
                double sum = -1;
                QString error;
                // The callback takes column 1 of each row as the FB01_Cou sum. A false return
                // counts as a failure, and any sum other than 28 counts as a mix-up.
                const bool ok = ReportStore::monthlySums(
                    kSid, 2024, {QStringLiteral("FB01_Cou")}, [&sum](const RowCursor &row) { sum = row.real(1); },
                    &error, conn);
                if (!ok)
                    ++failed;
                else if (sum != 28)
                    ++wrong;
            }
            // The handle is dropped and its scope closed before closeConnection, so no copy of the
            // connection is still held when it is closed.
            conn = QSqlDatabase();
        }
        DBIO::closeConnection(name);
    };
    std::thread a(copy, 1), b(copy, 2);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(failed.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, ReportBuilders, ::testing::ValuesIn(TestDatabase::backends()), BackendName());

} // namespace
