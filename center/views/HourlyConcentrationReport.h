#pragma once
// Page 0 "浓度小时报表": minimum, average and maximum of every variable but the flow, for each
// hour record of the chosen day. Fills DailyReportGrid.
// Threading: the thread of the shared connection.
#include "ReportBuilder.h"

class HourlyConcentrationReport : public ReportBuilder
{
public:
    explicit HourlyConcentrationReport(Grid &grid);
    // Returns the number of records; -1 when the station has no variable of the report.
    int ShowHourlyConcentrationReport(QDate day, int gridWidth);
};
