#pragma once
// The period comparison ("数据比较"): for each water-quality variable of the station, the
// average, maximum, minimum and exceedance rate of two periods side by side and their
// difference. Fills CompareGrid: a title band, a header row, then four rows a variable with
// its name joined down them. Numbers are written in the locale's number format.
// Threading: the thread of the shared connection.
#include "ChartStore.h"
#include "Grid.h"
#include "HistoryView.h"
#include "ViewStation.h"

#include <QDate>
#include <QLocale>

class PeriodComparison
{
public:
    static constexpr int Columns = 5;
    static constexpr int TitleHeight = 600;
    static constexpr int TitlePointSize = 20;

    explicit PeriodComparison(Grid &grid) : m_grid(grid) {}
    void setStation(const ViewStation &station) { m_station = station; }
    const ViewStation &station() const { return m_station; }
    // The number format; the system's unless set.
    void setLocale(const QLocale &locale) { m_locale = locale; }

    // "比较": both periods (whole days) of the data kind optCompareDataType; gridWidth in
    // twips. False when the station has no water-quality variable ("没有设置监测参数！").
    bool ComparePeriods(QDate start1, QDate end1, QDate start2, QDate end2, HistoryView::Kind kind, int gridWidth);

    // Fills `column` from `firstRow` with the figures of each variable over the whole days of
    // the span. Stops at the first failing step with its text in the status pane (the cells
    // filled so far stay) and returns false.
    bool FillPeriodStatistics(const QVector<ChartStore::QualityVariable> &variables, int firstRow, int column,
                              QDate start, QDate end);

private:
    QString format(double value, int decimals) const;
    void fillDifferences();

    Grid &m_grid;
    ViewStation m_station;
    QLocale m_locale;
    HistoryView::Kind m_kind = HistoryView::Kind::Minute;
};
