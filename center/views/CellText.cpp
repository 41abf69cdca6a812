/*
 * Turns values read through a RowCursor into the text of grid cells. Fast paths handle the common
 * shapes by hand: a stored time in the plain "yyyy-MM-dd HH:mm:ss" form is copied or read digit by
 * digit, and a real is written from the server's own text when it is a short decimal, or from the
 * fewest decimals that give the double back. Anything else takes the general number conversion or
 * DBIO::toDateTime. NULL and non-text times write nothing.
 */
#include "CellText.h"

#include "DBIO.h"

#include <charconv>
#include <cmath>

namespace
{
// Powers of ten from 10^0 to 10^15; appendNumber uses those up to 10^9.
constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "yyyy-MM-dd HH:mm:ss", the form both backends give a stored time in.
bool isPlainTime(QByteArrayView t)
{
    if (t.size() != 19)
        return false;
    for (int i = 0; i < 19; ++i) {
        const char c = t[i];
        // Dashes at 4 and 7, a blank at 10, colons at 13 and 16, digits elsewhere: "2024-03-05
        // 08:00:00" passes.
        const bool ok = i == 4 || i == 7 ? c == '-' : i == 10 ? c == ' ' : i == 13 || i == 16 ? c == ':' : isDigit(c);
        if (!ok)
            return false;
    }
    return true;
}

// A decimal without exponent and with at most 15 significant digits ("-12.50", "0.003"). A
// double read from it and written with 15 significant digits gives it back, trailing zeros aside.
bool isShortDecimal(QByteArrayView t)
{
    // Leading zeros are not counted: "0.003" has one significant digit. A lone "-" or "." has no
    // digit and fails, and "12." fails on its last character; the empty text stops at `any` before
    // back() is read.
    qsizetype i = 0;
    if (i < t.size() && t[i] == '-')
        ++i;
    int digits = 0;
    bool leading = true, point = false, any = false;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (!isDigit(c))
            return false;
        any = true;
        if (leading && c == '0')
            continue;
        leading = false;
        ++digits;
    }
    return any && digits <= 15 && t.back() != '.';
}

bool parseNumber(QByteArrayView t, double *value)
{
    // Blanks around the number are trimmed, and a leading '+' is stepped over since from_chars
    // does not take it; a lone "+" stays and fails.
    while (!t.isEmpty() && t.front() == ' ')
        t = t.sliced(1);
    while (!t.isEmpty() && t.back() == ' ')
        t.chop(1);
    if (t.isEmpty())
        return false;
    const char *first = t.data();
    if (*first == '+' && t.size() > 1)
        ++first;
    const auto r = std::from_chars(first, t.data() + t.size(), *value);
    // The whole text must be the number: "12abc" is not numeric.
    return r.ec == std::errc() && r.ptr == t.data() + t.size();
}
} // namespace

