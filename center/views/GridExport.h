#pragma once
// Writes a grid as an .xlsx workbook (libxlsxwriter) in one of four layouts:
//   report layout     the hourly reports: three frame rows, two header rows, three columns a
//                     variable (A4 joined with A5, the variable names joined over their three);
//   table layout      the day and month reports: three frame rows, one header row;
//   plain layout      grids with a single header row (history view, alarm list, chart table);
//   comparison layout the period comparison: a title row, then four rows a variable.
// Column A is 20 characters wide, the others the whole number nearest 120 / column count;
// every cell of the grid's range has a thin border and is centred, the frame lines under the
// title are right-aligned, the title is in 20 pt. Numbers go in as numbers, times as dates.
// The workbook is written under a temporary name beside the target and renamed at the end, so
// a failure leaves no file under the chosen name. Large plain grids are written in
// libxlsxwriter's constant-memory mode (which drops merges, so only the plain layout uses it).
// Threading: any thread; the grid must not change while it is written.
#include "Grid.h"

#include <QString>

namespace GridExport
{
enum class Layout { Report, Table, Plain, Comparison };

struct Result {
    bool ok = true;
    int code = 0;    // libxlsxwriter's error number, or the system's for files
    QString message; // what went wrong
};

// Plain grids of more cells than this are written in constant-memory mode.
constexpr qint64 ConstantMemoryCells = 200000;

// `title` becomes the workbook's title; it is not written into the sheet.
Result write(Layout layout, const QString &title, const Grid &grid, const QString &path);

inline Result ExportReportGrid(const QString &title, const Grid &grid, const QString &path)
{
    return write(Layout::Report, title, grid, path);
}
inline Result ExportTableGrid(const QString &title, const Grid &grid, const QString &path)
{
    return write(Layout::Table, title, grid, path);
}
inline Result ExportPlainGrid(const QString &title, const Grid &grid, const QString &path)
{
    return write(Layout::Plain, title, grid, path);
}
inline Result ExportComparisonGrid(const QString &title, const Grid &grid, const QString &path)
{
    return write(Layout::Comparison, title, grid, path);
}
} // namespace GridExport
