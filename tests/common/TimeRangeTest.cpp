/*
 * Tests TimeRange and the TimeRanges helpers at their edges. Each parameterized case builds a
 * range, names one time that must fall inside it and one that must fall outside, and checks both
 * through contains(). The limit tests compare computed start or end times with exact expected
 * values. Every time is written as text and read by the local at() helper, so each expectation
 * reads as a wall-clock second.
 */
#include "TimeRange.h"

#include <gtest/gtest.h>

namespace
{
// Reads only the form "yyyy-MM-dd HH:mm:ss". Text in any other form gives an invalid QDateTime, so
// a mistyped case checks an invalid time rather than the second it names.
QDateTime at(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), "yyyy-MM-dd HH:mm:ss");
}

// what names the case and is all that PrintTo shows. inside and outside are texts for at().
struct RangeCase {
    const char *what;
    TimeRange range;
    const char *inside;
    const char *outside;
};

// googletest calls this to print a parameter, so a failing case shows its name instead of a byte
// dump of the struct.
void PrintTo(const RangeCase &c, std::ostream *os)
{
    *os << c.what;
}

class TimeRangeCases : public ::testing::TestWithParam<RangeCase>
{
};

// Most cases pair two neighbouring seconds, such as 23:59:59 inside and the next 00:00:00 outside,
// so an end that is off by one second fails one of the two checks.
TEST_P(TimeRangeCases, BoundaryTimesFallOnTheRightSide)
{
    const RangeCase &c = GetParam();
    EXPECT_TRUE(c.range.contains(at(c.inside))) << c.what << " should hold " << c.inside;
    EXPECT_FALSE(c.range.contains(at(c.outside))) << c.what << " should not hold " << c.outside;
}

// The cases cover a leap February (2024 has a 29th), ends of a year for yesterday and December,
// and the first and last second of whole days and years.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, TimeRangeCases,
    ::testing::Values(
        RangeCase{"same second, start", TimeRanges::sameSecond(at("2024-03-05 07:08:09")), "2024-03-05 07:08:09",
                  "2024-03-05 07:08:10"},
        RangeCase{"same second, before", TimeRanges::sameSecond(at("2024-03-05 07:08:09")), "2024-03-05 07:08:09",
                  "2024-03-05 07:08:08"},
        RangeCase{"whole days keep 23:59:59 of the end day",
                  TimeRanges::wholeDays(QDate(2024, 2, 28), QDate(2024, 2, 29)), "2024-02-29 23:59:59",
                  "2024-03-01 00:00:00"},
        RangeCase{"whole days start at midnight", TimeRanges::wholeDays(QDate(2024, 2, 28), QDate(2024, 2, 29)),
                  "2024-02-28 00:00:00", "2024-02-27 23:59:59"},
        RangeCase{"yesterday across a year end", TimeRanges::yesterday(at("2025-01-01 00:00:01")),
                  "2024-12-31 23:59:59", "2025-01-01 00:00:00"},
        RangeCase{"yesterday starts at its midnight", TimeRanges::yesterday(at("2025-01-01 12:00:00")),
                  "2024-12-31 00:00:00", "2024-12-30 23:59:59"},
        RangeCase{"month end of a leap February", TimeRanges::sameMonth(QDate(2024, 2, 10)), "2024-02-29 23:59:59",
                  "2024-03-01 00:00:00"},
        RangeCase{"December runs into the next year", TimeRanges::sameMonth(QDate(2024, 12, 31)), "2024-12-31 23:59:59",
                  "2025-01-01 00:00:00"},
        RangeCase{"same year", TimeRanges::sameYear(QDate(2024, 6, 1)), "2024-01-01 00:00:00", "2023-12-31 23:59:59"},
        RangeCase{"same year, its last second", TimeRanges::sameYear(QDate(2024, 6, 1)), "2024-12-31 23:59:59",
                  "2025-01-01 00:00:00"},
        RangeCase{"from a second to the end of a day",
                  TimeRanges::fromSecondToEndOfDay(at("2024-03-01 10:00:00"), QDate(2024, 3, 2)), "2024-03-02 23:59:59",
                  "2024-03-01 09:59:59"}));

TEST(TimeRangeLimits, HourBoundariesCountWholeHoursBack)
{
    // 24 hour boundaries back from 10:59:59 reach 10:00:00 of the day before.
    const QDateTime from = TimeRanges::hourBoundariesBack(at("2024-03-02 10:59:59"), 24);
    // 10:59:59 lies in the 10 o'clock hour, and 24 hours before 10:00:00 is 10:00:00 of the
    // previous day.
    EXPECT_EQ(from, at("2024-03-01 10:00:00"));
    // Half past midnight on New Year's Day goes back into the previous year: 2025-01-01 00:00 less
    // 24 hours is 2024-12-31 00:00.
    const QDateTime newYear = TimeRanges::hourBoundariesBack(at("2025-01-01 00:30:00"), 24);
    EXPECT_EQ(newYear, at("2024-12-31 00:00:00"));
}

TEST(TimeRangeLimits, MonthsAreCountedByCalendarMonths)
{
    // Three or more month boundaries before 2026-12-12: September or earlier.
    EXPECT_EQ(TimeRanges::monthsOrMoreBefore(at("2026-12-12 08:00:00"), 3), at("2026-10-01 00:00:00"));
    // Counting back from February runs through January into December of the previous year, so the
    // result is 2025-12-01.
    EXPECT_EQ(TimeRanges::monthsOrMoreBefore(at("2026-02-28 23:59:59"), 3), at("2025-12-01 00:00:00"));
    // At exactly the start of a month with a count of 1, the expected result is that same instant.
    EXPECT_EQ(TimeRanges::monthsOrMoreBefore(at("2026-03-01 00:00:00"), 1), at("2026-03-01 00:00:00"));
}

TEST(TimeRangeLimits, MinutesAndSeconds)
{
    // Fewer than 10 minute boundaries before 12:00:30 means 11:51:00 or later.
    EXPECT_EQ(TimeRanges::fewerMinutesBefore(at("2024-03-01 12:00:30"), 10), at("2024-03-01 11:51:00"));
    // The last second of a day gives midnight of the next day.
    EXPECT_EQ(TimeRanges::afterSecondOf(at("2024-03-01 23:59:59")), at("2024-03-02 00:00:00"));
    // text() uses the same pattern that at() reads, so the two round-trip.
    EXPECT_EQ(TimeRanges::text(at("2024-03-01 07:08:09")), QStringLiteral("2024-03-01 07:08:09"));
}
} // namespace
