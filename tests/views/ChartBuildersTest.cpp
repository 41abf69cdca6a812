// The period comparison, the data chart and the station comparison against small databases of
// known rows: the comparison grid as a table of cases (limits, an average on the limit, a
// period without records, decimal places, the locale's number format), the chart's series and
// table for each source and value kind, NULLs, the messages, and the reduction of a series to
// what the pixels show.
#include "ChartData.h"
#include "PeriodComparison.h"
#include "SeriesReducer.h"
#include "StationComparison.h"
#include "ViewFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>

using namespace ViewFixture;

namespace
{

const QString kSid = QStringLiteral("TEST0000000001");
const QString kOther = QStringLiteral("TEST0000000002");
const QString kThird = QStringLiteral("TEST0000000003");
// kFlowSid's station is given only B01, so it has no water-quality variable at all.
const QString kFlowSid = QStringLiteral("TEST0000000004");
const QString kStation = QStringLiteral("一号站");
const QString kOtherStation = QStringLiteral("二号站");
const QString kThirdStation = QStringLiteral("三号站");
const QString kFlowStation = QStringLiteral("流量站");
const QString kPh = QStringLiteral("pH值");
const QString kCod = QStringLiteral("化学需氧量（CODcr）");
const QString kAmmonia = QStringLiteral("氨氮");
constexpr int kWidth = 10000;

// Every test runs once for each backend in TestDatabase::backends(), as instantiated below.
class ChartBuilders : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        db = std::make_unique<TestDatabase>(GetParam());
        recorder = std::make_unique<Recorder>();
        db->addSite(kStation, kSid);
        db->addSite(kOtherStation, kOther);
        db->addSite(kThirdStation, kThird);
        db->addSite(kFlowStation, kFlowSid);
        // B01 is no water-quality variable (type 1): the views leave it out.
        assign(kStation, {QStringLiteral("060"), QStringLiteral("B01"), QStringLiteral("011"), QStringLiteral("001")});
        assign(kOtherStation, {QStringLiteral("011")});
        assign(kFlowStation, {QStringLiteral("B01")});
    }
    void TearDown() override
    {
        // Torn down in the reverse order of SetUp.
        recorder.reset();
        db.reset();
    }
    // Writes the limits and decimal places that the comparison grid and the series' high and low
    // read back.
    static void setVariable(const QString &id, double high, double low, int decimals)
    {
        DBIO::ExecuteSQL(QStringLiteral("update variable set highlimit=?, lowlimit=?, decimaldigit=? where id=?"),
                         {high, low, decimals, id});
    }
    // Series x values are epoch milliseconds held as doubles.
    static double ms(const QDateTime &t) { return double(t.toMSecsSinceEpoch()); }
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<Recorder> recorder;
};

// A QVariant() argument stands for a NULL value.
HisValue his(const QString &id, const QVariant &min, const QVariant &avg, const QVariant &max)
{
    return {id, {}, min, avg, max};
}

// Period 1 is 2024-03-01..02, period 2 is 2024-03-05; minute data.
void comparisonRows()
{
    // Worked values for period 1: COD averages are 50, 40 and 60, giving a mean of 50. Against a
    // high limit of 50, only 60 exceeds it, so 1 of 3 is "33" at zero decimals. Ammonia averages
    // 0.4 and 0.6 give 0.500. Against a low limit of 0.5, only 0.4 is under it, giving 50.000.
    const QString ph = QStringLiteral("001"), cod = QStringLiteral("011"), nh = QStringLiteral("060");
    history(kSid, at(2024, 3, 1, 8), 2051, {his(ph, 6.8, 7.0, 7.2), his(cod, 45, 50, 55), his(nh, 0.3, 0.4, 0.5)});
    history(kSid, at(2024, 3, 1, 9), 2051, {his(cod, 35, 40, 45), his(nh, 0.5, 0.6, 0.7)});
    // 23:59:59 on the end date is inside the period; the next row, at midnight, is not.
    history(kSid, at(2024, 3, 2, 23, 59, 59), 2051, {his(ph, 7.1, 7.5, 7.9), his(cod, 55, 60, 65)});
    // Outside: the next second, hour data, another station.
    history(kSid, at(2024, 3, 3), 2051, {his(cod, 1000, 1000, 1000)});
    // Type 2061 rows are hour data and 2051 rows are minute data (2031 are day data, as the chart
    // test shows); this minute comparison skips the hour row.
    history(kSid, at(2024, 3, 1, 10), 2061, {his(cod, 1000, 1000, 1000)});
    history(kOther, at(2024, 3, 1, 10), 2051, {his(cod, 1000, 1000, 1000)});
    history(kSid, at(2024, 3, 5, 10), 2051, {his(cod, 48, 50, 52), his(nh, 0.4, 0.45, 0.5)});
    // The NULL ammonia row is ignored, so period 2 has 0.45 as its only average. It is under 0.5,
    // which makes the exceedance 100.000, and the minimum is 0.4.
    history(kSid, at(2024, 3, 5, 11), 2051, {his(cod, 48, 50, 52), his(nh, {}, {}, {})});
}

