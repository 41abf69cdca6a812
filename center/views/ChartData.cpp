/*
 * Reads a station's stored rows into chart series and a text table for the data chart.
 * ShowChartData matches the ticked names to variable ids, picks one stored column per id by source
 * and value, and sets up the table header and each series' title and limits. readRows then walks
 * the row cursor once. It writes each row into the table and adds a point or a gap to each series.
 * TimeReader turns the first column into milliseconds.
 */
#include "ChartData.h"

#include "CellText.h"
#include "ChartStore.h"
#include "StatusLog.h"
#include "UserMessages.h"
#include "ViewStore.h"

#include <QDateTime>

#include <cmath>

namespace
{
// Stored times to milliseconds since the epoch. The local time of each hour is worked out
// once: a year of minute data has 8,760 hours and half a million rows.
class TimeReader
{
public:
    // Only 19-character text shaped like "yyyy-MM-dd HH:mm:ss" takes the fast path. When the
    // 13-character hour prefix changes, the whole time is parsed once; otherwise minutes and
    // seconds come from the digits. Example: "…:07:30" gives m_hourMs + (7*60+30)*1000 = m_hourMs
    // + 450000.
    double read(const RowCursor &row)
    {
        const QByteArrayView t = row.kind(0) == RowCursor::Kind::Text ? row.text(0) : QByteArrayView();
        if (t.size() == 19 && t[4] == '-' && t[7] == '-' && t[10] == ' ' && t[13] == ':' && t[16] == ':') {
            const QByteArrayView hour = t.first(13);
            if (hour != QByteArrayView(m_hour)) {
                const QDateTime start = CellText::parseDateTime(std::string_view(t.data(), 19));
                // The cache is left unchanged here, so the next row with this prefix is parsed
                // again.
                if (!start.isValid())
                    return slow(row);
                // Rounded down to the hour so that the text's own minutes and seconds can be added
                // to it.
                const QDateTime top(start.date(), QTime(start.time().hour(), 0));
                m_hour = hour.toByteArray();
                m_hourMs = double(top.toMSecsSinceEpoch());
            }
            const int minutes = (t[14] - '0') * 10 + (t[15] - '0');
            const int seconds = (t[17] - '0') * 10 + (t[18] - '0');
            return m_hourMs + (minutes * 60 + seconds) * 1000.0;
        }
        return slow(row);
    }

private:
    double slow(const RowCursor &row)
    {
        const QDateTime time = CellText::toDateTime(row, 0);
        // NaN marks a row with no usable time; readRows keeps it in the table but adds no points
        // for it.
        return time.isValid() ? double(time.toMSecsSinceEpoch()) : std::nan("");
    }
    QByteArray m_hour;
    double m_hourMs = 0;
};

// Real and integer cells are read directly unless the cursor reports numbers as text. In that
// case, as with text cells, CellText::isNumeric decides.
bool numeric(const RowCursor &row, int column, double *value)
{
    switch (row.kind(column)) {
    case RowCursor::Kind::Null:
        return false;
    case RowCursor::Kind::Real:
    case RowCursor::Kind::Integer:
        if (!row.numbersAsText()) {
            *value = row.real(column);
            return true;
        }
        break;
    case RowCursor::Kind::Text:
        break;
    }
    return CellText::isNumeric(row, column, value);
}
} // namespace

// The code passed to ChartStore::chartRows; Day falls through to the same code as any unlisted
// source.
int ChartData::dataType(Source source)
{
    switch (source) {
    case Source::RealTime:
        return 0;
    case Source::Minute:
        return 2051;
    case Source::Hour:
        return 2061;
    case Source::Day:
        break;
    }
    return 2031;
}

// Column 0 holds the time and column j+1 feeds series j. The count includes rows whose time could
// not be read.
int ChartData::readRows(RowCursor &row, std::vector<ChartSeries> &series, Grid *table)
{
    TimeReader times;
    const int n = int(series.size());
    int records = 0;
    double value = 0;
    while (row.next()) {
        const double x = times.read(row);
        if (table) {
            Grid::RowWriter w = table->appendRow();
            CellText::appendDateTime(w.text(), row, 0);
            w.endCell();
            for (int j = 0; j < n; ++j) {
                CellText::appendValue(w.text(), row, j + 1);
                w.endCell();
            }
        }
        ++records;
        if (std::isnan(x))
            continue;
        for (int j = 0; j < n; ++j) {
            if (numeric(row, j + 1, &value))
                series[size_t(j)].add(x, value);
            else // NULL, or text that is no number: no point, and the line breaks
                series[size_t(j)].addGap(x);
        }
    }
    return records;
}

int ChartData::ShowChartData(const QStringList &tickedNames, QDate start, QDate end, Source source, Value value)
{
    // Cleared first, so an early return never leaves the series of a previous call.
    m_series.clear();
    // The ids of the ticked names, matched exactly.
    const QVector<ChartStore::QualityVariable> known = ChartStore::qualityVariables(m_station.name);
    QStringList names, ids;
    for (const QString &name : tickedNames) {
        const QString id = ChartStore::variableId(name);
        if (id.isEmpty()) {
            ShowStatus(QStringLiteral("没有名为“") + name + QStringLiteral("”的监测参数，此项不绘图"));
            continue;
        }
        names << name;
        ids << id;
    }
    // Names is empty when no ticked name has an id; each of those was already reported in the
    // status.
    if (tickedNames.isEmpty() || names.isEmpty()) {
        UserMessages::current().information(QStringLiteral("没有选中变量！"));
        return 0;
    }
    const int kind = dataType(source);
    // Real-time data always uses _Rtd. The other sources use _Avg for concentrations and _Cou
    // otherwise.
    const QString suffix = kind == 0                       ? QStringLiteral("_Rtd")
                           : value == Value::Concentration ? QStringLiteral("_Avg")
                                                           : QStringLiteral("_Cou");
    QStringList columns;
    for (const QString &id : ids)
        columns << ViewStore::dataColumn(id, suffix);

    m_table.clear();
    m_table.setColumnCount(1 + int(names.size()));
    m_table.setRowCount(1);
    m_table.setHeaderRows(1);
    m_table.setRowTexts(0, QStringList{QStringLiteral("时间")} + names);
    m_table.setColumnWidth(0, TimeColumnWidth);
    for (int c = 1; c <= int(names.size()); ++c)
        m_table.setColumnWidth(c, ValueColumnWidth);

    std::vector<ChartSeries> series(size_t(names.size()));
    for (int j = 0; j < int(names.size()); ++j) {
        series[size_t(j)].title = names[j];
        // Limit lines of concentrations only: an amount is no concentration.
        if (kind == 0 || value == Value::Concentration) {
            for (const ChartStore::QualityVariable &v : known) {
                if (v.id != ids[j])
                    continue;
                // Negative limits become 0. If several entries share the id, the last one wins.
                series[size_t(j)].high = std::max(0.0, v.high.toDouble());
                series[size_t(j)].low = std::max(0.0, v.low.toDouble());
            }
        }
    }
    RowCursor row = ChartStore::chartRows(m_station.sid, kind, TimeRanges::wholeDays(start, end), columns);
    const int records = readRows(row, series, &m_table);
    // With no rows, m_series stays empty and the table keeps only its header.
    if (records == 0) {
        UserMessages::current().information(QStringLiteral("没有数据！"));
        return 0;
    }
    m_series = std::move(series);
    return records;
}
