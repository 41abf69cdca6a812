// The three data views against a small database of known rows: the real-time pages and their
// paging, the history view of each data kind, the alarm list.
#include "AlarmList.h"
#include "HistoryView.h"
#include "RealTimeView.h"
#include "ViewFixture.h"

#include <gtest/gtest.h>

using namespace ViewFixture;

namespace
{

const QString kSid = QStringLiteral("TEST0000000001");
const QString kOther = QStringLiteral("TEST0000000002");
const QString kBare = QStringLiteral("TEST0000000003");
const QString kStation = QStringLiteral("一号站");
const QString kOtherStation = QStringLiteral("二号站");
const QString kBareStation = QStringLiteral("空站");
// The width handed to RealTimeView, in twips. The expected column widths below are derived from
// it.
constexpr int kWidth = 12000; // twips

// Three stations: 一号站 with variables 001 and 011, 二号站 with B01, 011 and 060, and 空站 with none,
// which is used for the no-variable cases.
class ViewBuilders : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        db = std::make_unique<TestDatabase>(GetParam());
        recorder = std::make_unique<Recorder>();
        db->addSite(kStation, kSid);
        db->addSite(kOtherStation, kOther);
        db->addSite(kBareStation, kBare);
        // Display order (variable.idx): pH (001) before COD (011).
        assign(kStation, {QStringLiteral("011"), QStringLiteral("001")});
        // 二号站 holds assigned variables only so that its rows can be shown not to leak into 一号站's
        // views.
        assign(kOtherStation, {QStringLiteral("B01"), QStringLiteral("011"), QStringLiteral("060")});
    }
    void TearDown() override
    {
        // The Recorder goes first, giving back the status sink and the message handler before the
        // database closes.
        recorder.reset();
        db.reset();
    }
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<Recorder> recorder;
};