TEST_P(ChartBuilders, PeriodComparisonGrid)
{
    // pH: no limits (0/0) and no records in period 2. COD: high limit 50, which one average
    // equals (no exceedance), no decimals. Ammonia: a low limit only, three decimals, a NULL
    // average in period 2 (not counted).
    setVariable(QStringLiteral("001"), 0, 0, 2);
    setVariable(QStringLiteral("011"), 50, 0, 0);
    setVariable(QStringLiteral("060"), 0, 0.5, 3);
    comparisonRows();
    Grid grid;
    PeriodComparison compare(grid);
    compare.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    compare.setStation({kStation, kSid});
    ASSERT_TRUE(compare.ComparePeriods(QDate(2024, 3, 1), QDate(2024, 3, 2), QDate(2024, 3, 5), QDate(2024, 3, 5),
                                       HistoryView::Kind::Minute, kWidth));
    const QString title = QStringLiteral("一号站不同时段数据比较");
    // rows() joins each grid row with '|'. The change column is period 2 minus period 1, always at
    // two decimals: COD's maximum goes 65 to 52, giving -13.00. pH has no records in period 2, so
    // its values there show 0 but its exceedance cells stay empty.
    const QStringList expected{
        QStringList(5, title).join(QLatin1Char('|')),
        QStringLiteral("参数名称|比较项目|2024-03-01 ~ 2024-03-02|2024-03-05 ~ 2024-03-05|数值变化"),
        QStringLiteral("pH值|平均值|7.25|0|-7.25"),
        QStringLiteral("pH值|最大值|7.90|0|-7.90"),
        QStringLiteral("pH值|最小值|6.80|0|-6.80"),
        QStringLiteral("pH值|超标率(%)|0.00||"),
        QStringLiteral("化学需氧量（CODcr）|平均值|50|50|0.00"),
        QStringLiteral("化学需氧量（CODcr）|最大值|65|52|-13.00"),
        QStringLiteral("化学需氧量（CODcr）|最小值|35|48|13.00"),
        QStringLiteral("化学需氧量（CODcr）|超标率(%)|33|0|-33.00"),
        QStringLiteral("氨氮|平均值|0.500|0.450|-0.05"),
        QStringLiteral("氨氮|最大值|0.700|0.500|-0.20"),
        QStringLiteral("氨氮|最小值|0.300|0.400|0.10"),
        QStringLiteral("氨氮|超标率(%)|50.000|100.000|50.00"),
    };
    EXPECT_EQ(rows(grid), expected);
    EXPECT_EQ(widths(grid), (std::vector<int>{1000, 1000, 3000, 3000, 1600}));
    // The title spans the whole first row, and each variable's name spans its four rows in column
    // 0.
    const std::vector<Grid::Span> spans{{0, 0, 1, 5}, {2, 0, 4, 1}, {6, 0, 4, 1}, {10, 0, 4, 1}};
    EXPECT_EQ(grid.spans(), spans);
    // The style is checked for null before its fields are read.
    ASSERT_NE(grid.rowStyle(0), nullptr);
    EXPECT_EQ(grid.rowStyle(0)->height, 600);
    EXPECT_TRUE(grid.rowStyle(0)->bold);
    EXPECT_EQ(grid.rowStyle(0)->pointSize, 20);
    EXPECT_EQ(grid.alignment(0, 2), Grid::Align::Center);
    EXPECT_TRUE(grid.alignedTop(0));
    EXPECT_TRUE(recorder->boxes.isEmpty());
    EXPECT_TRUE(recorder->status.isEmpty());
}

