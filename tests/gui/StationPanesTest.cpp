/*
 * Checks, against every database backend, how the station panes read the newest run status row and
 * the latest alarms, and how the lamp colour blinks. Each test case builds a fresh TestDatabase,
 * fills the runstatus, alarm and variable tables through DBIO::ExecuteSQL, then compares the texts
 * and lamp colours that the StationPanes functions return.
 */
#include "StationPanes.h"
#include "DBIO.h"
#include "TestDatabase.h"

#include <gtest/gtest.h>

namespace
{
using namespace StationPanes;
const QString kSid = QStringLiteral("88888880000001");

class StationPanesTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override { db = std::make_unique<TestDatabase>(GetParam()); }
    void TearDown() override { db.reset(); }
    // Inserts one runstatus row for the pump device of a station; the status is a QVariant, so a
    // null double can be stored as "no value".
    static void runstatus(const QString &sid, const QDateTime &t, const QVariant &status)
    {
        DBIO::ExecuteSQL(
            QStringLiteral("insert into runstatus (datatime, mn, device_name, device_rs) values (?,?,?,?)"),
            {t, sid, QStringLiteral("pump"), status});
    }
    // Inserts one alarm row for kSid, with alarm_type and flag both fixed at 1.
    static void alarm(const QDateTime &t, const QString &param, double value)
    {
        DBIO::ExecuteSQL(QStringLiteral("insert into alarm (alarmtime, mn, param_name, param_ala, alarm_type, flag) "
                                        "values (?,?,?,?,1,1)"),
                         {t, kSid, param, value});
    }
    std::unique_ptr<TestDatabase> db;
};

TEST_P(StationPanesTest, RunStatusOfTheNewestRow)
{
    const RunStatus none = ReadRunStatus(kSid, QStringLiteral("一号站"));
    EXPECT_EQ(none.label, QStringLiteral("当前站点没有运行状态数据!"));
    EXPECT_EQ(none.lamp, LampRed);
    EXPECT_EQ(none.statusLine, QStringLiteral("一号站无运行状态数据！"));

    // A lamp of std::nullopt means ReadRunStatus asks for no lamp change, and the pane keeps
    // whatever colour it had.
    struct Case {
        const char *label;
        QVariant status;
        std::optional<QColor> lamp;
    };
    const Case cases[] = {
        {"running", 1, LampGreen},
        {"stopped", 0, LampRed},
        {"other value keeps the lamp", 2, std::nullopt},
        {"no value keeps the lamp", QVariant(QMetaType(QMetaType::Double)), std::nullopt},
    };
    // Each case moves t on by 60 s, so its row is the newest for kSid; the label must then be that
    // row's datatime, formatted to the second.
    QDateTime t(QDate(2024, 3, 5), QTime(8, 0, 0));
    // Another station's newer row and an older row of this station must not count.
    runstatus(QStringLiteral("99999990000009"), t.addDays(10), 1);
    runstatus(kSid, t.addDays(-1), 1);
    for (const Case &c : cases) {
        t = t.addSecs(60);
        runstatus(kSid, t, c.status);
        const RunStatus r = ReadRunStatus(kSid, QStringLiteral("一号站"));
        EXPECT_EQ(r.label, t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))) << c.label;
        EXPECT_EQ(r.lamp, c.lamp) << c.label;
        EXPECT_TRUE(r.statusLine.isEmpty()) << c.label;
    }
}

TEST_P(StationPanesTest, LatestFiveAlarmsNewestFirst)
{
    EXPECT_EQ(ReadLatestAlarms(kSid), QStringLiteral("没有超标信息!"));
    // Maps code w01018 to the name COD; an alarm line takes its name from here, and a code with no
    // row gives an empty name.
    DBIO::ExecuteSQL(QStringLiteral("insert into variable (id, name, dataindex) values ('w01018', 'COD', 1)"));
    const QDateTime t(QDate(2024, 3, 5), QTime(8, 0, 0));
    // Six hourly alarms run from 8:00 (10.5) to 13:00 (15.5). With the unknown code a day later,
    // the five newest are: the next day's 8:00 value, then 13:00, 12:00, 11:00 and 10:00 (12.5).
    // So 8:00 and 9:00 are left out.
    for (int i = 0; i < 6; ++i)
        alarm(t.addSecs(i * 3600), QStringLiteral("w01018"), 10.5 + i);
    alarm(t.addDays(1), QStringLiteral("unknown"), 3); // a code without a variable row
    const QStringList lines = ReadLatestAlarms(kSid).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 6); // five lines and the empty rest after the last CR LF
    EXPECT_EQ(lines[0], QStringLiteral("2024年3月6日 8:00:00  检测超标，超标值为:3"));
    EXPECT_EQ(lines[1], QStringLiteral("2024年3月5日 13:00:00  COD检测超标，超标值为:15.5"));
    EXPECT_EQ(lines[4], QStringLiteral("2024年3月5日 10:00:00  COD检测超标，超标值为:12.5"));
    EXPECT_TRUE(lines[5].isEmpty());
    // An id made of quotes must match no rows and give the no-alarm text, not widen the query.
    EXPECT_EQ(ReadLatestAlarms(QStringLiteral("' or ''='")), QStringLiteral("没有超标信息!"));
}

// Only exact LampGreen and LampBlack swap; red and a green one step off come back unchanged.
TEST(StationPanes, LampBlinksGreenAndBlackOnly)
{
    EXPECT_EQ(Blink(LampGreen), LampBlack);
    EXPECT_EQ(Blink(LampBlack), LampGreen);
    EXPECT_EQ(Blink(LampRed), LampRed);
    EXPECT_EQ(Blink(QColor(0, 254, 0)), QColor(0, 254, 0));
}

INSTANTIATE_TEST_SUITE_P(Backends, StationPanesTest, ::testing::ValuesIn(TestDatabase::backends()), BackendName());
} // namespace
