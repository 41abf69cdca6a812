/*
 * Reads the alarm rows of the set station for the whole days from one date to another, turns each
 * row into nine cell texts, and only then clears and fills the grid: a header row with fixed
 * column widths, one row per alarm and a spare empty row, or a single message cell when no row
 * matched. All rows are gathered before the grid is touched, so the grid is rebuilt in one pass
 * after the cursor is used up.
 */
#include "AlarmList.h"

#include "CellText.h"
#include "ViewStore.h"

namespace
{
// One grid column: its header text and the width it is given.
struct Column {
    const char *header;
    int width;
};
const Column kColumns[] = {{"时间", 1800},     {"参数", 1000},     {"超标值", 1000},
                           {"报警类型", 1000}, {"报警下限", 1000}, {"报警上限", 1000},
                           {"短信报警", 1000}, {"报警号码", 1500}, {"发出时间", 1800}};
constexpr int kColumnCount = int(std::size(kColumns));
} // namespace

int AlarmList::ShowAlarmList(QDate from, QDate to)
{
    std::vector<std::vector<std::string>> alarms;
    RowCursor row = ViewStore::alarmRows(m_station.sid, TimeRanges::wholeDays(from, to));
    while (row.next()) {
        std::vector<std::string> cells(kColumnCount);
        CellText::appendDateTime(cells[0], row, 0);
        CellText::appendValue(cells[1], row, 1);
        CellText::appendValue(cells[2], row, 2);
        // Starts at 1 so a NULL or non-numeric type shows as "超标报警"; only a stored 0 reads as
        // "报警恢复".
        double type = 1;
        cells[3] = CellText::isNumeric(row, 3, &type) && type == 0 ? "报警恢复" : "超标报警";
        CellText::appendValue(cells[4], row, 4);
        CellText::appendValue(cells[5], row, 5);
        // Only a stored 2 shows "OK"; 1, any other number, NULL or text shows "NO".
        double flag = 0;
        cells[6] = CellText::isNumeric(row, 6, &flag) && flag == 2 ? "OK" : "NO";
        CellText::appendValue(cells[7], row, 7);
        // A NULL send time leaves the last cell empty.
        if (!row.isNull(8))
            CellText::appendDateTime(cells[8], row, 8);
        alarms.push_back(std::move(cells));
    }

    m_grid.clear();
    // With no alarms the grid becomes one column with one message cell, and 0 is returned.
    if (alarms.empty()) {
        m_grid.setColumnCount(1);
        m_grid.setRowCount(1);
        m_grid.setHeaderRows(1);
        m_grid.setColumnWidth(0, 3600);
        m_grid.setText(0, 0, QStringLiteral("没有超标报警记录！"));
        return 0;
    }
    // A header row, the alarms and one empty row.
    m_grid.setColumnCount(kColumnCount);
    // Five alarms give seven rows: the header at row 0, the alarms at rows 1 to 5, and the empty
    // row 6.
    m_grid.setRowCount(int(alarms.size()) + 2);
    m_grid.setHeaderRows(1);
    QStringList header;
    for (int c = 0; c < kColumnCount; ++c) {
        header << QString::fromUtf8(kColumns[c].header);
        m_grid.setColumnWidth(c, kColumns[c].width);
    }
    m_grid.setRowTexts(0, header);
    for (size_t i = 0; i < alarms.size(); ++i) {
        // The views point into the strings held by `alarms`, which outlives the setRow call.
        std::vector<QByteArrayView> cells;
        for (const std::string &s : alarms[i])
            cells.emplace_back(s.data(), qsizetype(s.size()));
        m_grid.setRow(int(i) + 1, cells);
    }
    return int(alarms.size());
}