TEST_P(ChartBuilders, PeriodComparisonWritesTheLocalesNumbers)
{
    setVariable(QStringLiteral("011"), 0, 0, 2);
    // Period 1 has min -1.5, average 1234.5 and max 2000; period 2 has 0, 1000 and 1000. The
    // changes are 1000 - 1234.5 = -234.50 and 0 - (-1.5) = 1.50.
    history(kSid, at(2024, 3, 1, 8), 2061, {his(QStringLiteral("011"), -1.5, 1234.5, 2000)});
    history(kSid, at(2024, 3, 5, 8), 2061, {his(QStringLiteral("011"), 0, 1000, 1000)});
    struct Case {
        QLocale locale;
        QStringList averageRow, minimumRow;
    };
    // German swaps the group and decimal separators; Chinese (China) writes them as US English
    // does.
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates),
         {QStringLiteral("1,234.50"), QStringLiteral("1,000.00"), QStringLiteral("-234.50")},
         {QStringLiteral("-1.50"), QStringLiteral("0.00"), QStringLiteral("1.50")}},
        {QLocale(QLocale::German, QLocale::Germany),
         {QStringLiteral("1.234,50"), QStringLiteral("1.000,00"), QStringLiteral("-234,50")},
         {QStringLiteral("-1,50"), QStringLiteral("0,00"), QStringLiteral("1,50")}},
        {QLocale(QLocale::Chinese, QLocale::China),
         {QStringLiteral("1,234.50"), QStringLiteral("1,000.00"), QStringLiteral("-234.50")},
         {QStringLiteral("-1.50"), QStringLiteral("0.00"), QStringLiteral("1.50")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        Grid grid;
        PeriodComparison compare(grid);
        compare.setLocale(c.locale);
        // The name is the second station's but the id is the first's. Six rows (title, header,
        // four rows for one variable) show that the variables come from the name, which has only
        // 011, and the records come from the id.
        compare.setStation({kOtherStation, kSid});
        ASSERT_TRUE(compare.ComparePeriods(QDate(2024, 3, 1), QDate(2024, 3, 1), QDate(2024, 3, 5), QDate(2024, 3, 5),
                                           HistoryView::Kind::Hour, kWidth));
        ASSERT_EQ(grid.rowCount(), 6);
        EXPECT_EQ((QStringList{grid.text(2, 2), grid.text(2, 3), grid.text(2, 4)}), c.averageRow);
        EXPECT_EQ((QStringList{grid.text(4, 2), grid.text(4, 3), grid.text(4, 4)}), c.minimumRow);
    }
}

TEST_P(ChartBuilders, PeriodComparisonMessagesAndAFailingStep)
{
    Grid grid;
    PeriodComparison compare(grid);
    // The flow station's only variable, B01, is not type 1, so there is nothing to compare: a
    // message box appears, the call returns false and the grid stays empty.
    compare.setStation({kFlowStation, kFlowSid});
    EXPECT_FALSE(compare.ComparePeriods(QDate(2024, 3, 1), QDate(2024, 3, 2), QDate(2024, 3, 5), QDate(2024, 3, 5),
                                        HistoryView::Kind::Minute, kWidth));
    EXPECT_EQ(recorder->boxes, QStringList{QStringLiteral("没有设置监测参数！")});
    EXPECT_EQ(grid.rowCount(), 0);

    // A variable without data columns stops its period at that step; what came before stays,
    // and the other period is still filled.
    DBIO::ExecuteSQL(QStringLiteral("insert into variable (id, name, type, decimaldigit, dataindex, idx) "
                                    "values ('X9', '无字段参数', 2, 2, 99, 7)"));
    // The station now has 011 and X9, so rows 2 to 5 hold COD and rows 6 to 9 hold X9.
    assign(kOtherStation, {QStringLiteral("X9")});
    history(kOther, at(2024, 3, 1, 8), 2051, {his(QStringLiteral("011"), 1, 2, 3)});
    compare.setStation({kOtherStation, kOther});
    ASSERT_TRUE(compare.ComparePeriods(QDate(2024, 3, 1), QDate(2024, 3, 2), QDate(2024, 3, 5), QDate(2024, 3, 5),
                                       HistoryView::Kind::Minute, kWidth));
    EXPECT_EQ(grid.text(2, 2), QStringLiteral("2.00"));
    // Period 2 has no COD records, so its average shows 0.
    EXPECT_EQ(grid.text(2, 3), QStringLiteral("0"));
    EXPECT_EQ(grid.text(6, 2), QString());
    EXPECT_EQ(grid.text(6, 3), QString());
    // One status line per period, each naming the column it could not read.
    ASSERT_EQ(recorder->status.size(), 2);
    EXPECT_TRUE(recorder->status[0].startsWith(QStringLiteral("无字段参数：")));
    EXPECT_TRUE(recorder->status[0].contains(QStringLiteral("FX9_Avg")));
}

