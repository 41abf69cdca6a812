/*
 * Builds the station-comparison series for one variable: it parses the combo text into a variable
 * id and name, picks the column by data kind, and reads each station over whole days. The
 * variable's high and low limits from the current station are given to every series. The current
 * station's series is read first and must succeed; otherwise nothing is kept. Each ticked station
 * is then added in list order, and m_series and m_title hold the result for the caller.
 */
#include "StationComparison.h"

#include "ChartStore.h"
#include "StatusLog.h"
#include "UserMessages.h"
#include "ViewStore.h"

int StationComparison::CompareStations(const QString &comboText, QDate start, QDate end, ChartData::Source source,
                                       const QStringList &tickedStations)
{
    m_series.clear();
    m_title.clear();
    // The text before the first '*' is the id and the rest is the name, e.g. "12*pH" gives id "12"
    // and name "pH"; no star, or a star in front, leaves the id empty.
    const qsizetype star = comboText.indexOf(QLatin1Char('*'));
    const QString id = star < 0 ? QString() : comboText.left(star);
    if (id.isEmpty()) {
        UserMessages::current().information(QStringLiteral("没有选中变量！"));
        return 0;
    }
    const QString name = comboText.mid(star + 1);
    m_title = name;
    const int kind = ChartData::dataType(source);
    // Data kind 0 reads the "_Rtd" column; every other kind reads "_Avg".
    const QString column = ViewStore::dataColumn(id, kind == 0 ? QStringLiteral("_Rtd") : QStringLiteral("_Avg"));
    const TimeRange span = TimeRanges::wholeDays(start, end);
    double high = 0, low = 0;
    // Negative limits are clamped to 0; if the id appears twice, the last match wins.
    for (const ChartStore::QualityVariable &v : ChartStore::qualityVariables(m_station.name)) {
        if (v.id == id) {
            high = std::max(0.0, v.high.toDouble());
            low = std::max(0.0, v.low.toDouble());
        }
    }
    // One station's series; false when it has no record in the span.
    const auto read = [&](const QString &sid, const QString &title) {
        std::vector<ChartSeries> one(1);
        one[0].title = title;
        one[0].high = high;
        one[0].low = low;
        // The title and limits are set before this check, but an empty sid is still rejected, so
        // an unknown station adds nothing.
        if (sid.isEmpty())
            return false;
        RowCursor row = ChartStore::chartRows(sid, kind, span, {column});
        if (ChartData::readRows(row, one, nullptr) == 0)
            return false;
        m_series.push_back(std::move(one[0]));
        return true;
    };
    // When this fails, m_series is still empty and the title keeps the variable's name.
    if (!read(m_station.sid, m_station.name)) {
        UserMessages::current().information(QStringLiteral("没有数据！"));
        return 0;
    }
    for (const QString &other : tickedStations) {
        const QString sid = ChartStore::stationId(other);
        // An unknown name gets this status line and then also the "没有数据" message, because read()
        // rejects the empty sid.
        if (sid.isEmpty())
            ShowStatus(QStringLiteral("没有名为“") + other + QStringLiteral("”的站点"));
        if (!read(sid, other))
            UserMessages::current().information(other + QStringLiteral("没有数据"));
    }
    // The count includes the current station, so a successful call returns at least 1.
    return int(m_series.size());
}
