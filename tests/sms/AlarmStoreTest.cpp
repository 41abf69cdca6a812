/*
 * Checks AlarmStore on each backend against two registered stations: which rows wait to be sent
 * from a given time, and which single row a send marks.
 */
#include "AlarmStore.h"
#include "AlarmRows.h"
#include "QtPrinters.h"
#include "TestDatabase.h"

#include <gtest/gtest.h>

namespace
{
const QString Mn = QStringLiteral("10000000000001");
const QString OtherMn = QStringLiteral("10000000000002");
const QDateTime T(QDate(2024, 5, 1), QTime(10, 0, 0));

class AlarmStoreTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        db = std::make_unique<TestDatabase>(GetParam());
        db->addSite(QStringLiteral("一号站"), Mn);
        db->addSite(QStringLiteral("二号站"), OtherMn);
    }
    std::unique_ptr<TestDatabase> db;
};

TEST_P(AlarmStoreTest, WaitingAlarmsAreTheFlagOneRowsOfRegisteredStationsFromTheGivenTimeOn)
{
    addAlarm(Mn, T, QStringLiteral("011"), 12.5, 1);
    addAlarm(Mn, T.addSecs(-1), QStringLiteral("011"), 1.0, 1);                   // before `since`
    addAlarm(Mn, T.addSecs(60), QStringLiteral("060"), 2.0, QVariant(), 1);       // no type
    addAlarm(Mn, T.addSecs(120), QStringLiteral("011"), 3.0, 0, 2);               // sent already
    addAlarm(QStringLiteral("99999999999999"), T, QStringLiteral("011"), 4.0, 1); // unknown station
    addAlarm(OtherMn, T.addDays(1), QStringLiteral("B01"), QVariant(), 0);

    // Of six rows, three qualify, in time order: the one at T, the untyped one a minute later, and
    // the other station's a day later. The earlier row, the row already sent and the unregistered
    // station's row drop out, and null values and types come through as null.
    const QVector<WaitingAlarm> alarms = AlarmStore::waitingAlarms(T);
    ASSERT_EQ(alarms.size(), 3);
    EXPECT_EQ(alarms[0].alarmTime, T);
    EXPECT_EQ(alarms[0].mn, Mn);
    EXPECT_EQ(alarms[0].siteName, QStringLiteral("一号站"));
    EXPECT_EQ(alarms[0].paramName, QStringLiteral("011"));
    EXPECT_DOUBLE_EQ(alarms[0].value.toDouble(), 12.5);
    EXPECT_EQ(alarms[0].alarmType.toInt(), 1);
    EXPECT_EQ(alarms[1].paramName, QStringLiteral("060"));
    EXPECT_TRUE(alarms[1].alarmType.isNull());
    EXPECT_EQ(alarms[2].siteName, QStringLiteral("二号站"));
    EXPECT_TRUE(alarms[2].value.isNull());
    EXPECT_EQ(alarms[2].alarmType.toInt(), 0);
}

TEST_P(AlarmStoreTest, MarkingTouchesOnlyTheAlarmOfItsStationVariableAndSecond)
{
    struct Row {
        const char *what;
        QString mn;
        QDateTime time;
        QString param;
        bool marked;
    };
    // Rows at the neighbouring seconds, on another variable and at another station must all stay
    // untouched.
    const QVector<Row> rows{
        {"the alarm", Mn, T, QStringLiteral("011"), true},
        {"a second earlier", Mn, T.addSecs(-1), QStringLiteral("011"), false},
        {"a second later", Mn, T.addSecs(1), QStringLiteral("011"), false},
        {"another variable", Mn, T, QStringLiteral("060"), false},
        {"another station", OtherMn, T, QStringLiteral("011"), false},
    };
    for (const Row &r : rows)
        addAlarm(r.mn, r.time, r.param, 1.0, 1);

    const QString numbers = QStringLiteral("13800000001#13800000002");
    // The mark time is 400 ms past the alarm's second and still finds it, and markSent returns 1.
    EXPECT_EQ(AlarmStore::markSent(Mn, QStringLiteral("011"), T.addMSecs(400), numbers), 1);

    for (const Row &r : rows) {
        const AlarmRow row = alarmRow(r.mn, r.time, r.param);
        // The marked row gets flag 2, the number list and a send time; the rest keep flag 1 and an
        // empty number.
        EXPECT_EQ(row.flag, r.marked ? 2 : 1) << r.what;
        EXPECT_EQ(row.phonenumber, r.marked ? numbers : QString()) << r.what;
        EXPECT_EQ(row.hasSmsTime, r.marked) << r.what;
    }
}

TEST_P(AlarmStoreTest, ANumberListWithAQuoteIsStoredAsItIs)
{
    addAlarm(Mn, T, QStringLiteral("011"), 1.0, 1);
    // The quote inside the list neither fails the update nor changes what is stored.
    EXPECT_EQ(AlarmStore::markSent(Mn, QStringLiteral("011"), T, QStringLiteral("1380000'0001")), 1);
    EXPECT_EQ(alarmRow(Mn, T, QStringLiteral("011")).phonenumber, QStringLiteral("1380000'0001"));
}

INSTANTIATE_TEST_SUITE_P(Backends, AlarmStoreTest, ::testing::ValuesIn(TestDatabase::backends()), BackendName());
} // namespace