struct SourceCase {
    const char *name;
    ChartData::Source source;
    ChartData::Value value;
    // These are the expected y values of the two series, in time order.
    std::vector<double> cod, ammonia; // values of the two series in time order
};

TEST_P(ChartBuilders, ChartSeriesAndTableOfEachSourceAndValue)
{
    // Each table and kind holds values of its own, so a series shows where it was read.
    const QString cod = QStringLiteral("011"), nh = QStringLiteral("060");
    // Real-time rows: 23:59:59 on the last day is inside the range, and March 3 is outside.
    realTime(kSid, at(2024, 3, 1, 8), {{cod, 1.5, QStringLiteral("N")}, {nh, 0.1, QStringLiteral("N")}});
    realTime(kSid, at(2024, 3, 2, 23, 59, 59), {{cod, 2.5, QStringLiteral("N")}, {nh, {}, QStringLiteral("N")}});
    realTime(kSid, at(2024, 3, 3), {{cod, 99, QStringLiteral("N")}, {nh, 99, QStringLiteral("N")}});
    for (const auto &[type, base] : std::vector<std::pair<int, double>>{{2051, 10}, {2061, 20}, {2031, 30}}) {
        // In each entry the second field is the amount and the average is the concentration. So
        // minute COD is 10.5 as an amount and 10 as a concentration.
        history(kSid, at(2024, 3, 1, 8), type, {{cod, base + 0.5, 0, base, 0}, {nh, base + 0.25, 0, base / 10, 0}});
        // A NULL concentration adds no point; the amount is there.
        history(kSid, at(2024, 3, 2, 8), type, {{cod, base + 1.5, 0, base + 1, 0}, {nh, base + 1.25, 0, {}, 0}});
        // One second before the start date, so it is left out.
        history(kSid, at(2024, 2, 29, 23, 59, 59), type, {{cod, 99, 99, 99, 99}});
    }
    history(kOther, at(2024, 3, 1, 9), 2051, {{cod, 99, 99, 99, 99}});

    const SourceCase cases[] = {
        {"real-time", ChartData::Source::RealTime, ChartData::Value::Concentration, {1.5, 2.5}, {0.1}},
        {"real-time ignores the value kind", ChartData::Source::RealTime, ChartData::Value::Amount, {1.5, 2.5}, {0.1}},
        {"minute concentration", ChartData::Source::Minute, ChartData::Value::Concentration, {10, 11}, {1}},
        {"hour concentration", ChartData::Source::Hour, ChartData::Value::Concentration, {20, 21}, {2}},
        {"day concentration", ChartData::Source::Day, ChartData::Value::Concentration, {30, 31}, {3}},
        {"minute amount", ChartData::Source::Minute, ChartData::Value::Amount, {10.5, 11.5}, {10.25, 11.25}},
        {"day amount", ChartData::Source::Day, ChartData::Value::Amount, {30.5, 31.5}, {30.25, 31.25}},
    };
    for (const SourceCase &c : cases) {
        SCOPED_TRACE(c.name);
        Grid table;
        ChartData chart(table);
        chart.setStation({kStation, kSid});
        // The count is the number of time rows read: two, even where ammonia has only one point.
        ASSERT_EQ(chart.ShowChartData({kCod, kAmmonia}, QDate(2024, 3, 1), QDate(2024, 3, 2), c.source, c.value), 2);
        EXPECT_EQ(chart.title(), QStringLiteral("一号站数据图表"));
        const std::vector<ChartSeries> &series = chart.series();
        ASSERT_EQ(series.size(), 2u);
        EXPECT_EQ(series[0].title, kCod);
        EXPECT_EQ(series[1].title, kAmmonia);
        const bool rt = c.source == ChartData::Source::RealTime;
        // The second real-time row is at 23:59:59, while the history rows are at 08:00.
        const QDateTime t1 = at(2024, 3, 1, 8), t2 = rt ? at(2024, 3, 2, 23, 59, 59) : at(2024, 3, 2, 8);
        EXPECT_EQ(series[0].x, (std::vector<double>{ms(t1), ms(t2)}));
        EXPECT_EQ(series[0].y, c.cod);
        std::vector<double> points;
        // NaN entries mark breaks and are not points.
        for (double v : series[1].y)
            if (!std::isnan(v))
                points.push_back(v);
        EXPECT_EQ(points, c.ammonia);
        EXPECT_EQ(series[1].points(), c.ammonia.size());
        // The table: the stored time and each value as the views write it, a NULL empty.
        ASSERT_EQ(table.rowCount(), 3);
        EXPECT_EQ(table.text(0, 0), QStringLiteral("时间"));
        EXPECT_EQ(table.text(0, 2), kAmmonia);
        EXPECT_EQ(widths(table), (std::vector<int>{2000, 1000, 1000}));
        EXPECT_EQ(table.text(1, 0), t1.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        // The table holds QString::number of each value, so 11 becomes "11" and 10.5 becomes
        // "10.5".
        EXPECT_EQ(table.text(2, 1), QString::number(c.cod[1]));
        EXPECT_EQ(table.text(2, 2), c.ammonia.size() == 2 ? QString::number(c.ammonia[1]) : QString());
    }
    EXPECT_TRUE(recorder->boxes.isEmpty());
}

TEST_P(ChartBuilders, ChartNullBreaksTheLineAndMessages)
{
    const QString cod = QStringLiteral("011");
    setVariable(cod, 60, 5, 2);
    for (int i = 0; i < 5; ++i)
        history(kSid, at(2024, 3, 1, i), 2061, {his(cod, 0, i == 2 ? QVariant() : QVariant(i + 1.0), 0)});
    Grid table;
    ChartData chart(table);
    chart.setStation({kStation, kSid});
    // Five time rows are read, though only four of them become points.
    ASSERT_EQ(chart.ShowChartData({kCod, QStringLiteral("化学需氧量")}, QDate(2024, 3, 1), QDate(2024, 3, 1),
                                  ChartData::Source::Hour, ChartData::Value::Concentration),
              5);
    // Only the exact name: "化学需氧量" is no variable and is skipped with a status line.
    ASSERT_EQ(chart.series().size(), 1u);
    EXPECT_EQ(recorder->status, QStringList{QStringLiteral("没有名为“化学需氧量”的监测参数，此项不绘图")});
    const ChartSeries &s = chart.series()[0];
    EXPECT_EQ(s.points(), 4u);
    ASSERT_EQ(s.y.size(), 5u); // four points and the break at the NULL
    EXPECT_TRUE(std::isnan(s.y[2]));
    EXPECT_EQ(s.x[2], ms(at(2024, 3, 1, 2)));
    EXPECT_EQ(s.high, 60);
    EXPECT_EQ(s.low, 5);
    // With only five points across 800 columns every point is kept, and the NaN splits them into
    // two segments.
    const SeriesReducer::Segments segments = SeriesReducer::reduce(s.x, s.y, s.x.front(), s.x.back(), 800);
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0], (QList<QPointF>{{ms(at(2024, 3, 1, 0)), 1}, {ms(at(2024, 3, 1, 1)), 2}}));
    EXPECT_EQ(segments[1], (QList<QPointF>{{ms(at(2024, 3, 1, 3)), 4}, {ms(at(2024, 3, 1, 4)), 5}}));

    recorder->boxes.clear();
    EXPECT_EQ(chart.ShowChartData({}, QDate(2024, 3, 1), QDate(2024, 3, 1), ChartData::Source::Hour,
                                  ChartData::Value::Concentration),
              0);
    // There is no hour data from March 2 to 9, so "没有数据！" is shown and the earlier series are
    // cleared.
    EXPECT_EQ(chart.ShowChartData({kCod}, QDate(2024, 3, 2), QDate(2024, 3, 9), ChartData::Source::Hour,
                                  ChartData::Value::Concentration),
              0);
    EXPECT_EQ(recorder->boxes, (QStringList{QStringLiteral("没有选中变量！"), QStringLiteral("没有数据！")}));
    EXPECT_TRUE(chart.series().empty());
}

