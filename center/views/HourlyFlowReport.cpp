/*
 * Builds the hourly flow report on ReportBuilder's shared hourly report, always reading the id
 * "B01".
 */
#include "HourlyFlowReport.h"

#include "ReportStore.h"

HourlyFlowReport::HourlyFlowReport(Grid &grid)
    : ReportBuilder(grid, QStringLiteral("污水流量小时数据报表"), ConcentrationUnits)
{
}

int HourlyFlowReport::ShowHourlyFlowReport(QDate day, int gridWidth)
{
    // The variable set only names the header.
    const QVector<StationVariable> flow = ReportStore::variables(m_station.name, ReportStore::VariableSet::FlowOnly);
    // The result of start is not checked, so the report is built even without a flow variable.
    start(true);
    return hourlyReport(day, gridWidth, {flow.isEmpty() ? QString() : flow.first().name}, {QStringLiteral("B01")},
                        false);
}
