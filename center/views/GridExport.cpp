/*
 * Turns a Grid into an .xlsx file with libxlsxwriter. write opens a workbook on a temporary file
 * next to the target; SheetWriter then sets column widths and the joined ranges each layout needs,
 * and copyRows fills every other cell, skipping those inside a recorded range. Each cell text goes
 * in as a number, a date or time, or a string, by its form and by whether a format was given. The
 * first library error is kept, the workbook is always closed, and only an error-free close leads
 * to the rename over the target.
 */
#include "GridExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The texts the grids write for numbers: a plain decimal (no leading zeros, at most 15
// significant digits) with an optional exponent. Other texts, "007" for one, stay text.
bool readNumber(QByteArrayView t, double *value)
{
    qsizetype i = 0;
    const qsizetype n = t.size();
    if (i < n && t[i] == '-')
        ++i;
    const qsizetype intStart = i;
    while (i < n && isDigit(t[i]))
        ++i;
    const qsizetype intDigits = i - intStart;
    // Rejects a missing integer part (".5", "-") and leading zeros ("007").
    if (intDigits == 0 || (intDigits > 1 && t[intStart] == '0'))
        return false;
    // Zeros before the first other digit do not count: "0.00123" has 3 significant digits, "100.5"
    // has 4.
    int significant = t[intStart] == '0' ? 0 : int(intDigits);
    if (i < n && t[i] == '.') {
        ++i;
        const qsizetype fracStart = i;
        while (i < n && isDigit(t[i])) {
            if (significant > 0 || t[i] != '0')
                ++significant;
            ++i;
        }
        if (i == fracStart)
            return false;
    }
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-'))
            ++i;
        const qsizetype expStart = i;
        while (i < n && isDigit(t[i]))
            ++i;
        if (i == expStart)
            return false;
    }
    // The whole text must be read, so "12 kg" stays text; past 15 significant digits a double
    // could not give back the same digits, so such texts stay text too.
    if (i != n || significant > 15)
        return false;
    const auto r = std::from_chars(t.data(), t.data() + n, *value);
    // from_chars reads the same text; an exponent beyond a double's range makes it fail or not
    // finite, and the text stays text.
    return r.ec == std::errc() && std::isfinite(*value);
}

int digits(QByteArrayView t, qsizetype at, int count)
{
    // Callers check that every position read holds a digit before this runs.
    int v = 0;
    for (int i = 0; i < count; ++i)
        v = v * 10 + (t[at + i] - '0');
    return v;
}

bool datePart(QByteArrayView t)
{
    return t.size() >= 10 && isDigit(t[0]) && isDigit(t[1]) && isDigit(t[2]) && isDigit(t[3]) && t[4] == '-' &&
           isDigit(t[5]) && isDigit(t[6]) && t[7] == '-' && isDigit(t[8]) && isDigit(t[9]);
}

// "yyyy-MM-dd" or "yyyy-MM-dd HH:mm:ss", the forms the grids write dates and times in.
bool readDateTime(QByteArrayView t, lxw_datetime *dt, bool *withTime)
{
    if (!datePart(t))
        return false;
    *dt = {};
    dt->year = digits(t, 0, 4);
    dt->month = digits(t, 5, 2);
    dt->day = digits(t, 8, 2);
    // Days up to 31 pass for any month; years before 1900 stay text.
    if (dt->month < 1 || dt->month > 12 || dt->day < 1 || dt->day > 31 || dt->year < 1900)
        return false;
    if (t.size() == 10) {
        *withTime = false;
        return true;
    }
    // Only the exact 19-character form, with a space and two colons at offsets 10, 13 and 16, is a
    // time.
    if (t.size() != 19 || t[10] != ' ' || t[13] != ':' || t[16] != ':')
        return false;
    for (int i : {11, 12, 14, 15, 17, 18})
        if (!isDigit(t[i]))
            return false;
    dt->hour = digits(t, 11, 2);
    dt->min = digits(t, 14, 2);
    dt->sec = digits(t, 17, 2);
    *withTime = true;
    // On a false return dt may be partly filled; the caller then writes the text as a string.
    return dt->hour < 24 && dt->min < 60 && dt->sec < 60;
}

struct Range {
    int firstRow, firstColumn, lastRow, lastColumn;
};

class SheetWriter
{
public:
    SheetWriter(lxw_workbook *book, lxw_worksheet *sheet, const Grid &grid) : m_book(book), m_sheet(sheet), m_grid(grid)
    {
        // Every format built here has a thin border and middle vertical alignment; the two date
        // formats add number formats so the cell shows its value in the grid's form.
        m_center = format(LXW_ALIGN_CENTER);
        m_centerTime = format(LXW_ALIGN_CENTER);
        format_set_num_format(m_centerTime, "yyyy-mm-dd hh:mm:ss");
        m_centerDate = format(LXW_ALIGN_CENTER);
        format_set_num_format(m_centerDate, "yyyy-mm-dd");
        m_right = format(LXW_ALIGN_RIGHT);
        m_title = format(LXW_ALIGN_CENTER);
        format_set_font_size(m_title, 20);
    }