TEST_P(ChartBuilders, StationComparisonOrderGapsAndMessages)
{
    const QString cod = QStringLiteral("011");
    setVariable(cod, 50, 0, 2);
    history(kSid, at(2024, 3, 1, 8), 2061, {his(cod, 0, 10, 0)});
    history(kSid, at(2024, 3, 1, 9), 2061, {his(cod, 0, {}, 0)});
    history(kSid, at(2024, 3, 1, 10), 2061, {his(cod, 0, 12, 0)});
    history(kOther, at(2024, 3, 1, 8), 2061, {his(cod, 0, 20, 0)});
    // This station has minute data only, so an hour comparison finds nothing for it.
    history(kThird, at(2024, 3, 1, 8), 2051, {his(cod, 0, 30, 0)}); // minute data only
    realTime(kThird, at(2024, 3, 1, 8), {{cod, 31, QStringLiteral("N")}});
    // This real-time row is 30 seconds after 08:00, and it still falls on the compared day.
    realTime(kSid, at(2024, 3, 1, 8, 0, 30), {{cod, 11, QStringLiteral("N")}});

    StationComparison compare;
    compare.setStation({kStation, kSid});
    // The item is the variable id, a '*' and the variable's name.
    const QString item = QStringLiteral("011*") + kCod;
    // The current station ticked too: it is series 0 all the same, and again where ticked.
    ASSERT_EQ(compare.CompareStations(item, QDate(2024, 3, 1), QDate(2024, 3, 1), ChartData::Source::Hour,
                                      {kThirdStation, kOtherStation, kStation}),
              3);
    const std::vector<ChartSeries> &s = compare.series();
    EXPECT_EQ(s[0].title, kStation);
    EXPECT_EQ(s[1].title, kOtherStation);
    EXPECT_EQ(s[2].title, kStation);
    EXPECT_EQ(compare.title(), kCod);
    // A NULL is a gap, never 0.
    EXPECT_EQ(s[0].points(), 2u);
    ASSERT_EQ(s[0].y.size(), 3u);
    EXPECT_EQ(s[0].y[0], 10);
    EXPECT_TRUE(std::isnan(s[0].y[1]));
    EXPECT_EQ(s[0].y[2], 12);
    EXPECT_EQ(s[1].y, std::vector<double>{20});
    // The high limit comes from setVariable(cod, 50, 0, 2).
    EXPECT_EQ(s[0].high, 50);
    EXPECT_EQ(recorder->boxes, QStringList{QStringLiteral("三号站没有数据")});

    // Real-time source; a ticked name no station has.
    recorder->boxes.clear();
    ASSERT_EQ(compare.CompareStations(item, QDate(2024, 3, 1), QDate(2024, 3, 1), ChartData::Source::RealTime,
                                      {QStringLiteral("无此站"), kThirdStation}),
              2);
    // Real-time values: 11 for the current station and 31 for the third station. The unknown name
    // adds both a status line and a box.
    EXPECT_EQ(compare.series()[0].y, std::vector<double>{11});
    EXPECT_EQ(compare.series()[1].y, std::vector<double>{31});
    EXPECT_EQ(compare.series()[1].title, kThirdStation);
    EXPECT_EQ(recorder->boxes, QStringList{QStringLiteral("无此站没有数据")});
    EXPECT_EQ(recorder->status, QStringList{QStringLiteral("没有名为“无此站”的站点")});

    // Nothing for the current station: nothing is drawn. No variable: its own message.
    recorder->boxes.clear();
    EXPECT_EQ(
        compare.CompareStations(item, QDate(2024, 3, 2), QDate(2024, 3, 2), ChartData::Source::Hour, {kOtherStation}),
        0);
    // An empty item means no variable was chosen.
    EXPECT_EQ(compare.CompareStations(QString(), QDate(2024, 3, 1), QDate(2024, 3, 1), ChartData::Source::Hour, {}), 0);
    EXPECT_EQ(recorder->boxes, (QStringList{QStringLiteral("没有数据！"), QStringLiteral("没有选中变量！")}));
    EXPECT_TRUE(compare.series().empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, ChartBuilders, ::testing::ValuesIn(TestDatabase::backends()), BackendName());

// The reduction keeps, for every pixel column of the span, the smallest and the largest value
// of the full series, and the points beyond each end; it hands over at most four a column.
TEST(SeriesReducer, KeepsEveryMinimumAndMaximumOfEachColumn)
{
    // The fixed seed keeps the noise the same on every run.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-1, 1);
    std::vector<double> x, y;
    for (int i = 0; i < 200000; ++i) {
        x.push_back(i * 60000.0);
        // Points are one minute apart. Every 5003rd point, starting at index 17, is NaN, and the
        // noise makes the extremes of each column differ.
        y.push_back(i % 5003 == 17 ? std::nan("") : std::sin(i / 3000.0) * 10 + noise(random));
    }
    struct Case {
        double from, to;
        int columns;
    };
    // The cases: the whole series at 1000 columns; a span ending half a step past a point; 21
    // points across 800 columns; and 41 points over only 7 columns.
    const Case cases[] = {{x.front(), x.back(), 1000},
                          {x[12345], x[98765] + 30000, 640},
                          {x[500], x[520], 800},
                          {x[1000], x[1000] + 40 * 60000.0, 7}};
    // Every case runs both without and with the precomputed block summary, and both must meet the
    // same checks.
    const SeriesReducer::Summary summary = SeriesReducer::summarize(y);
    for (const Case &c : cases)
        for (const SeriesReducer::Summary *blocks : {static_cast<const SeriesReducer::Summary *>(nullptr), &summary}) {
            SCOPED_TRACE(testing::Message() << c.columns << (blocks ? " columns, by blocks" : " columns"));
            const SeriesReducer::Segments segments = SeriesReducer::reduce(x, y, c.from, c.to, c.columns, blocks);
            std::vector<QPointF> out;
            for (const QList<QPointF> &seg : segments)
                out.insert(out.end(), seg.begin(), seg.end());
            ASSERT_FALSE(out.empty());
            for (size_t i = 1; i < out.size(); ++i)
                ASSERT_LT(out[i - 1].x(), out[i].x());
            // lo is the first index at or after from, and hi is the first index after to, so [lo,
            // hi) covers the points inside the span.
            const auto lo = std::lower_bound(x.begin(), x.end(), c.from) - x.begin();
            const auto hi = std::upper_bound(x.begin(), x.end(), c.to) - x.begin();
            const qsizetype inSpan = hi - lo;
            // A gap splits its column in two.
            const qsizetype gaps =
                std::count_if(y.begin() + lo, y.begin() + hi, [](double v) { return std::isnan(v); });
            // The output may hold all in-span points plus the two beyond the ends, and no more
            // than four per column. The two ends and each gap add a column each. For the 21-point
            // case the bound is 23, far below 4 × 802.
            EXPECT_LE(qsizetype(out.size()), std::min<qsizetype>(inSpan + 2, 4 * (c.columns + 2 + gaps)));
            // Per column of the span: its extremes of the full series are among the points.
            std::map<long long, std::pair<double, double>> extremes;
            // Columns per millisecond, so the column of a point is the floor of its offset times
            // the scale.
            const double scale = c.columns / (c.to - c.from);
            for (auto i = lo; i < hi; ++i) {
                if (std::isnan(y[size_t(i)]))
                    continue;
                const long long col = (long long)((x[size_t(i)] - c.from) * scale);
                auto [it, fresh] =
                    extremes.try_emplace(std::min<long long>(col, c.columns), y[size_t(i)], y[size_t(i)]);
                if (!fresh)
                    it->second = {std::min(it->second.first, y[size_t(i)]), std::max(it->second.second, y[size_t(i)])};
            }
            // The extremes are found by value, not by position.
            std::multiset<double> values;
            for (const QPointF &p : out)
                values.insert(p.y());
            for (const auto &[col, mm] : extremes) {
                EXPECT_TRUE(values.count(mm.first)) << "minimum of column " << col;
                EXPECT_TRUE(values.count(mm.second)) << "maximum of column " << col;
            }
            // The nearest points beyond the ends carry the line on to the edges.
            if (lo > 0) {
                EXPECT_EQ(out.front().x(), x[size_t(lo - 1)]);
            }
            if (hi < qsizetype(x.size())) {
                EXPECT_EQ(out.back().x(), x[size_t(hi)]);
            }
        }
}

} // namespace