namespace CellText
{

QString date(QDate d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

QString dateTime(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void appendInteger(std::string &out, qint64 value)
{
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, size_t(r.ptr - buffer));
}

void appendNumber(std::string &out, double value)
{
    // Most stored values are short decimals: the fewest decimals k whose rounding gives the
    // value back is the text that 15 significant digits print, found without a general
    // conversion. Anything else takes the general one.
    const double magnitude = std::fabs(value);
    // Outside this range, and for zero, the loop is skipped. For 9.8: k = 0 gives 9.8, far from
    // 10; k = 1 gives 98, and 98 / 10 equals 9.8, so the digits 8, '.', 9 are written right to
    // left as "9.8".
    if (magnitude >= 1e-4 && magnitude < 1e15) {
        for (int k = 0; k <= 9; ++k) {
            const double scaled = magnitude * kPow10[k];
            if (scaled >= 1e15)
                break;
            const double whole = double(qint64(scaled + 0.5));
            // Far from a whole number: more decimals needed (saves the division).
            if (std::fabs(scaled - whole) > scaled * 1e-9 || whole / kPow10[k] != magnitude)
                continue;
            // Digits from the right; trailing zeros of the decimals are left out.
            char text[32];
            char *end = text + sizeof text;
            char *p = end;
            qint64 v = qint64(whole);
            int decimals = k;
            while (decimals > 0 && v % 10 == 0) {
                v /= 10;
                --decimals;
            }
            for (int i = 0; i < decimals; ++i, v /= 10)
                *--p = char('0' + v % 10);
            if (decimals > 0)
                *--p = '.';
            do {
                *--p = char('0' + v % 10);
                v /= 10;
            } while (v > 0);
            if (value < 0)
                *--p = '-';
            out.append(p, size_t(end - p));
            return;
        }
    }
    // Zero, including negative zero, is written "0".
    if (value == 0) {
        out.push_back('0');
        return;
    }
    char buffer[32];
    // Large or tiny values get the general form with 15 significant digits, for example 1e-05.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    out.append(buffer, size_t(r.ptr - buffer));
}

QString number(double value)
{
    std::string s;
    appendNumber(s, value);
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

void appendValue(std::string &out, const RowCursor &row, int column)
{
    switch (row.kind(column)) {
    case RowCursor::Kind::Null:
        return;
    case RowCursor::Kind::Integer:
        appendInteger(out, row.integer(column));
        return;
    case RowCursor::Kind::Real:
        // With numbersAsText the column's text is also available; a short decimal there is copied
        // as is.
        if (row.numbersAsText()) {
            const QByteArrayView t = row.text(column);
            if (isShortDecimal(t)) {
                // The server writes the shortest text that reads back as the value.
                out.append(t.data(), size_t(t.size()));
                return;
            }
        }
        appendNumber(out, row.real(column));
        return;
    case RowCursor::Kind::Text:
        // Text falls through and is copied byte for byte.
        break;
    }
    const QByteArrayView t = row.text(column);
    out.append(t.data(), size_t(t.size()));
}

bool isNumeric(const RowCursor &row, int column, double *value)
{
    double v = 0;
    switch (row.kind(column)) {
    case RowCursor::Kind::Null:
        return false;
    case RowCursor::Kind::Integer:
    case RowCursor::Kind::Real:
        // Integers are read through real() as well.
        v = row.real(column);
        break;
    case RowCursor::Kind::Text:
        if (!parseNumber(row.text(column), &v))
            return false;
        break;
    }
    // `value` may be null when only the check is wanted.
    if (value)
        *value = v;
    return true;
}

void appendNumeric(std::string &out, const RowCursor &row, int column)
{
    // Numbers as they are; text only when it reads as a number.
    const RowCursor::Kind kind = row.kind(column);
    // Numeric text is then appended as stored, blanks included: " 12 " is written with its blanks.
    if (kind == RowCursor::Kind::Real || kind == RowCursor::Kind::Integer || isNumeric(row, column))
        appendValue(out, row, column);
}

QDateTime parseDateTime(std::string_view text)
{
    const QByteArrayView t(text.data(), qsizetype(text.size()));
    if (!isPlainTime(t))
        return {};
    // Read by hand: parsing with a format costs tens of microseconds a value.
    const auto n = [&t](int at, int count) {
        int v = 0;
        for (int i = 0; i < count; ++i)
            v = v * 10 + (t[at + i] - '0');
        return v;
    };
    // A plain-shaped text with impossible fields, such as month 13, gives an invalid QDateTime.
    return QDateTime(QDate(n(0, 4), n(5, 2), n(8, 2)), QTime(n(11, 2), n(14, 2), n(17, 2)));
}

QDateTime toDateTime(const RowCursor &row, int column)
{
    if (row.kind(column) != RowCursor::Kind::Text)
        return {};
    const QByteArrayView t = row.text(column);
    const QDateTime time = parseDateTime(std::string_view(t.data(), size_t(t.size())));
    // Other shapes, and plain-shaped text that was invalid, go to DBIO::toDateTime.
    return time.isValid() ? time : DBIO::toDateTime(QString::fromUtf8(t));
}

QDate toDate(const RowCursor &row, int column)
{
    if (row.kind(column) != RowCursor::Kind::Text)
        return {};
    const QByteArrayView t = row.text(column);
    // A plain time gives its date from the first ten characters, without building the time.
    if (isPlainTime(t)) {
        const auto n = [&t](int at, int count) {
            int v = 0;
            for (int i = 0; i < count; ++i)
                v = v * 10 + (t[at + i] - '0');
            return v;
        };
        return QDate(n(0, 4), n(5, 2), n(8, 2));
    }
    return toDateTime(row, column).date();
}

void appendDateTime(std::string &out, const RowCursor &row, int column)
{
    // Numbers and NULL give an empty view, fail both parses and append nothing.
    const QByteArrayView t = row.kind(column) == RowCursor::Kind::Text ? row.text(column) : QByteArrayView();
    if (isPlainTime(t)) {
        out.append(t.data(), size_t(t.size()));
        return;
    }
    const QDateTime time = toDateTime(row, column);
    if (time.isValid())
        out.append(dateTime(time).toStdString());
    else
        out.append(t.data(), size_t(t.size()));
}

void appendDate(std::string &out, const RowCursor &row, int column)
{
    const QByteArrayView t = row.kind(column) == RowCursor::Kind::Text ? row.text(column) : QByteArrayView();
    if (isPlainTime(t)) {
        // Only the first ten characters, the date part, are kept.
        out.append(t.data(), 10);
        return;
    }
    const QDateTime time = toDateTime(row, column);
    if (time.isValid())
        out.append(date(time.date()).toStdString());
    else
        out.append(t.data(), size_t(t.size()));
}

// Doubles and floats go through number() and times through dateTime(); any other type uses
// QVariant's own text.
QString value(const QVariant &v)
{
    if (v.isNull())
        return QString();
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return number(v.toDouble());
    case QMetaType::QDateTime:
        return dateTime(v.toDateTime());
    default:
        return v.toString();
    }
}

} // namespace CellText
