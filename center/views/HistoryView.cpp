/*
 * Turns the station's stored history records into grid rows. dataType maps the chosen kind to the
 * data type the store is queried with. LoadHistoryData rebuilds the whole grid: it writes the
 * header row, sizes the columns and appends one row for each record the store's cursor yields. Day
 * data gets a last column filled from a per-day runtime lookup, made once before the rows are
 * read.
 */
#include "HistoryView.h"

#include "CellText.h"
#include "ViewStore.h"

#include <cmath>

// Any kind other than Minute and Hour falls through to the day type 2031.
int HistoryView::dataType(Kind kind)
{
    switch (kind) {
    case Kind::Minute:
        return 2051;
    case Kind::Hour:
        return 2061;
    case Kind::Day:
        break;
    }
    return 2031;
}

int HistoryView::LoadHistoryData(QDate start, QDate end, Kind kind, int gridWidth)
{
    const QVector<StationVariable> variables = ViewStore::stationVariables(m_station.name);
    const int n = int(variables.size());
    const bool day = kind == Kind::Day;

    // Two columns a variable; the first variable of the list has none of its own: column 1
    // holds the amount of the variable at data-table position 1. Without variables the time
    // column stays, as in the real-time view.
    const int valueColumns = 2 * n;
    const int columns = std::max(valueColumns, 1) + (day ? 1 : 0);
    m_grid.clear();
    m_grid.setColumnCount(columns);
    m_grid.setRowCount(1);
    m_grid.setHeaderRows(1);
    QStringList header{QStringLiteral("时间")};
    m_grid.setColumnWidth(0, TimeColumnWidth);
    QStringList selected;
    if (n > 0) {
        // The value columns share what the time column leaves: with gridWidth 10000 and four
        // variables, each gets lround(8000 / 4 / 2) = 1000 twips.
        const int width = int(std::lround(double(gridWidth - TimeColumnWidth) / n / 2));
        header << QStringLiteral("排放量");
        m_grid.setColumnWidth(1, width);
        selected << ViewStore::dataColumn(ViewStore::firstPositionVariable(), QStringLiteral("_Cou"));
        for (int j = 1; j < n; ++j) {
            header << variables[j].name << QStringLiteral("因子排放量");
            m_grid.setColumnWidth(2 * j, width);
            m_grid.setColumnWidth(2 * j + 1, width);
            selected << ViewStore::dataColumn(variables[j].id, QStringLiteral("_Avg"))
                     << ViewStore::dataColumn(variables[j].id, QStringLiteral("_Cou"));
        }
    }
    if (day) {
        while (header.size() < columns - 1)
            header << QString();
        header << QStringLiteral("运行时间");
        m_grid.setColumnWidth(columns - 1, RuntimeColumnWidth);
    }
    m_grid.setRowTexts(0, header);

    const TimeRange span = TimeRanges::wholeDays(start, end);
    // Read for the whole span at once, not once per record.
    const QHash<QDate, QVariant> runtimes =
        day ? ViewStore::dayRuntimes(m_station.sid, span) : QHash<QDate, QVariant>();
    // The cursor's columns are the time followed by the selected data columns in order, so cell c
    // of a row reads cursor column c.
    RowCursor row = ViewStore::historyRows(m_station.sid, dataType(kind), span, selected);
    int records = 0;
    while (row.next()) {
        Grid::RowWriter w = m_grid.appendRow();
        CellText::appendDateTime(w.text(), row, 0);
        w.endCell();
        for (int c = 1; c <= int(selected.size()); ++c) {
            CellText::appendValue(w.text(), row, c);
            w.endCell();
        }
        if (day) {
            // For day data without variables, column 1 is the runtime column and this loop writes
            // nothing; with variables the value cells already reach the last column.
            for (int c = int(selected.size()) + 1; c < columns - 1; ++c)
                w.endCell();
            // A day without a stored runtime leaves its last cell empty.
            const auto it = runtimes.constFind(CellText::toDate(row, 0));
            if (it != runtimes.constEnd())
                w.cell(CellText::value(*it).toUtf8());
        }
        ++records;
    }
    return records;
}