// Record i of the real-time fixture: every 30 s from 08:00 on 2024-03-05.
QDateTime rtTime(int i)
{
    // For example, i = 39 gives 08:19:30.
    return at(2024, 3, 5, 8).addSecs(30 * i);
}
QString rtRow(int i)
{
    // The expected grid line for record i: time, pH 7+i/100, flag N, COD i+0.5, flag N. For i = 39
    // that is "2024-03-05 08:19:30|7.39|N|39.5|N".
    return QStringLiteral("%1|%2|N|%3|N")
        .arg(rtTime(i).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
        .arg(7 + i / 100.0)
        .arg(i + 0.5);
}
void addRealTime(int from, int to)
{
    // Adds records from `from` up to `to`, excluding `to`. Each record has a pH value and a COD
    // value.
    for (int i = from; i < to; ++i)
        realTime(kSid, rtTime(i),
                 {{QStringLiteral("001"), 7 + i / 100.0, QStringLiteral("N")},
                  {QStringLiteral("011"), i + 0.5, QStringLiteral("N")}});
}

TEST_P(ViewBuilders, RealTimePagesGoBackAndForthFifteenAtATime)
{
    addRealTime(0, 40);
    // A newer record of another station. Its absence from every page shows that the pages are
    // filtered by sid.
    realTime(kOther, rtTime(100), {{QStringLiteral("011"), 1, QStringLiteral("N")}});
    using D = RealTimeView::Direction;
    struct Step {
        const char *label;
        D direction;
        int newest, count; // the records shown, newest first; count 0: none came back
    };
    // With records 0 to 39 and pages of 15: 39..25, then 24..10, then 9..0 (ten records), then an
    // empty page. The empty page does not move the position, so Pre from there gives 24..10 and
    // then 39..25. Past the newest, Pre is empty as well, and Next after it gives 24..10 again.
    const Step steps[] = {
        {"first page", D::None, 39, 15},
        {"older", D::Next, 24, 15},
        {"oldest, ten left", D::Next, 9, 10},
        {"past the oldest page", D::Next, -1, 0},
        {"newer after the empty page", D::Pre, 24, 15},
        {"newest again", D::Pre, 39, 15},
        {"nothing newer", D::Pre, -1, 0},
        {"older after the empty page", D::Next, 24, 15},
    };
    Grid grid;
    RealTimeView view(grid);
    view.setStation({kStation, kSid});
    const QString header = QStringLiteral("时间|pH值|标志位|化学需氧量（CODcr）|标志位");
    for (const Step &s : steps) {
        recorder->status.clear();
        const bool shown = view.ShowRealTimeData(s.direction, kWidth);
        const QStringList got = rows(grid);
        // The grid always has the header plus 15 rows. Rows with no record show as four
        // separators.
        ASSERT_EQ(got.size(), 16) << s.label;
        EXPECT_EQ(got[0], header) << s.label;
        EXPECT_EQ(shown, s.count > 0) << s.label;
        for (int r = 1; r <= 15; ++r) {
            const QString expected = r <= s.count ? rtRow(s.newest - (r - 1)) : QStringLiteral("||||");
            EXPECT_EQ(got[r], expected) << s.label << " row " << r;
        }
        // An empty page is reported in the status pane with the station name in front. A filled
        // page reports nothing.
        if (s.count == 0)
            EXPECT_EQ(recorder->status, QStringList{kStation + QStringLiteral("没有收到实时数据！")}) << s.label;
        else
            EXPECT_TRUE(recorder->status.isEmpty()) << s.label;
    }
}

TEST_P(ViewBuilders, RealTimeShowsFewerNewerRecordsNewestFirst)
{
    // 20 records, so the first page shows 19 to 5.
    addRealTime(0, 20);
    Grid grid;
    RealTimeView view(grid);
    view.setStation({kStation, kSid});
    ASSERT_TRUE(view.ShowRealTimeData(RealTimeView::Direction::None, kWidth));
    EXPECT_EQ(view.newestShown(), rtTime(19));
    EXPECT_EQ(view.oldestShown(), rtTime(5));
    addRealTime(20, 23);
    // Pre shows only the three records newer than 19, newest first. It does not fill the page with
    // older ones, and the other rows are left blank. newestShown and oldestShown follow what is
    // shown, 22 and 20.
    ASSERT_TRUE(view.ShowRealTimeData(RealTimeView::Direction::Pre, kWidth));
    const QStringList got = rows(grid);
    EXPECT_EQ(got.mid(1, 4), (QStringList{rtRow(22), rtRow(21), rtRow(20), QStringLiteral("||||")}));
    EXPECT_EQ(got.mid(5), QStringList(11, QStringLiteral("||||")));
    EXPECT_EQ(view.newestShown(), rtTime(22));
    EXPECT_EQ(view.oldestShown(), rtTime(20));
}

TEST_P(ViewBuilders, RealTimeLayoutValuesAndStationChange)
{
    // COD has a null value and a null flag, so its two cells come out empty.
    realTime(kSid, rtTime(0), {{QStringLiteral("001"), 9.8, QStringLiteral("N")}, {QStringLiteral("011"), {}, {}}});
    // 空站's record has a value for 011, which 空站 does not have assigned. Only its time shows.
    realTime(kBare, rtTime(1), {{QStringLiteral("011"), 3, QStringLiteral("D")}});
    Grid grid;
    RealTimeView view(grid);
    view.setStation({kStation, kSid});
    ASSERT_TRUE(view.ShowRealTimeData(RealTimeView::Direction::None, kWidth));
    // Time column 2000 twips, the rest share what is left.
    EXPECT_EQ(widths(grid), (std::vector<int>{2000, 2500, 2500, 2500, 2500}));
    EXPECT_EQ(rows(grid)[1], QStringLiteral("2024-03-05 08:00:00|9.8|N||"));
    EXPECT_EQ(grid.headerRows(), 1);

    // A station without variables: only the times.
    view.setStation({kBareStation, kBare});
    // Changing station clears the range that was shown, so paging starts over.
    EXPECT_FALSE(view.newestShown().isValid());
    EXPECT_FALSE(view.oldestShown().isValid());
    ASSERT_TRUE(view.ShowRealTimeData(RealTimeView::Direction::None, kWidth));
    EXPECT_EQ(grid.columnCount(), 1);
    // With one column, the blank rows under the record read as empty strings.
    EXPECT_EQ(rows(grid).mid(0, 3),
              (QStringList{QStringLiteral("时间"), QStringLiteral("2024-03-05 08:00:30"), QString()}));
}

// Minute, hour and day rows around the edges of a two-day span.
void addHistory()
{
    const QVector<HisValue> values{{QStringLiteral("B01"), 100.5, 1, 2, 3},
                                   {QStringLiteral("001"), 0.1, 6.5, 7.25, 8},
                                   {QStringLiteral("011"), 12, 20, 30.5, 40}};
    // Span bounds for 2024-03-05 to 03-06: the row at 23:59:59 on the 4th and the row at 00:00 on
    // the 7th fall outside, and the rows at 00:00 on the 5th and 23:59:59 on the 6th fall inside.
    history(kSid, at(2024, 3, 4, 23, 59, 59), 2051, values); // before the span
    history(kSid, at(2024, 3, 5, 0, 0, 0), 2051, values);
    history(kSid, at(2024, 3, 6, 23, 59, 59), 2051, values);
    history(kSid, at(2024, 3, 7, 0, 0, 0), 2051, values); // after it
    history(kSid, at(2024, 3, 5, 10), 2061, values);
    history(kSid, at(2024, 3, 5), 2031, values);
    // The day row of the 6th has no B01 values and no COD amount or average. It still shows up,
    // with empty cells.
    history(kSid, at(2024, 3, 6), 2031,
            {{QStringLiteral("B01"), {}, {}, {}, {}}, {QStringLiteral("011"), {}, 1, {}, 2}});
    history(kOther, at(2024, 3, 5, 12), 2051, values);
    // Two devices on the 5th (the first row's time counts), none on the 6th.
    runtime(kSid, at(2024, 3, 5, 1), QStringLiteral("pump"), 22.5);
    runtime(kSid, at(2024, 3, 5, 2), QStringLiteral("sampler"), 3);
    runtime(kSid, at(2024, 3, 7, 1), QStringLiteral("pump"), 24);
}

TEST_P(ViewBuilders, HistoryOfEachKindCoversWholeDaysNewestFirst)
{
    addHistory();
    struct Case {
        const char *label;
        HistoryView::Kind kind;
        QStringList rows;
    };
    // 一号站's list is pH, COD: pH (the first) has no columns; column 1 is the amount of B01,
    // the variable at data-table position 1, though it is not assigned.
    const QString header = QStringLiteral("时间|排放量|化学需氧量（CODcr）|因子排放量");
    // Each kind shows only rows of its own datatype: minute uses 2051 rows, hour uses 2061 rows,
    // day uses 2031 rows. All come newest first.
    const Case cases[] = {
        {"minute",
         HistoryView::Kind::Minute,
         {header, QStringLiteral("2024-03-06 23:59:59|100.5|30.5|12"),
          QStringLiteral("2024-03-05 00:00:00|100.5|30.5|12")}},
        {"hour", HistoryView::Kind::Hour, {header, QStringLiteral("2024-03-05 10:00:00|100.5|30.5|12")}},
        {"day with running times",
         HistoryView::Kind::Day,
         {header + QStringLiteral("|运行时间"), QStringLiteral("2024-03-06 00:00:00||||"),
          QStringLiteral("2024-03-05 00:00:00|100.5|30.5|12|22.5")}},
    };
    Grid grid;
    HistoryView view(grid);
    view.setStation({kStation, kSid});
    for (const Case &c : cases) {
        // The same two-day range for each kind. The return value is the number of data rows, not
        // counting the header.
        const int records = view.LoadHistoryData(QDate(2024, 3, 5), QDate(2024, 3, 6), c.kind, 14000);
        EXPECT_EQ(rows(grid), c.rows) << c.label;
        EXPECT_EQ(records, c.rows.size() - 1) << c.label;
        EXPECT_EQ(grid.headerRows(), 1);
        // The expected widths are 2000 for the time and 3000 for each data column. Day adds 1000
        // for the running time. They do not add up to the 14000 passed in.
        std::vector<int> w{2000, 3000, 3000, 3000};
        if (c.kind == HistoryView::Kind::Day)
            w.push_back(1000);
        EXPECT_EQ(widths(grid), w) << c.label;
    }
}

TEST_P(ViewBuilders, HistoryWithoutRowsOrVariables)
{
    addHistory();
    Grid grid;
    HistoryView view(grid);
    view.setStation({kStation, kSid});
    // There are no rows in April. The call returns 0 and the grid keeps only the header line.
    EXPECT_EQ(view.LoadHistoryData(QDate(2024, 4, 1), QDate(2024, 4, 30), HistoryView::Kind::Minute, 14000), 0);
    EXPECT_EQ(rows(grid), QStringList{QStringLiteral("时间|排放量|化学需氧量（CODcr）|因子排放量")});

    // No variables: the times and nothing else.
    history(kBare, at(2024, 3, 5, 9), 2051, {{QStringLiteral("B01"), 1, 1, 1, 1}});
    view.setStation({kBareStation, kBare});
    EXPECT_EQ(view.LoadHistoryData(QDate(2024, 3, 5), QDate(2024, 3, 5), HistoryView::Kind::Minute, 14000), 1);
    EXPECT_EQ(rows(grid), (QStringList{QStringLiteral("时间"), QStringLiteral("2024-03-05 09:00:00")}));
}

TEST_P(ViewBuilders, AlarmListWordsTypesAndSmsState)
{
    const auto t = [](int h) { return at(2024, 3, 5, h); };
    // Limits of 6 and 9 on 001 appear on the pH rows. 011 has none set, so its row shows 0|0.
    DBIO::ExecuteSQL(QStringLiteral("update variable set lowlimit=?, highlimit=? where id=?"),
                     {6, 9, QStringLiteral("001")});
    // The arguments are station, time, variable, value, alarm type, flag, phone and send time. In
    // the expected rows, flag 2 shows OK with the phone and send time, and flags 1 and 3 show NO
    // with both empty.
    alarm(kSid, t(1), QStringLiteral("001"), 9.5, 1, 2, QStringLiteral("13800000000"), at(2024, 3, 5, 1, 0, 30));
    alarm(kSid, t(2), QStringLiteral("001"), 8.5, 0, 1);
    // A null alarm type gives the same words as types 1 and 5 below. Type 0 gives different words.
    alarm(kSid, t(3), QStringLiteral("001"), 9.7, {}, 3);
    alarm(kSid, t(4), QStringLiteral("011"), 120, 5, 2, QStringLiteral("13800000000,13900000000"),
          at(2024, 3, 5, 4, 0, 5));
    alarm(kSid, at(2024, 3, 4, 23, 59, 59), QStringLiteral("001"), 1, 1, 1); // before the span
    alarm(kSid, at(2024, 3, 7), QStringLiteral("001"), 1, 1, 1);             // after it
    alarm(kOther, t(5), QStringLiteral("001"), 1, 1, 1);                     // another station
    // A variable that has no row in the variable table does not appear in the list.
    alarm(kSid, t(6), QStringLiteral("XYZ"), 1, 1, 1);                       // a variable nobody knows

    Grid grid;
    AlarmList list(grid);
    list.setStation({kStation, kSid});
    // Four alarms fall on 一号站 inside the span. The grid shows them newest first under the header
    // and ends with one blank row.
    EXPECT_EQ(list.ShowAlarmList(QDate(2024, 3, 5), QDate(2024, 3, 6)), 4);
    const QStringList expected{
        QStringLiteral("时间|参数|超标值|报警类型|报警下限|报警上限|短信报警|报警号码|发出时间"),
        QStringLiteral(
            "2024-03-05 04:00:00|化学需氧量（CODcr）|120|超标报警|0|0|OK|13800000000,13900000000|2024-03-05 04:00:05"),
        QStringLiteral("2024-03-05 03:00:00|pH值|9.7|超标报警|6|9|NO||"),
        QStringLiteral("2024-03-05 02:00:00|pH值|8.5|报警恢复|6|9|NO||"),
        QStringLiteral("2024-03-05 01:00:00|pH值|9.5|超标报警|6|9|OK|13800000000|2024-03-05 01:00:30"),
        QStringLiteral("||||||||"),
    };
    EXPECT_EQ(rows(grid), expected);
    EXPECT_EQ(widths(grid), (std::vector<int>{1800, 1000, 1000, 1000, 1000, 1000, 1000, 1500, 1800}));

    EXPECT_EQ(list.ShowAlarmList(QDate(2024, 3, 8), QDate(2024, 3, 9)), 0);
    // An empty span replaces the whole grid with a single message cell.
    EXPECT_EQ(rows(grid), QStringList{QStringLiteral("没有超标报警记录！")});
}

// One instance of every test per backend, named by BackendName.
INSTANTIATE_TEST_SUITE_P(Backends, ViewBuilders, ::testing::ValuesIn(TestDatabase::backends()), BackendName());

} // namespace
