/*
 * Pages a station's real-time records into the grid, PageRows at a time: a time column, then a
 * value and a flag column for each variable. setStation clears the paging times. Each
 * ShowRealTimeData call reads a page next to the newest or oldest time shown last, and on success
 * it stores the new ends, so successive calls page on from one another.
 */
#include "RealTimeView.h"

#include "CellText.h"
#include "StatusLog.h"
#include "ViewStore.h"

#include <algorithm>
#include <cmath>

namespace
{
// An empty paging time reads as the earliest time there is: nothing lies before it and every
// record after it.
const QDateTime kEarliest(QDate(1900, 1, 1), QTime(0, 0));
} // namespace

void RealTimeView::setStation(const ViewStation &station)
{
    m_station = station;
    m_newest = QDateTime();
    m_oldest = QDateTime();
}

bool RealTimeView::ShowRealTimeData(Direction direction, int gridWidth)
{
    const QVector<StationVariable> variables = ViewStore::stationVariables(m_station.name);
    const int n = int(variables.size());

    m_grid.clear();
    m_grid.setColumnCount(1 + 2 * n);
    m_grid.setRowCount(1 + PageRows);
    m_grid.setHeaderRows(1);
    QStringList header{QStringLiteral("时间")};
    QStringList columns;
    for (int j = 0; j < n; ++j) {
        header << variables[j].name << QStringLiteral("标志位");
        columns << ViewStore::dataColumn(variables[j].id, QStringLiteral("_Rtd"))
                << ViewStore::dataColumn(variables[j].id, QStringLiteral("_Flag"));
    }
    // The time column's width comes off first and the rest is shared; e.g. 10000 twips with 2
    // variables gives (10000 - 2000) / 4 = 2000 a column. With no variables only the time column
    // is sized.
    const int width = n > 0 ? int(std::lround(double(gridWidth - TimeColumnWidth) / (2 * n))) : 0;
    for (int c = 1; c <= 2 * n; ++c)
        m_grid.setColumnWidth(c, width);
    m_grid.setColumnWidth(0, TimeColumnWidth);
    m_grid.setRowTexts(0, header);

    ViewStore::Page page = ViewStore::Page::Newest;
    QDateTime anchor;
    // Next reads records older than the oldest shown, Pre records newer than the newest shown;
    // None reads the newest page with no anchor.
    if (direction == Direction::Next) {
        page = ViewStore::Page::Older;
        anchor = m_oldest.isValid() ? m_oldest : kEarliest;
    } else if (direction == Direction::Pre) {
        page = ViewStore::Page::Newer;
        anchor = m_newest.isValid() ? m_newest : kEarliest;
    }

    std::vector<std::vector<std::string>> records;
    RowCursor row = ViewStore::realTimeRows(m_station.sid, page, anchor, columns, PageRows);
    while (row.next()) {
        std::vector<std::string> cells(size_t(1 + 2 * n));
        CellText::appendDateTime(cells[0], row, 0);
        for (int c = 1; c <= 2 * n; ++c)
            CellText::appendValue(cells[size_t(c)], row, c);
        records.push_back(std::move(cells));
    }
    // The rows and paging times are untouched on an empty page, so paging can be tried again from
    // the same ends.
    if (records.empty()) {
        ShowStatus(m_station.name + QStringLiteral("没有收到实时数据！"));
        return false;
    }
    // The first record is later taken as the newest and the last as the oldest, so a Newer page is
    // turned round into that order.
    if (page == ViewStore::Page::Newer)
        std::reverse(records.begin(), records.end());
    for (size_t i = 0; i < records.size(); ++i) {
        std::vector<QByteArrayView> cells;
        for (const std::string &s : records[i])
            cells.emplace_back(s.data(), qsizetype(s.size()));
        m_grid.setRow(int(i) + 1, cells);
    }
    // The paging times as the time cells show them.
    m_newest = CellText::parseDateTime(records.front()[0]);
    m_oldest = CellText::parseDateTime(records.back()[0]);
    return true;
}
