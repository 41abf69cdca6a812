#pragma once
// Page 4 "排污量月报表": the monthly sums of the amounts of every variable but "001", "002"
// and "003" over the day records of the chosen year, with each month's total running time.
// Fills YearlyReportGrid.
// Threading: the thread of the shared connection.
#include "ReportBuilder.h"

class MonthlyDischargeReport : public ReportBuilder
{
public:
    explicit MonthlyDischargeReport(Grid &grid);
    // Returns the number of months; -1 when the station has no variable of the report.
    int ShowMonthlyDischargeReport(QDate inYear, int gridWidth);
};
