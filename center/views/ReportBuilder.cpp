#include "ReportBuilder.h"

#include "CellText.h"
#include "Clock.h"
#include "ReportStore.h"
#include "UserMessages.h"

#include <cmath>

const QString ReportBuilder::ConcentrationUnits =
    QStringLiteral("单位:排放口流速-立方米/秒;污染物-毫克/升;另强度因子为其标准单位");
const QString ReportBuilder::DischargeUnits = QStringLiteral("单位:污染物排放量-Kg;排放口排放量-吨");

bool ReportBuilder::start(bool haveVariables)
{
    m_grid.clear();
    if (!haveVariables) {
        UserMessages::current().information(QStringLiteral("没有监测变量！"));
        return false;
    }
    return true;
}

void ReportBuilder::layOut(const QString &dateText, int columns, int headerRows, const Records &records)
{
    const int first = 3 + headerRows;
    m_grid.clear();
    m_grid.setColumnCount(columns);
    m_grid.setRowCount(first + int(records.size()));
    m_grid.setHeaderRows(first);
    m_grid.fillRow(0, m_station.name + QLatin1Char(' ') + dateText + m_title);
    m_grid.fillRow(1, QStringLiteral("制表日期:") + CellText::date(Clock::now().date()));
    m_grid.fillRow(2, m_units);
    for (size_t i = 0; i < records.size(); ++i) {
        std::vector<QByteArrayView> cells;
        for (const std::string &s : records[i])
            cells.emplace_back(s.data(), qsizetype(s.size()));
        m_grid.setRow(first + int(i), cells);
    }
}

void ReportBuilder::finishFrame(int headerRows)
{
    const int last = 2 + headerRows;
    Grid::RowStyle title;
    title.height = 600;
    title.bold = true;
    title.pointSize = 15;
    title.align = Grid::Align::Center;
    m_grid.setRowStyle(0, title);
    Grid::RowStyle right;
    right.align = Grid::Align::Right;
    m_grid.setRowStyle(1, right);
    m_grid.setRowStyle(2, right);
    Grid::RowStyle header;
    header.align = Grid::Align::Center;
    header.top = true;
    for (int r = 3; r <= last; ++r)
        m_grid.setRowStyle(r, header);
    m_grid.setColumnAlign(0, Grid::Align::Center);
    // Equal texts join in the frame and header rows only; data rows never merge.
    m_grid.mergeEqualCells(0, last);
}

void ReportBuilder::setConcentrationWidths(int gridWidth)
{
    const int columns = m_grid.columnCount();
    m_grid.setColumnWidth(0, int(std::lround(0.2 * gridWidth)));
    m_grid.setColumnWidth(1, int(std::lround(0.1 * gridWidth)));
    const int rest = columns > 1 ? int(std::lround(0.8 * gridWidth / (columns - 1) * 0.998)) : 0;
    for (int c = 2; c < columns; ++c)
        m_grid.setColumnWidth(c, rest);
}

void ReportBuilder::setDischargeWidths(int gridWidth)
{
    const int columns = m_grid.columnCount();
    m_grid.setColumnWidth(0, int(std::lround(0.15 * gridWidth)));
    const int rest = columns > 1 ? int(std::lround(0.8 * gridWidth / (columns - 1))) : 0;
    for (int c = 1; c < columns; ++c)
        m_grid.setColumnWidth(c, rest);
}

int ReportBuilder::hourlyReport(QDate day, int gridWidth, const QStringList &names, const QStringList &ids,
                                bool numericOnly)
{
    static const QString kSuffixes[] = {QStringLiteral("_Min"), QStringLiteral("_Avg"), QStringLiteral("_Max")};
    QStringList columns;
    for (const QString &id : ids)
        for (const QString &suffix : kSuffixes)
            columns << ViewStore::dataColumn(id, suffix);
    Records records;
    RowCursor row = ReportStore::periodRows(m_station.sid, 2061, TimeRanges::wholeDays(day, day), columns);
    while (row.next()) {
        std::vector<std::string> cells(size_t(1 + columns.size()));
        CellText::appendDateTime(cells[0], row, 0);
        for (int c = 1; c <= int(columns.size()); ++c) {
            if (numericOnly)
                CellText::appendNumeric(cells[size_t(c)], row, c);
            else
                CellText::appendValue(cells[size_t(c)], row, c);
        }
        records.push_back(std::move(cells));
    }
    if (records.empty())
        return 0;
    layOut(CellText::date(day), 1 + int(columns.size()), 2, records);
    setConcentrationWidths(gridWidth);
    m_grid.setText(3, 0, QStringLiteral("时间"));
    m_grid.setText(4, 0, QStringLiteral("时间"));
    static const QString kLabels[] = {QStringLiteral("最小值"), QStringLiteral("平均值"), QStringLiteral("最大值")};
    for (int v = 0; v < int(names.size()); ++v) {
        for (int k = 0; k < 3; ++k) {
            m_grid.setText(3, 1 + 3 * v + k, names[v]);
            m_grid.setText(4, 1 + 3 * v + k, kLabels[k]);
        }
    }
    finishFrame(2);
    return int(records.size());
}
