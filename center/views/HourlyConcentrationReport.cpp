/*
 * Builds the hourly concentration report from every station variable except the flow, passing
 * their names and ids to ReportBuilder's shared hourly report.
 */
#include "HourlyConcentrationReport.h"

#include "ReportStore.h"

HourlyConcentrationReport::HourlyConcentrationReport(Grid &grid)
    : ReportBuilder(grid, QStringLiteral("排放浓度小时报表"), ConcentrationUnits)
{
}

int HourlyConcentrationReport::ShowHourlyConcentrationReport(QDate day, int gridWidth)
{
    const QVector<StationVariable> variables =
        ReportStore::variables(m_station.name, ReportStore::VariableSet::AllButFlow);
    // When start returns false, the report ends with -1 before any row is read.
    if (!start(!variables.isEmpty()))
        return -1;
    QStringList names, ids;
    for (const StationVariable &v : variables) {
        names << v.name;
        ids << v.id;
    }
    return hourlyReport(day, gridWidth, names, ids, true);
}
