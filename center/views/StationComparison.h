#pragma once
// The station comparison ("站点比较") without its widgets: one variable over whole days for
// the current station and for each ticked other station, one series a station, the current
// station always the first. A station without data says so in its own message and the others
// are still drawn; a NULL value adds no point and breaks the line there.
// Threading: the thread of the shared connection.
#include "ChartData.h"

class StationComparison
{
public:
    void setStation(const ViewStation &station) { m_station = station; }
    const ViewStation &station() const { return m_station; }

    // comboText: the item of ComboVariableList4, id + "*" + name. Messages: "没有选中变量！"
    // without a variable, "没有数据！" when the current station has no record (nothing is
    // drawn), the station's name + "没有数据" for a ticked station without one. Returns the
    // number of series.
    int CompareStations(const QString &comboText, QDate start, QDate end, ChartData::Source source,
                        const QStringList &tickedStations);

    const std::vector<ChartSeries> &series() const { return m_series; }
    std::vector<ChartSeries> takeSeries() { return std::move(m_series); }
    QString title() const { return m_title; }

private:
    ViewStation m_station;
    std::vector<ChartSeries> m_series;
    QString m_title;
};
