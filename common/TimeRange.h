#pragma once
// The date comparisons of the centre as half-open ranges [from, to) of local times,
// with the boundary meaning of counting date-part boundaries (seconds, days, hours,
// months, years) between two times. Statements compare the bare column with the
// bounds, so the database can use its indexes. Stateless.
#include <QDateTime>

struct TimeRange {
    QDateTime from; // inclusive
    QDateTime to;   // exclusive
    bool contains(const QDateTime &t) const { return t >= from && t < to; }
};

namespace TimeRanges
{
// Same second as t: no second boundary between them.
TimeRange sameSecond(const QDateTime &t);
// The whole days from 00:00:00 of `first` to 23:59:59 of `last` inclusive.
TimeRange wholeDays(QDate first, QDate last);
// From the given second up to 23:59:59 of `lastDay` inclusive.
TimeRange fromSecondToEndOfDay(const QDateTime &start, QDate lastDay);
// One day boundary before `now`: yesterday, all of it.
TimeRange yesterday(const QDateTime &now);
// Same calendar month, same calendar year as the date.
TimeRange sameMonth(QDate date);
TimeRange sameYear(QDate date);
// Times at most `hours` hour boundaries before now (later times included): t >= result.
QDateTime hourBoundariesBack(const QDateTime &now, int hours);
// Times `months` or more calendar-month boundaries before now: t < result.
QDateTime monthsOrMoreBefore(const QDateTime &now, int months);
// Times fewer than `minutes` minute boundaries before now: t >= result.
QDateTime fewerMinutesBefore(const QDateTime &now, int minutes);
// Times whose second lies after t's: t2 >= result.
QDateTime afterSecondOf(const QDateTime &t);
// Whole-second text "yyyy-MM-dd HH:mm:ss" used for bound time values and messages.
QString text(const QDateTime &t);
} // namespace TimeRanges
