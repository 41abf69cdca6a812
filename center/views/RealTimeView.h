#pragma once
// The real-time view ("实时数据"): the station's latest 15 real-time records, paged backwards
// and forwards 15 at a time. Fills the grid Grid1 of the window.
// Threading: the thread of the shared connection.
#include "Grid.h"
#include "ViewStation.h"

#include <QDateTime>

class RealTimeView
{
public:
    enum class Direction { None, Next, Pre }; // Next: older records, Pre: newer ones
    static constexpr int PageRows = 15;
    static constexpr int TimeColumnWidth = 2000;

    explicit RealTimeView(Grid &grid) : m_grid(grid) {}

    // Another station: the paging times are cleared.
    void setStation(const ViewStation &station);
    const ViewStation &station() const { return m_station; }

    // Fills the grid with a page; gridWidth in twips. Returns false when no record came back
    // (the status pane says so, the header stays, the paging times keep their values).
    bool ShowRealTimeData(Direction direction, int gridWidth);

    QDateTime newestShown() const { return m_newest; }
    QDateTime oldestShown() const { return m_oldest; }

private:
    Grid &m_grid;
    ViewStation m_station;
    QDateTime m_newest, m_oldest;
};
