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
    if (!start(!variables.isEmpty()))
        return -1;
    QStringList columns;
    for (const StationVariable &v : variables)
        columns << ViewStore::dataColumn(v.id, QStringLiteral("_Avg"));
    const int n = int(columns.size());
    Records records;
    RowCursor row = ReportStore::periodRows(m_station.sid, 2031, TimeRanges::sameMonth(inMonth), columns);
    while (row.next()) {
        std::vector<std::string> cells(size_t(n + 1));
        CellText::appendDate(cells[0], row, 0);
        for (int c = 1; c <= n; ++c)
            CellText::appendNumeric(cells[size_t(c)], row, c);
        records.push_back(std::move(cells));
    }
    if (records.empty())
        return 0;
    layOut(inMonth.toString(QStringLiteral("yyyy-MM")), n + 1, 1, records);
    setConcentrationWidths(gridWidth);
    m_grid.setText(3, 0, QStringLiteral("时间"));
    for (int v = 0; v < n; ++v)
        m_grid.setText(3, 1 + v, variables[v].name);
    finishFrame(1);
    return int(records.size());
}
