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
    QStringList columns;
    for (const StationVariable &v : variables)
        columns << ViewStore::dataColumn(v.id, QStringLiteral("_Cou"));
    const int n = int(columns.size());
    const TimeRange month = TimeRanges::sameMonth(inMonth);
    // The running times of the month in one read, not one per record.
    const QHash<QDate, QVariant> runtimes = ViewStore::dayRuntimes(m_station.sid, month);
    Records records;
    RowCursor row = ReportStore::periodRows(m_station.sid, 2031, month, columns);
    while (row.next()) {
        std::vector<std::string> cells(size_t(n + 3));
        CellText::appendDate(cells[0], row, 0);
        for (int c = 1; c <= n; ++c)
            CellText::appendNumeric(cells[size_t(c)], row, c);
        // "额定运行时间" stays empty.
        const auto it = runtimes.constFind(CellText::toDateTime(row, 0).date());
        if (it != runtimes.constEnd())
            cells[size_t(n + 2)] = CellText::value(*it).toStdString();
        records.push_back(std::move(cells));
    }
    if (records.empty())
        return 0;
    layOut(inMonth.toString(QStringLiteral("yyyy-MM")), n + 3, 1, records);
    setDischargeWidths(gridWidth);
    m_grid.setText(3, 0, QStringLiteral("时间"));
    for (int v = 0; v < n; ++v)
        m_grid.setText(3, 1 + v, variables[v].name);
    m_grid.setText(3, n + 1, QStringLiteral("额定运行时间"));
    m_grid.setText(3, n + 2, QStringLiteral("运行时间"));
    finishFrame(1);
    return int(records.size());
}