    lxw_error error() const { return m_error; }

    // The title row in 20 pt, as tall as the font needs.
    void titleRowHeight() { check(worksheet_set_row(m_sheet, 0, 26.25, nullptr)); }

    void columnWidths()
    {
        const int columns = m_grid.columnCount();
        // Widths are in character units: column A is 20 and the rest share 120, so seven columns
        // give round(120 / 7) = 17 each.
        check(worksheet_set_column(m_sheet, 0, 0, 20, nullptr));
        if (columns > 1) {
            const double width = std::round(120.0 / columns);
            check(worksheet_set_column(m_sheet, 1, lxw_col_t(columns - 1), width, nullptr));
        }
    }

    // Joins the range (clipped to the grid) and writes `text` into it.
    void merge(Range r, QByteArrayView text, lxw_format *f)
    {
        // Clipping drops ranges wholly past the grid; with no columns lastColumn is -1 and nothing
        // is written.
        r.lastRow = std::min(r.lastRow, m_grid.rowCount() - 1);
        r.lastColumn = std::min(r.lastColumn, m_grid.columnCount() - 1);
        if (r.firstRow > r.lastRow || r.firstColumn > r.lastColumn)
            return;
        // Recorded before writing, single cells too, so copyRows leaves every cell of it alone.
        m_written.push_back(r);
        // A one-cell range is written as a plain cell with the given format instead of a merge.
        if (r.firstRow == r.lastRow && r.firstColumn == r.lastColumn) {
            cell(r.firstRow, r.firstColumn, text, f);
            return;
        }
        // worksheet_merge_range takes a NUL-terminated string, which a view does not promise.
        const std::string s(text.data(), size_t(text.size()));
        check(worksheet_merge_range(m_sheet, lxw_row_t(r.firstRow), lxw_col_t(r.firstColumn), lxw_row_t(r.lastRow),
                                    lxw_col_t(r.lastColumn), s.c_str(), f));
    }
    QByteArrayView text(int row, int column) const { return m_grid.utf8(row, column); }
    lxw_format *rightFormat() const { return m_right; }
    lxw_format *titleFormat() const { return m_title; }
    lxw_format *centerFormat() const { return m_center; }

    // Grid rows from `firstRow` on into the same sheet rows, every column, leaving out the
    // cells that joined ranges already hold.
    void copyRows(int firstRow)
    {
        // Stops starting new rows once an error is kept.
        for (int r = firstRow; r < m_grid.rowCount() && m_error == LXW_NO_ERROR; ++r)
            for (int c = 0; c < m_grid.columnCount(); ++c)
                if (!covered(r, c))
                    cell(r, c, m_grid.utf8(r, c), nullptr);
    }

    // A centred cell with its border: a number, a date, a time or text.
    void cell(int row, int column, QByteArrayView t, lxw_format *f)
    {
        const auto r = lxw_row_t(row);
        const auto c = lxw_col_t(column);
        if (t.isEmpty()) {
            // An empty cell is still written, so it gets its border.
            check(worksheet_write_blank(m_sheet, r, c, f ? f : m_center));
            return;
        }
        double number = 0;
        lxw_datetime dt;
        bool withTime = false;
        // A given format marks a label: it is written as a string even if it reads as a number.
        // Without one, number comes first, then date and time, then string.
        if (!f && readNumber(t, &number)) {
            check(worksheet_write_number(m_sheet, r, c, number, m_center));
        } else if (!f && readDateTime(t, &dt, &withTime)) {
            check(worksheet_write_datetime(m_sheet, r, c, &dt, withTime ? m_centerTime : m_centerDate));
        } else {
            // m_text is reused to hand the library a NUL-terminated copy.
            m_text.assign(t.data(), size_t(t.size()));
            check(worksheet_write_string(m_sheet, r, c, m_text.c_str(), f ? f : m_center));
        }
    }

private:
    lxw_format *format(uint8_t align)
    {
        lxw_format *f = workbook_add_format(m_book);
        format_set_align(f, align);
        format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
        format_set_border(f, LXW_BORDER_THIN);
        return f;
    }
    bool covered(int row, int column) const
    {
        for (const Range &r : m_written)
            if (row >= r.firstRow && row <= r.lastRow && column >= r.firstColumn && column <= r.lastColumn)
                return true;
        return false;
    }
    void check(lxw_error e)
    {
        // Only the first error is kept; later ones are dropped.
        if (e != LXW_NO_ERROR && m_error == LXW_NO_ERROR)
            m_error = e;
    }

    lxw_workbook *m_book;
    lxw_worksheet *m_sheet;
    const Grid &m_grid;
    lxw_format *m_center, *m_centerTime, *m_centerDate, *m_right, *m_title;
    std::vector<Range> m_written;
    std::string m_text;
    lxw_error m_error = LXW_NO_ERROR;
};

