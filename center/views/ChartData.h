#pragma once
// The data chart ("数据曲线") without its widgets: the ticked variables of the station over
// whole days from the real-time table or the minute, hour or day records, as concentration or
// amount. Gives one series a variable (a NULL value adds no point and breaks the line there)
// and fills ChartGrid with the same rows as a table.
// Threading: the thread of the shared connection.
#include "ChartSeries.h"
#include "Grid.h"
#include "RowCursor.h"
#include "ViewStation.h"

#include <QDate>
#include <QStringList>

#include <vector>

class ChartData
{
public:
    // optDataSource / optDataSource3: "实时数据", "分钟数据", "小时数据", "日数据".
    enum class Source { RealTime, Minute, Hour, Day };
    // optDataSource2: "浓度", "排放量".
    enum class Value { Concentration, Amount };
    // 0 for the real-time table, else the data type of historydatanew.
    static int dataType(Source source);
    static constexpr int TimeColumnWidth = 2000;
    static constexpr int ValueColumnWidth = 1000;

    explicit ChartData(Grid &table) : m_table(table) {}
    void setStation(const ViewStation &station) { m_station = station; }
    const ViewStation &station() const { return m_station; }

    // Reads the ticked variables (by name, in order) and fills the series and the table.
    // Messages: "没有选中变量！" when none is ticked, "没有数据！" when the span holds no
    // record; a name no variable has is skipped with a status line. Returns the records read.
    int ShowChartData(const QStringList &tickedNames, QDate start, QDate end, Source source, Value value);

    const std::vector<ChartSeries> &series() const { return m_series; }
    std::vector<ChartSeries> takeSeries() { return std::move(m_series); }
    // The chart's title: station name + "数据图表".
    QString title() const { return m_station.name + QStringLiteral("数据图表"); }

    // Reads the rows of a cursor (datatime, then one value column a series) into the series,
    // and into the table when one is given (time as stored, values as the views write them).
    // Returns the rows read.
    static int readRows(RowCursor &row, std::vector<ChartSeries> &series, Grid *table);

private:
    Grid &m_table;
    ViewStation m_station;
    std::vector<ChartSeries> m_series;
};
