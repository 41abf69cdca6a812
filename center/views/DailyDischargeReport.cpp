/*
 * Fills the report grid with one row per day record of a month: the date, the amount column of
 * each discharge variable, an empty rated-time cell and the day's running time. The running times
 * are loaded once into a hash keyed by date and looked up row by row, so the rows and the running
 * times come from two separate reads of the same month.
 */
#include "DailyDischargeReport.h"

#include "CellText.h"
#include "ReportStore.h"

DailyDischargeReport::DailyDischargeReport(Grid &grid)
    : ReportBuilder(grid, QStringLiteral("排污量日报表"), DischargeUnits)
{
}

int DailyDischargeReport::ShowDailyDischargeReport(QDate inMonth, int gridWidth)
{
    const QVector<StationVariable> variables =
        ReportStore::variables(m_station.name, ReportStore::VariableSet::Discharge);
    if (!start(!variables.isEmpty()))
        return -1;
    const QStringList columns = dataColumns(variables, QStringLiteral("_Cou"));
    const int n = int(columns.size());
    const TimeRange month = TimeRanges::sameMonth(inMonth);
    // The running times of the month in one read, not one per record.
    const QHash<QDate, QVariant> runtimes = ViewStore::dayRuntimes(m_station.sid, month);
    // The time, n amounts, then "额定运行时间" and "运行时间": 4 variables give 7 columns.
    prepare(n + 3, 1);
    RowCursor row = ReportStore::periodRows(m_station.sid, 2031, month, columns);
    while (row.next()) {
        Grid::RowWriter w = m_grid.appendRow();
        CellText::appendDate(w.text(), row, 0);
        w.endCell();
        for (int c = 1; c <= n; ++c) {
            CellText::appendNumeric(w.text(), row, c);
            w.endCell();
        }
        w.endCell(); // "额定运行时间" stays empty
        // The record's date is the key; a day with no stored running time gets no last cell.
        const auto it = runtimes.constFind(CellText::toDate(row, 0));
        if (it != runtimes.constEnd())
            w.cell(CellText::value(*it).toUtf8());
    }
    QStringList header{QStringLiteral("时间")};
    for (const StationVariable &v : variables)
        header << v.name;
    // The header order matches the cell order written for each row, including the two time columns
    // at the end.
    header << QStringLiteral("额定运行时间") << QStringLiteral("运行时间");
    const int records = finish(inMonth.toString(QStringLiteral("yyyy-MM")), {header});
    if (records > 0)
        setDischargeWidths(gridWidth);
    return records;
}
