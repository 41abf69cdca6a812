#pragma once
// What the five statistical reports share: their frame (title row, "制表日期:" row, unit row),
// header rows, merges and the station they are built for. Each report is a subclass with its
// own operation.
// Threading: the thread of the shared connection.
#include "Grid.h"
#include "ViewStation.h"
#include "ViewStore.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVector>

#include <vector>

class ReportBuilder
{
public:
    static const QString ConcentrationUnits; // pages 0, 1 and 3
    static const QString DischargeUnits;     // pages 2 and 4

    virtual ~ReportBuilder() = default;
    void setStation(const ViewStation &station) { m_station = station; }
    const ViewStation &station() const { return m_station; }
    // The report's title text ("排放浓度小时报表"...).
    QString title() const { return m_title; }

protected:
    ReportBuilder(Grid &grid, QString title, QString units) : m_grid(grid), m_title(title), m_units(units) {}

    // Clears the grid; when the variable set is empty also says "没有监测变量！" and returns false.
    bool start(bool haveVariables);
    // The data column of each variable for one statistic ("_Cou", "_Avg"), in their order.
    static QStringList dataColumns(const QVector<StationVariable> &variables, const QString &suffix);
    // Sizes the grid for the three frame rows and `headerRows` header rows; the records are
    // appended after them as they are read.
    void prepare(int columns, int headerRows);
    // Writes the frame (the title with the picked date as text, the day the report is made,
    // the unit line) and the header rows, merges and styles them. Returns the number of
    // records; without any the grid is left cleared.
    int finish(const QString &dateText, const std::vector<QStringList> &headers);
    // Column widths of the hourly and concentration reports: 0.2 and 0.1 of the grid width,
    // then the rest shared; of the discharge reports: 0.15, then the rest shared. Twips.
    void setConcentrationWidths(int gridWidth);
    void setDischargeWidths(int gridWidth);
    // The hourly reports: minimum, average and maximum of each variable for each hour record
    // of the day. `names` head the groups of three columns; `ids` name their data columns.
    // Without `numericOnly` values that are not numbers show as stored.
    int hourlyReport(QDate day, int gridWidth, const QStringList &names, const QStringList &ids, bool numericOnly);

    Grid &m_grid;
    ViewStation m_station;

private:
    QString m_title;
    QString m_units;
};
