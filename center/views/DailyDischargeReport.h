#pragma once
// Page 2 "排放量日报表": the amount of every variable but "001", "002" and "003" for each day
// record of the chosen month, with the day's running time. Fills MonthlyReportGrid.
// Threading: the thread of the shared connection.
#include "ReportBuilder.h"

class DailyDischargeReport : public ReportBuilder
{
public:
    explicit DailyDischargeReport(Grid &grid);
    // Returns the number of records; -1 when the station has no variable of the report.
    int ShowDailyDischargeReport(QDate inMonth, int gridWidth);
};
