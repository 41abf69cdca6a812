#pragma once
// The history view ("历史数据"): the station's minute, hour or day records between two dates,
// newest first, with the running time of each day for day data. Fills HistoryDataGrid.
// Threading: the thread of the shared connection.
#include "Grid.h"
#include "ViewStation.h"

#include <QDate>

class HistoryView
{
public:
    // The option buttons optDataType: "分钟数据", "小时数据", "日数据".
    enum class Kind { Minute, Hour, Day };
    static int dataType(Kind kind);
    static constexpr int TimeColumnWidth = 2000;
    static constexpr int RuntimeColumnWidth = 1000;

    explicit HistoryView(Grid &grid) : m_grid(grid) {}
    void setStation(const ViewStation &station) { m_station = station; }
    const ViewStation &station() const { return m_station; }

    // Fills the grid with the records of the whole days from `start` to `end`; gridWidth in
    // twips. Returns the number of records.
    int LoadHistoryData(QDate start, QDate end, Kind kind, int gridWidth);

private:
    Grid &m_grid;
    ViewStation m_station;
};
