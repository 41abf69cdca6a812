#pragma once
// Page 1 "流量小时报表": minimum, average and maximum of the flow "B01" for each hour record of
// the chosen day. Its columns are fixed: a station without "B01" still gets the values, under
// an empty name. Fills DailyReportGrid2.
// Threading: the thread of the shared connection.
#include "ReportBuilder.h"

class HourlyFlowReport : public ReportBuilder
{
public:
    explicit HourlyFlowReport(Grid &grid);
    // Returns the number of records.
    int ShowHourlyFlowReport(QDate day, int gridWidth);
};
