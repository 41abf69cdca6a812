/*
 * Turns date comparisons into [from, to) pairs of local times by cutting off the fraction of a
 * second or snapping to the start of a day, month, year, hour or minute. The functions that return
 * one time give the bound for a one-sided comparison.
 */
#include "TimeRange.h"

namespace
{
// Drops the milliseconds and keeps the date and time zone.
QDateTime atSecond(const QDateTime &t)
{
    QDateTime r = t;
    r.setTime(QTime(t.time().hour(), t.time().minute(), t.time().second()));
    return r;
}
QDateTime startOf(QDate d)
{
    return QDateTime(d, QTime(0, 0));
}
} // namespace

namespace TimeRanges
{

TimeRange sameSecond(const QDateTime &t)
{
    const QDateTime s = atSecond(t);
    return {s, s.addSecs(1)};
}

TimeRange wholeDays(QDate first, QDate last)
{
    // The end is midnight after the last day, so the whole of that day is inside.
    return {startOf(first), startOf(last.addDays(1))};
}

TimeRange fromSecondToEndOfDay(const QDateTime &start, QDate lastDay)
{
    return {atSecond(start), startOf(lastDay.addDays(1))};
}

TimeRange yesterday(const QDateTime &now)
{
    const QDate y = now.date().addDays(-1);
    return wholeDays(y, y);
}

TimeRange sameMonth(QDate date)
{
    const QDate first(date.year(), date.month(), 1);
    return {startOf(first), startOf(first.addMonths(1))};
}

TimeRange sameYear(QDate date)
{
    return {startOf(QDate(date.year(), 1, 1)), startOf(QDate(date.year() + 1, 1, 1))};
}

QDateTime hourBoundariesBack(const QDateTime &now, int hours)
{
    const QDateTime hour(now.date(), QTime(now.time().hour(), 0));
    // Zero hours gives the start of the current hour.
    return hour.addSecs(-3600LL * hours);
}

QDateTime monthsOrMoreBefore(const QDateTime &now, int months)
{
    const QDate first(now.date().year(), now.date().month(), 1);
    // One month gives the first day of the current month; three months go back two more months.
    return startOf(first.addMonths(-(months - 1)));
}

QDateTime fewerMinutesBefore(const QDateTime &now, int minutes)
{
    const QDateTime minute(now.date(), QTime(now.time().hour(), now.time().minute()));
    // One minute gives the start of the current minute; five minutes go 4 minutes further back.
    return minute.addSecs(-60LL * (minutes - 1));
}

QDateTime afterSecondOf(const QDateTime &t)
{
    return atSecond(t).addSecs(1);
}

QString text(const QDateTime &t)
{
    // Written by hand: every bound time goes through here, and QDateTime::toString with a
    // format costs tens of microseconds.
    if (!t.isValid())
        return QString();
    const QDate d = t.date();
    const QTime h = t.time();
    // The fixed layout has four year digits, so other years use Qt's formatting.
    if (d.year() < 0 || d.year() > 9999)
        return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    char16_t out[19] = {u'0', u'0', u'0', u'0', u'-', u'0', u'0', u'-', u'0', u'0',
                        u' ', u'0', u'0', u':', u'0', u'0', u':', u'0', u'0'};
    // Writes digits from the right and pads with zeros, e.g. put(11, 7, 2) writes '7' at 12 and
    // '0' at 11.
    const auto put = [&out](int at, int value, int digits) {
        for (int i = digits - 1; i >= 0; --i) {
            out[at + i] = char16_t(u'0' + value % 10);
            value /= 10;
        }
    };
    put(0, d.year(), 4);
    put(5, d.month(), 2);
    put(8, d.day(), 2);
    put(11, h.hour(), 2);
    put(14, h.minute(), 2);
    put(17, h.second(), 2);
    return QString(reinterpret_cast<const QChar *>(out), 19);
}

} // namespace TimeRanges