// The three frame rows of the report and table layouts, each joined across the grid.
void frameRows(SheetWriter &w, int columns)
{
    // Rows 0 to 2 each take the text of their column 0 across every column.
    w.titleRowHeight();
    w.merge({0, 0, 0, columns - 1}, w.text(0, 0), w.titleFormat());
    w.merge({1, 0, 1, columns - 1}, w.text(1, 0), w.rightFormat());
    w.merge({2, 0, 2, columns - 1}, w.text(2, 0), w.rightFormat());
}

GridExport::Result failure(int code, const QString &message)
{
    return {false, code, message};
}

} // namespace

GridExport::Result GridExport::write(Layout layout, const QString &title, const Grid &grid, const QString &path)
{
    const QFileInfo target(path);
    // A path ending in a separator has no file name.
    if (target.fileName().isEmpty())
        return failure(EINVAL, QStringLiteral("没有文件名"));
    // A name of our own beside the target: the rename at the end replaces the target at once.
    QString temporary;
    {
        // The hidden name sits in the target's directory, so the rename stays on one file system.
        QTemporaryFile file(target.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX").arg(target.fileName())));
        // The file is kept but closed when this scope ends, so the workbook can write to the path.
        file.setAutoRemove(false);
        if (!file.open())
            return failure(int(file.error()), file.errorString() + QStringLiteral(" (") +
                                                  QDir::toNativeSeparators(target.absolutePath()) + QLatin1Char(')'));
        temporary = file.fileName();
    }
    const QByteArray temporaryName = QFile::encodeName(temporary);
    const qint64 cells = qint64(grid.rowCount()) * grid.columnCount();
    lxw_workbook_options options{};
    // Only plain grids over 200000 cells use it, 12000 rows of 20 columns for one; the other
    // layouts merge cells, which this mode drops.
    options.constant_memory = layout == Layout::Plain && cells > ConstantMemoryCells ? LXW_TRUE : LXW_FALSE;
    lxw_workbook *book = workbook_new_opt(temporaryName.constData(), &options);
    if (!book) {
        QFile::remove(temporary);
        return failure(LXW_ERROR_CREATING_XLSX_FILE, QString::fromUtf8(lxw_strerror(LXW_ERROR_CREATING_XLSX_FILE)));
    }
    const QByteArray titleText = title.toUtf8();
    lxw_doc_properties properties{};
    properties.title = const_cast<char *>(titleText.constData());
    workbook_set_properties(book, &properties);
    lxw_worksheet *sheet = workbook_add_worksheet(book, nullptr);

    lxw_error error = LXW_NO_ERROR;
    if (sheet) {
        SheetWriter w(book, sheet, grid);
        const int columns = grid.columnCount();
        w.columnWidths();
        switch (layout) {
        case Layout::Report:
            frameRows(w, columns);
            // A4 and A5 are joined under a fixed label, then row 4's texts go over three columns
            // each from column B: B4:D4, E4:G4 and so on.
            w.merge({3, 0, 4, 0}, "时间", w.centerFormat());
            for (int c = 1; c < columns; c += 3)
                w.merge({3, c, 3, c + 2}, w.text(3, c), w.centerFormat());
            w.copyRows(3);
            break;
        case Layout::Table:
            frameRows(w, columns);
            w.merge({3, 0, 3, 0}, "时间", w.centerFormat());
            w.copyRows(3);
            break;
        case Layout::Plain:
            w.copyRows(0);
            break;
        case Layout::Comparison:
            w.titleRowHeight();
            w.merge({0, 0, 0, columns - 1}, w.text(0, 0), w.titleFormat());
            // Each variable's name over its four statistic rows.
            for (int k = 2; k < grid.rowCount(); k += 4)
                w.merge({k, 0, k + 3, 0}, w.text(k, 0), w.centerFormat());
            w.copyRows(1);
            break;
        }
        error = w.error();
    } else {
        // Without a sheet nothing is written and the export fails.
        error = LXW_ERROR_MEMORY_MALLOC_FAILED;
    }
    // Closing also frees the workbook, so it runs on every path; an error from writing takes
    // precedence over one from closing.
    const lxw_error closed = workbook_close(book);
    if (error == LXW_NO_ERROR)
        error = closed;
    if (error != LXW_NO_ERROR) {
        QFile::remove(temporary);
        return failure(int(error), QString::fromUtf8(lxw_strerror(error)));
    }
    if (std::rename(temporaryName.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
        // errno is read before QFile::remove can change it.
        const int code = errno;
        QFile::remove(temporary);
        return failure(code, QString::fromLocal8Bit(std::strerror(code)) + QStringLiteral(" (") +
                                 QDir::toNativeSeparators(target.absoluteFilePath()) + QLatin1Char(')'));
    }
    // The file keeps the temporary file's permissions through the rename, so the target's are set
    // here.
    QFile::setPermissions(target.absoluteFilePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                         QFile::WriteGroup | QFile::ReadOther);
    return {};
}
