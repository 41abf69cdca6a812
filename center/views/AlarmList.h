#pragma once
// The alarm list ("报警信息"): the station's over-limit alarms between two dates, newest
// first, with their SMS state. Fills SiteLogGrid.
// Threading: the thread of the shared connection.
#include "Grid.h"
#include "ViewStation.h"

#include <QDate>

class AlarmList
{
public:
    explicit AlarmList(Grid &grid) : m_grid(grid) {}
    void setStation(const ViewStation &station) { m_station = station; }
    const ViewStation &station() const { return m_station; }

    // Fills the grid with the alarms of the whole days from `from` to `to`. Returns their number.
    int ShowAlarmList(QDate from, QDate to);

private:
    Grid &m_grid;
    ViewStation m_station;
};
