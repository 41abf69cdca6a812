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
    m_grid.setText(0, 0, QStringLiteral("时间"));
    QStringList columns;
    for (int j = 0; j < n; ++j) {
        m_grid.setText(0, 1 + 2 * j, variables[j].name);
        m_grid.setText(0, 2 + 2 * j, QStringLiteral("标志位"));
        columns << ViewStore::dataColumn(variables[j].id, QStringLiteral("_Rtd"))
                << ViewStore::dataColumn(variables[j].id, QStringLiteral("_Flag"));
    }
    const int width = n > 0 ? int(std::lround(double(gridWidth - TimeColumnWidth) / (2 * n))) : 0;
    for (int c = 1; c <= 2 * n; ++c)
        m_grid.setColumnWidth(c, width);
    m_grid.setColumnWidth(0, TimeColumnWidth);

    ViewStore::Page page = ViewStore::Page::Newest;
    QDateTime anchor;
    if (direction == Direction::Next) {
        page = ViewStore::Page::Older;
        anchor = m_oldest.isValid() ? m_oldest : kEarliest;
    } else if (direction == Direction::Pre) {
        page = ViewStore::Page::Newer;
        anchor = m_newest.isValid() ? m_newest : kEarliest;
    }

    struct Record {
        QDateTime time;
        std::vector<std::string> cells;
    };
    std::vector<Record> records;
    RowCursor row = ViewStore::realTimeRows(m_station.sid, page, anchor, columns, PageRows);
    while (row.next()) {
        Record r;
        r.time = CellText::toDateTime(row, 0);
        r.cells.resize(size_t(1 + 2 * n));
        CellText::appendDateTime(r.cells[0], row, 0);
        for (int c = 1; c <= 2 * n; ++c)
            CellText::appendValue(r.cells[size_t(c)], row, c);
        records.push_back(std::move(r));
    }
    if (records.empty()) {
        ShowStatus(m_station.name + QStringLiteral("没有收到实时数据！"));
        return false;
    }
    if (page == ViewStore::Page::Newer)
        std::reverse(records.begin(), records.end());
    for (size_t i = 0; i < records.size(); ++i) {
        std::vector<QByteArrayView> cells;
        for (const std::string &s : records[i].cells)
            cells.emplace_back(s.data(), qsizetype(s.size()));
        m_grid.setRow(int(i) + 1, cells);
    }
    m_newest = records.front().time;
    m_oldest = records.back().time;
    return true;
}
