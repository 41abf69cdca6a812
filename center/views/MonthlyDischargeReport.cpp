#include "MonthlyDischargeReport.h"

#include "CellText.h"
#include "ReportStore.h"

MonthlyDischargeReport::MonthlyDischargeReport(Grid &grid)
    : ReportBuilder(grid, QStringLiteral("排污量月报表"), DischargeUnits)
{
}

int MonthlyDischargeReport::ShowMonthlyDischargeReport(QDate inYear, int gridWidth)
{
    const QVector<StationVariable> variables =
        ReportStore::variables(m_station.name, ReportStore::VariableSet::Discharge);
    if (!start(!variables.isEmpty()))
        return -1;
    QStringList columns;
    for (const StationVariable &v : variables)
        columns << ViewStore::dataColumn(v.id, QStringLiteral("_Cou"));
    const int n = int(columns.size());
    const QHash<QString, QVariant> runtimes = ReportStore::monthRuntimes(m_station.sid, inYear.year());
    Records records;
    ReportStore::monthlySums(m_station.sid, inYear.year(), columns, [&](const RowCursor &row) {
        std::vector<std::string> cells(size_t(n + 3));
        CellText::appendValue(cells[0], row, 0);
        for (int c = 1; c <= n; ++c)
            CellText::appendNumeric(cells[size_t(c)], row, c);
        // "额定运行时间" stays empty.
        const auto it = runtimes.constFind(QString::fromStdString(cells[0]));
        if (it != runtimes.constEnd())
            cells[size_t(n + 2)] = CellText::value(*it).toStdString();
        records.push_back(std::move(cells));
    });
    if (records.empty())
        return 0;
    layOut(QString::number(inYear.year()), n + 3, 1, records);
    setDischargeWidths(gridWidth);
    m_grid.setText(3, 0, QStringLiteral("时间"));
    for (int v = 0; v < n; ++v)
        m_grid.setText(3, 1 + v, variables[v].name);
    m_grid.setText(3, n + 2 - 1, QStringLiteral("额定运行时间"));
    m_grid.setText(3, n + 2, QStringLiteral("运行时间"));
    finishFrame(1);
    return int(records.size());
}
