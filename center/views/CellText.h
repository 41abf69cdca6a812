#pragma once
// How values read from the database are written into grid cells: numbers with up to 15
// significant digits and no trailing zeros (9.8 stays "9.8" whatever its binary form), times
// as the short date, one blank and the long time ("2024-03-05 08:00:00"), dates as the short
// date, NULL as an empty cell. The same on both backends.
// Stateless.
#include "RowCursor.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <string>

namespace CellText
{
// The short date and the long time, as the grids and report titles write them.
QString date(QDate d);
QString dateTime(const QDateTime &t);

void appendNumber(std::string &out, double value);
void appendInteger(std::string &out, qint64 value);
QString number(double value);

// A value as the views write it: numbers as above, text as stored, NULL as nothing.
void appendValue(std::string &out, const RowCursor &row, int column);
// The same, only for numbers (and text that reads as a number): what the reports show.
void appendNumeric(std::string &out, const RowCursor &row, int column);
// The number itself goes to *value when asked for.
bool isNumeric(const RowCursor &row, int column, double *value = nullptr);
// A stored time as date and time, or as the date alone.
void appendDateTime(std::string &out, const RowCursor &row, int column);
void appendDate(std::string &out, const RowCursor &row, int column);
// The time of a stored value (invalid for NULL or text that is not a time).
QDateTime toDateTime(const RowCursor &row, int column);
// A time as the cells write it ("2024-03-05 08:00:00"); invalid for any other text.
QDateTime parseDateTime(std::string_view text);
QDate toDate(const RowCursor &row, int column);

// A QVariant as the views write it (the small reads that come as Records).
QString value(const QVariant &v);
} // namespace CellText
