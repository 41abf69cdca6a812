#pragma once
// Page 3 "排污浓度日报表": the average of every variable for each day record of the chosen
// month. Fills MonthlyReportGrid2.
// Threading: the thread of the shared connection.
#include "ReportBuilder.h"

class DailyConcentrationReport : public ReportBuilder
{
public:
    explicit DailyConcentrationReport(Grid &grid);
    // Returns the number of records; -1 when the station has no variable.
    int ShowDailyConcentrationReport(QDate inMonth, int gridWidth);
};
