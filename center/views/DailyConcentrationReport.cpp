/*
 * Fills the report grid with one row per day record of a month: the date, then the average column
 * of each of the station's variables, in the order the store lists them; header and widths are set
 * only after the rows are written.
 */
#include "DailyConcentrationReport.h"

#include "CellText.h"
#include "ReportStore.h"

DailyConcentrationReport::DailyConcentrationReport(Grid &grid)
    : ReportBuilder(grid, QStringLiteral("污水污染物排放浓度日报表"), ConcentrationUnits)
{
}

int DailyConcentrationReport::ShowDailyConcentrationReport(QDate inMonth, int gridWidth)
{
    const QVector<StationVariable> variables = ReportStore::variables(m_station.name, ReportStore::VariableSet::All);
    // When start refuses, because the station has no variable, the method returns -1 before any
    // read.
    if (!start(!variables.isEmpty()))
        return -1;
    const QStringList columns = dataColumns(variables, QStringLiteral("_Avg"));
    const int n = int(columns.size());
    // One column for the time and one per variable: 5 variables give 6 columns.
    prepare(n + 1, 1);
    RowCursor row = ReportStore::periodRows(m_station.sid, 2031, TimeRanges::sameMonth(inMonth), columns);
    while (row.next()) {
        Grid::RowWriter w = m_grid.appendRow();
        CellText::appendDate(w.text(), row, 0);
        w.endCell();
        for (int c = 1; c <= n; ++c) {
            CellText::appendNumeric(w.text(), row, c);
            w.endCell();
        }
    }
    // The header follows the same variable order as the data columns, so names line up with
    // values.
    QStringList header{QStringLiteral("时间")};
    for (const StationVariable &v : variables)
        header << v.name;
    const int records = finish(inMonth.toString(QStringLiteral("yyyy-MM")), {header});
    // Widths are set only when rows came back.
    if (records > 0)
        setConcentrationWidths(gridWidth);
    return records;
}
