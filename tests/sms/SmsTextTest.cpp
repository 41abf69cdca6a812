/*
 * Checks the pure text rules of the alarm SMS: how the alarm type is worded, how the value is
 * written, how a '#' list is split into numbers, and which numbers FakeModem lets through to the
 * modem. Each rule is a parameterised table. Each row's name field becomes the generated test's
 * name through the lambda given to INSTANTIATE_TEST_SUITE_P.
 */
#include "SmsText.h"
#include "FakeModem.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace
{
struct KindCase {
    const char *name;
    // The alarm type may be a number, text or null, as it comes from the packet.
    QVariant alarmType;
    const char *kind;
};

class AlarmKind : public ::testing::TestWithParam<KindCase>
{
};

TEST_P(AlarmKind, IsWordedAsTheCentreReadsIt)
{
    WaitingAlarm alarm{QDateTime(QDate(2024, 5, 1), QTime(9, 8, 7)),
                       QStringLiteral("10000000000001"),
                       QStringLiteral("一号站"),
                       QStringLiteral("011"),
                       12.5,
                       GetParam().alarmType};
    // Only 0, as a number or as the text "0", is worded as recovery. The types 1 and 2 and a
    // missing type all read as an alarm.
    EXPECT_EQ(SmsText::kind(GetParam().alarmType), QString::fromUtf8(GetParam().kind));
    // The message is the time, the site, the code and the kind, then a full-width comma and the
    // value.
    EXPECT_EQ(SmsText::message(alarm), QStringLiteral("2024-05-01 09:08:07 一号站 011 ") +
                                           QString::fromUtf8(GetParam().kind) + QStringLiteral("，超标值:12.5"));
}

INSTANTIATE_TEST_SUITE_P(Types, AlarmKind,
                         ::testing::Values(KindCase{"OverTheLimit", 1, "超标报警"},
                                           KindCase{"BackWithin", 0, "超标恢复"},
                                           KindCase{"NoTypeInThePacket", QVariant(), "超标报警"},
                                           KindCase{"OtherType", 2, "超标报警"},
                                           KindCase{"ZeroAsText", QStringLiteral("0"), "超标恢复"}),
                         [](const auto &info) { return std::string(info.param.name); });

struct ValueCase {
    const char *name;
    QVariant value;
    const char *text;
};

class AlarmValue : public ::testing::TestWithParam<ValueCase>
{
};

TEST_P(AlarmValue, IsPlainDecimalText)
{
    EXPECT_EQ(SmsText::value(GetParam().value), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Values, AlarmValue,
                         ::testing::Values(ValueCase{"Fraction", 12.5, "12.5"}, ValueCase{"Whole", 3.0, "3"},
                                           ValueCase{"Small", 0.0001, "0.0001"},
                                           ValueCase{"Large", 12345678.0, "12345678"},
                                           ValueCase{"Negative", -0.25, "-0.25"},
                                           ValueCase{"ShortestOfADouble", 0.1 + 0.2, "0.30000000000000004"},
                                           ValueCase{"Null", QVariant(), ""}),
                         [](const auto &info) { return std::string(info.param.name); });

struct NumbersCase {
    const char *name;
    const char *list;
    QStringList numbers;
};

class NumberList : public ::testing::TestWithParam<NumbersCase>
{
};

TEST_P(NumberList, SplitsAtEveryHash)
{
    EXPECT_EQ(SmsText::numbers(QString::fromUtf8(GetParam().list)), GetParam().numbers);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, NumberList,
    ::testing::Values(NumbersCase{"Empty", "", {}}, NumbersCase{"One", "13800000001", {"13800000001"}},
                      NumbersCase{"Two", "13800000001#13800000002", {"13800000001", "13800000002"}},
                      NumbersCase{"TrailingHash", "13800000001#", {"13800000001", ""}},
                      NumbersCase{"OnlyAHash", "#", {"", ""}},
                      NumbersCase{"DoubleHash", "13800000001##13800000002", {"13800000001", "", "13800000002"}}),
    [](const auto &info) { return std::string(info.param.name); });

struct NumberRuleCase {
    const char *name;
    const char *number;
    const char *text;
    bool asked;
    const char *destination;
};

class NumberRule : public ::testing::TestWithParam<NumberRuleCase>
{
};

// The rule is checked through FakeModem.SendASMS directly, without a notifier.
TEST_P(NumberRule, IsAppliedBeforeTheModemIsAsked)
{
    FakeModem modem;
    const NumberRuleCase &c = GetParam();
    // A refused send returns false, records no message and leaves a reason in lastError.
    EXPECT_EQ(modem.SendASMS(QString::fromUtf8(c.number), QString::fromUtf8(c.text)), c.asked);
    const auto messages = modem.state->messagesNow();
    ASSERT_EQ(messages.size(), c.asked ? 1 : 0);
    if (c.asked) {
        EXPECT_EQ(messages[0].to, QString::fromUtf8(c.destination));
        EXPECT_EQ(messages[0].text, QString::fromUtf8(c.text));
    } else {
        EXPECT_FALSE(modem.lastError().isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, NumberRule,
    ::testing::Values(NumberRuleCase{"ElevenDigits", "13800000001", "报警", true, "+8613800000001"},
                      NumberRuleCase{"TenDigits", "1380000000", "报警", false, ""},
                      NumberRuleCase{"Empty", "", "报警", false, ""},
                      NumberRuleCase{"EmptyText", "13800000001", "", false, ""},
                      NumberRuleCase{"LongerNumber", "013800000001", "x", true, "+86013800000001"}),
    [](const auto &info) { return std::string(info.param.name); });
} // namespace
