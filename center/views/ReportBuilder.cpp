/*
 * Holds the steps every report takes. start clears the grid and turns down an empty variable set.
 * prepare sizes the frame and header rows, and the caller appends one row per record. finish
 * writes the frame texts, styles and merges, or clears the grid when no record came. The width
 * helpers then share the grid width among the columns. hourlyReport runs this whole sequence for
 * the hourly reports.
 */
#include "ReportBuilder.h"

#include "CellText.h"
#include "Clock.h"
#include "ReportStore.h"
#include "UserMessages.h"

#include <cmath>

const QString ReportBuilder::ConcentrationUnits =
    QStringLiteral("单位:排放口流速-立方米/秒;污染物-毫克/升;另强度因子为其标准单位");
const QString ReportBuilder::DischargeUnits = QStringLiteral("单位:污染物排放量-Kg;排放口排放量-吨");

bool ReportBuilder::start(bool haveVariables)
{
    m_grid.clear();
    if (!haveVariables) {
        UserMessages::current().information(QStringLiteral("没有监测变量！"));
        return false;
    }
    return true;
}

QStringList ReportBuilder::dataColumns(const QVector<StationVariable> &variables, const QString &suffix)
{
    QStringList columns;
    for (const StationVariable &v : variables)
        columns << ViewStore::dataColumn(v.id, suffix);
    return columns;
}

void ReportBuilder::prepare(int columns, int headerRows)
{
    m_grid.clear();
    m_grid.setColumnCount(columns);
    // Three frame rows (title, date made, units) come before the header rows and the records
    // follow them, so finish reads the record count as rowCount minus these rows.
    m_grid.setRowCount(3 + headerRows);
    m_grid.setHeaderRows(3 + headerRows);
}

int ReportBuilder::finish(const QString &dateText, const std::vector<QStringList> &headers)
{
    const int headerRows = int(headers.size());
    // E.g. 5 rows with two header rows leave 0 records, and the grid is cleared instead of getting
    // a frame.
    const int records = m_grid.rowCount() - 3 - headerRows;
    if (records <= 0) {
        m_grid.clear();
        return 0;
    }
    // The frame texts are written only now, because the record count decides whether a frame is
    // shown at all.
    m_grid.fillRow(0, m_station.name + QLatin1Char(' ') + dateText + m_title);
    m_grid.fillRow(1, QStringLiteral("制表日期:") + CellText::date(Clock::now().date()));
    m_grid.fillRow(2, m_units);
    for (int h = 0; h < headerRows; ++h)
        m_grid.setRowTexts(3 + h, headers[size_t(h)]);

    const int last = 2 + headerRows;
    Grid::RowStyle title;
    title.height = 600;
    title.bold = true;
    title.pointSize = 15;
    title.align = Grid::Align::Center;
    m_grid.setRowStyle(0, title);
    Grid::RowStyle right;
    right.align = Grid::Align::Right;
    m_grid.setRowStyle(1, right);
    m_grid.setRowStyle(2, right);
    Grid::RowStyle header;
    header.align = Grid::Align::Center;
    header.top = true;
    for (int r = 3; r <= last; ++r)
        m_grid.setRowStyle(r, header);
    m_grid.setColumnAlign(0, Grid::Align::Center);
    // Equal texts join in the frame and header rows only; data rows never merge.
    m_grid.mergeEqualCells(0, last);
    return records;
}

void ReportBuilder::setConcentrationWidths(int gridWidth)
{
    const int columns = m_grid.columnCount();
    m_grid.setColumnWidth(0, int(std::lround(0.2 * gridWidth)));
    m_grid.setColumnWidth(1, int(std::lround(0.1 * gridWidth)));
    // Columns 0 and 1 take 0.2 and 0.1 of the width, and each later column gets 0.8 of it divided
    // by columns - 1, times 0.998. E.g. 10000 twips and 7 columns: 8000 / 6 * 0.998 ≈ 1331 for
    // each of columns 2 to 6.
    const int rest = columns > 1 ? int(std::lround(0.8 * gridWidth / (columns - 1) * 0.998)) : 0;
    for (int c = 2; c < columns; ++c)
        m_grid.setColumnWidth(c, rest);
}

void ReportBuilder::setDischargeWidths(int gridWidth)
{
    const int columns = m_grid.columnCount();
    m_grid.setColumnWidth(0, int(std::lround(0.15 * gridWidth)));
    // E.g. 10000 twips and 5 columns: 0.8 * 10000 / 4 = 2000 for each of columns 1 to 4.
    const int rest = columns > 1 ? int(std::lround(0.8 * gridWidth / (columns - 1))) : 0;
    for (int c = 1; c < columns; ++c)
        m_grid.setColumnWidth(c, rest);
}

int ReportBuilder::hourlyReport(QDate day, int gridWidth, const QStringList &names, const QStringList &ids,
                                bool numericOnly)
{
    static const QString kSuffixes[] = {QStringLiteral("_Min"), QStringLiteral("_Avg"), QStringLiteral("_Max")};
    static const QString kLabels[] = {QStringLiteral("最小值"), QStringLiteral("平均值"), QStringLiteral("最大值")};
    QStringList columns;
    QStringList variableRow{QStringLiteral("时间")}, labelRow{QStringLiteral("时间")};
    // Each variable yields three columns in minimum, average, maximum order. Both header rows
    // start with the time label, so the merge joins it down. The variable name repeats over its
    // three columns, so the merge joins it across.
    for (int v = 0; v < int(ids.size()); ++v)
        for (int k = 0; k < 3; ++k) {
            columns << ViewStore::dataColumn(ids[v], kSuffixes[k]);
            // value(v) gives an empty name when names is shorter than ids.
            variableRow << names.value(v);
            labelRow << kLabels[k];
        }
    const int n = int(columns.size());
    prepare(1 + n, 2);
    RowCursor row = ReportStore::periodRows(m_station.sid, 2061, TimeRanges::wholeDays(day, day), columns);
    while (row.next()) {
        Grid::RowWriter w = m_grid.appendRow();
        CellText::appendDateTime(w.text(), row, 0);
        w.endCell();
        for (int c = 1; c <= n; ++c) {
            if (numericOnly)
                CellText::appendNumeric(w.text(), row, c);
            else
                CellText::appendValue(w.text(), row, c);
            w.endCell();
        }
    }
    const int records = finish(CellText::date(day), {variableRow, labelRow});
    // Widths are set only when there are records, since finish has cleared the grid otherwise.
    if (records > 0)
        setConcentrationWidths(gridWidth);
    return records;
}
