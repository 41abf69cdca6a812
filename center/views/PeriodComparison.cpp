/*
 * Builds a table comparing two date spans for the same station. For each quality variable, four
 * rows give the average, maximum, minimum and exceedance rate per span, and a last column holds
 * the change from the first span to the second. ComparePeriods lays out the title, header and
 * label cells, and FillPeriodStatistics writes one span's column from ChartStore figures.
 * fillDifferences then parses both columns back with the same locale to compute the change. m_kind
 * is set first because the statistics read it.
 */
#include "PeriodComparison.h"

#include "CellText.h"
#include "StatusLog.h"
#include "UserMessages.h"

#include <cmath>

namespace
{
// The order matches the rows written for each variable: average, maximum, minimum, then
// exceedance.
const char *const kStatistics[] = {"平均值", "最大值", "最小值", "超标率(%)"};
// Shares of the grid width: with 10000 twips the columns get 1000, 1000, 3000, 3000 and 1600.
constexpr double kWidthShares[PeriodComparison::Columns] = {0.1, 0.1, 0.3, 0.3, 0.16};

// A limit as stored: NULL and 0 or less are no limit; text that is no number is an error.
bool readLimit(const QVariant &stored, double *limit)
{
    *limit = 0;
    if (stored.isNull())
        return true;
    bool ok = false;
    // A stored -5 parses and becomes 0, meaning no limit; "abc" fails to parse and returns false
    // with the limit left at 0.
    const double v = stored.toDouble(&ok);
    if (!ok)
        return false;
    *limit = v > 0 ? v : 0;
    return true;
}
} // namespace

QString PeriodComparison::format(double value, int decimals) const
{
    // Decimals outside 0 to 15 are clamped, so a negative setting formats as an integer.
    return m_locale.toString(value, 'f', std::clamp(decimals, 0, 15));
}

bool PeriodComparison::ComparePeriods(QDate start1, QDate end1, QDate start2, QDate end2, HistoryView::Kind kind,
                                      int gridWidth)
{
    m_kind = kind;
    const QVector<ChartStore::QualityVariable> variables = ChartStore::qualityVariables(m_station.name);
    const int n = int(variables.size());
    if (n == 0) {
        UserMessages::current().information(QStringLiteral("没有设置监测参数！"));
        return false;
    }
    m_grid.clear();
    m_grid.setColumnCount(Columns);
    // Two rows hold the title and column names, then four rows follow per variable: three
    // variables need 14 rows.
    m_grid.setRowCount(4 * n + 2);
    m_grid.setHeaderRows(2);
    m_grid.fillRow(0, m_station.name + QStringLiteral("不同时段数据比较"));
    Grid::RowStyle title;
    title.height = TitleHeight;
    title.bold = true;
    title.pointSize = TitlePointSize;
    title.align = Grid::Align::Center;
    title.top = true;
    m_grid.setRowStyle(0, title);
    m_grid.addSpan({0, 0, 1, Columns});
    for (int c = 0; c < Columns; ++c)
        m_grid.setColumnWidth(c, int(std::lround(gridWidth * kWidthShares[c])));

    m_grid.setRowTexts(1, {QStringLiteral("参数名称"), QStringLiteral("比较项目"),
                           CellText::date(start1) + QStringLiteral(" ~ ") + CellText::date(end1),
                           CellText::date(start2) + QStringLiteral(" ~ ") + CellText::date(end2),
                           QStringLiteral("数值变化")});
    Grid::RowStyle header;
    header.align = Grid::Align::Center;
    m_grid.setRowStyle(1, header);
    m_grid.setColumnAlign(0, Grid::Align::Center);
    m_grid.setColumnAlign(1, Grid::Align::Center);
    for (int v = 0; v < n; ++v) {
        const int r = 2 + 4 * v;
        for (int k = 0; k < 4; ++k) {
            m_grid.setText(r + k, 0, variables[v].name);
            m_grid.setText(r + k, 1, QString::fromUtf8(kStatistics[k]));
        }
        // A variable's name is written into all four of its rows, and those cells are merged into
        // one spanning cell.
        m_grid.addSpan({r, 0, 4, 1});
    }
    // Each period on its own: a failure of the first still lets the second be filled.
    FillPeriodStatistics(variables, 2, 2, start1, end1);
    FillPeriodStatistics(variables, 2, 3, start2, end2);
    fillDifferences();
    return true;
}

bool PeriodComparison::FillPeriodStatistics(const QVector<ChartStore::QualityVariable> &variables, int firstRow,
                                            int column, QDate start, QDate end)
{
    const int kind = HistoryView::dataType(m_kind);
    const TimeRange span = TimeRanges::wholeDays(start, end);
    for (int v = 0; v < int(variables.size()); ++v) {
        const ChartStore::QualityVariable &variable = variables[v];
        const int r = firstRow + 4 * v;
        double high = 0, low = 0;
        // An unreadable limit is passed to the query as 0, so the average, maximum and minimum are
        // still written before the limit error stops this span.
        const bool highOk = readLimit(variable.high, &high);
        const bool lowOk = readLimit(variable.low, &low);
        ChartStore::PeriodFigures figures;
        QString error;
        if (!ChartStore::periodFigures(m_station.sid, kind, span, variable.id, highOk ? high : 0, lowOk ? low : 0,
                                       &figures, &error)) {
            ShowStatus(variable.name + QStringLiteral("：") + error);
            // A failed query stops this span: the remaining variables keep empty cells, which
            // fillDifferences skips.
            return false;
        }
        // NULL (no records) shows 0.
        const auto scalar = [&](const QVariant &value) {
            return value.isNull() ? QStringLiteral("0") : format(value.toDouble(), variable.decimals);
        };
        m_grid.setText(r, column, scalar(figures.average));
        m_grid.setText(r + 1, column, scalar(figures.maximum));
        m_grid.setText(r + 2, column, scalar(figures.minimum));
        if (!highOk || !lowOk) {
            const QVariant &bad = highOk ? variable.low : variable.high;
            ShowStatus(variable.name + QStringLiteral("：报警") +
                       (highOk ? QStringLiteral("下限") : QStringLiteral("上限")) + QStringLiteral("“") +
                       bad.toString() + QStringLiteral("”不是数字"));
            return false;
        }
        // The share of interval averages above the high or below the low limit; empty
        // without records.
        if (figures.total > 0)
            m_grid.setText(
                r + 3, column,
                format(100.0 * double(figures.above + figures.below) / double(figures.total), variable.decimals));
    }
    return true;
}

void PeriodComparison::fillDifferences()
{
    for (int r = 1; r < m_grid.rowCount(); ++r) {
        bool ok1 = false, ok2 = false;
        const QString first = m_grid.text(r, 2), second = m_grid.text(r, 3);
        // Parsing with the locale that formatted the cells keeps the decimal and group separators
        // consistent.
        const double a = m_locale.toDouble(first, &ok1);
        const double b = m_locale.toDouble(second, &ok2);
        // The header row and an empty exceedance cell keep the cell as it is.
        if (!ok1 || !ok2)
            continue;
        // With the first span at 1.004 and the second at 1.001, d is -0.003, which becomes 0 and
        // shows as 0.00 rather than -0.00.
        double d = b - a;
        if (std::abs(d) < 0.005) // no "-0.00"
            d = 0;
        // The change always uses two decimals, whatever the variable's own setting.
        m_grid.setText(r, 4, m_locale.toString(d, 'f', 2));
    }
}
