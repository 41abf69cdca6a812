#include "SeriesReducer.h"

#include <algorithm>
#include <cmath>

namespace
{
// The points of one column in the making.
struct Column {
    qsizetype first = -1, low = -1, high = -1, last = -1;
    void take(qsizetype i, const std::vector<double> &y)
    {
        if (first < 0) {
            first = low = high = last = i;
            return;
        }
        last = i;
        if (y[size_t(i)] < y[size_t(low)])
            low = i;
        if (y[size_t(i)] > y[size_t(high)])
            high = i;
    }
};
} // namespace

namespace SeriesReducer
{

Segments reduce(const std::vector<double> &x, const std::vector<double> &y, double from, double to, int columns)
{
    Segments segments;
    if (x.empty() || x.size() != y.size() || !(to >= from))
        return segments;
    columns = std::max(columns, 1);
    // The span's points and one beyond each end.
    size_t lo = size_t(std::lower_bound(x.begin(), x.end(), from) - x.begin());
    size_t hi = size_t(std::upper_bound(x.begin(), x.end(), to) - x.begin());
    if (lo > 0)
        --lo;
    if (hi < x.size())
        ++hi;

    QList<QPointF> current;
    const auto endSegment = [&] {
        if (!current.isEmpty())
            segments.push_back(std::move(current));
        current = {};
    };
    if (hi - lo <= size_t(4) * size_t(columns)) {
        // Few enough to draw every one.
        current.reserve(qsizetype(hi - lo));
        for (size_t i = lo; i < hi; ++i) {
            if (std::isnan(y[i]))
                endSegment();
            else
                current.append(QPointF(x[i], y[i]));
        }
        endSegment();
        return segments;
    }

    const double scale = to > from ? columns / (to - from) : 0;
    Column column;
    long long columnIndex = 0;
    current.reserve(4 * columns + 8);
    const auto flush = [&] {
        if (column.first < 0)
            return;
        qsizetype picks[4] = {column.first, column.low, column.high, column.last};
        std::sort(std::begin(picks), std::end(picks));
        qsizetype previous = -1;
        for (qsizetype i : picks) {
            if (i == previous)
                continue;
            previous = i;
            current.append(QPointF(x[size_t(i)], y[size_t(i)]));
        }
        column = {};
    };
    for (size_t i = lo; i < hi; ++i) {
        if (std::isnan(y[i])) {
            flush();
            endSegment();
            continue;
        }
        // Points before `from` and after `to` each make a column of their own.
        const double at = (x[i] - from) * scale;
        const long long c = at < 0 ? -1 : at >= columns ? columns : (long long)at;
        if (column.first >= 0 && c != columnIndex)
            flush();
        columnIndex = c;
        column.take(qsizetype(i), y);
    }
    flush();
    endSegment();
    return segments;
}

bool valueRange(const std::vector<double> &x, const std::vector<double> &y, double from, double to, double *low,
                double *high)
{
    const size_t lo = size_t(std::lower_bound(x.begin(), x.end(), from) - x.begin());
    const size_t hi = size_t(std::upper_bound(x.begin(), x.end(), to) - x.begin());
    bool any = false;
    for (size_t i = lo; i < hi && i < y.size(); ++i) {
        const double v = y[i];
        if (std::isnan(v))
            continue;
        if (!any) {
            *low = *high = v;
            any = true;
        } else {
            *low = std::min(*low, v);
            *high = std::max(*high, v);
        }
    }
    return any;
}
} // namespace SeriesReducer
