/*
 * Builds the yearly table of monthly sums. Each row the ReportStore::monthlySums callback receives
 * becomes a grid row: the month label, each variable's sum, an empty "额定运行时间" cell and the runtime
 * looked up by that label. The title and header go in through finish after the rows are appended.
 */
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
    const QStringList columns = dataColumns(variables, QStringLiteral("_Cou"));
    const int n = int(columns.size());
    const QHash<QString, QVariant> runtimes = ReportStore::monthRuntimes(m_station.sid, inYear.year());
    // Columns are the label, n sums and the two runtime columns: n + 3.
    prepare(n + 3, 1);
    ReportStore::monthlySums(m_station.sid, inYear.year(), columns, [&](const RowCursor &row) {
        Grid::RowWriter w = m_grid.appendRow();
        CellText::appendValue(w.text(), row, 0);
        // The label is read back from the cell as written; a runtime shows only when it equals a
        // key of monthRuntimes exactly.
        const QString label = QString::fromStdString(w.text());
        w.endCell();
        for (int c = 1; c <= n; ++c) {
            CellText::appendNumeric(w.text(), row, c);
            w.endCell();
        }
        w.endCell(); // "额定运行时间" stays empty
        const auto it = runtimes.constFind(label);
        if (it != runtimes.constEnd())
            w.cell(CellText::value(*it).toUtf8());
    });
    QStringList header{QStringLiteral("时间")};
    for (const StationVariable &v : variables)
        header << v.name;
    header << QStringLiteral("额定运行时间") << QStringLiteral("运行时间");
    const int records = finish(QString::number(inYear.year()), {header});
    // Column widths are set only when some month was found.
    if (records > 0)
        setDischargeWidths(gridWidth);
    return records;
}
