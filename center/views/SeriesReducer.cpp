/*
 * Thins an x-sorted series for drawing. summarize records, for each full block of BlockSize
 * points, where its minimum and maximum lie and whether it holds a NaN. reduce walks the points of
 * the span and sorts them into pixel columns, keeping at most the first, lowest, highest and last
 * point of each column. A gap-free block that lies wholly in one column goes through the summary
 * in one step instead of one step a point. A NaN closes the current column and segment.
 */
#include "SeriesReducer.h"

#include <algorithm>
#include <cmath>

namespace
{
// The points of one column in the making.
struct Column {
    // Indices into y, all -1 while the column is empty. Indices must arrive in ascending order so
    // that last stays the latest.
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

Summary summarize(const std::vector<double> &y)
{
    Summary s;
    // Trailing points short of a full block get no entry; e.g. 100 points give 3 blocks covering
    // indices 0 to 95.
    const size_t blocks = y.size() / BlockSize;
    s.low.resize(blocks);
    s.high.resize(blocks);
    s.gap.resize(blocks);
    for (size_t b = 0; b < blocks; ++b) {
        size_t low = b * BlockSize, high = low;
        bool gap = false;
        for (size_t i = b * BlockSize; i < (b + 1) * BlockSize; ++i) {
            // The scan stops at a NaN, so low and high of a gap block cover only the points before
            // it; reduce never uses them for such a block.
            if (std::isnan(y[i])) {
                gap = true;
                break;
            }
            if (y[i] < y[low])
                low = i;
            if (y[i] > y[high])
                high = i;
        }
        s.low[b] = uint32_t(low);
        s.high[b] = uint32_t(high);
        s.gap[b] = gap;
    }
    return s;
}

Segments reduce(const std::vector<double> &x, const std::vector<double> &y, double from, double to, int columns,
                const Summary *summary)
{
    Segments segments;
    // An empty or mismatched series, or a to below from or NaN, yields no segments.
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
    // A column keeps at most four points anyway, so a span of no more than 4 * columns points is
    // drawn whole and split only at NaNs.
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

    // Columns per unit of x. A span of zero width sets the scale to 0, which puts every point in
    // column 0.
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
    // Points before `from` and after `to` each make a column of their own.
    const auto columnOf = [&](size_t i) {
        const double at = (x[i] - from) * scale;
        // E.g. from 0, to 100 and 50 columns: x = 37 gives 18.5, which is column 18. x = 100 gives
        // column 50, the column shared by points past the end.
        return at < 0 ? -1LL : at >= columns ? (long long)columns : (long long)at;
    };
    // The summary is used only when its block count matches y, so one made for a series of another
    // length is ignored.
    const size_t blocks = summary && summary->low.size() == y.size() / BlockSize ? summary->low.size() : 0;
    for (size_t i = lo; i < hi;) {
        // A block is taken whole only when it starts on a block boundary, has a summary entry,
        // ends inside the span and holds no NaN. Its first and last point must also fall in the
        // same column.
        if (i % BlockSize == 0 && i / BlockSize < blocks && i + BlockSize <= hi && !summary->gap[i / BlockSize]) {
            const size_t b = i / BlockSize, last = i + BlockSize - 1;
            const long long c = columnOf(i);
            if (c == columnOf(last)) {
                if (column.first >= 0 && c != columnIndex)
                    flush();
                columnIndex = c;
                // The four indices are sorted so that take sees them ascending and last ends at
                // the block's final point.
                size_t picks[4] = {i, summary->low[b], summary->high[b], last};
                std::sort(std::begin(picks), std::end(picks));
                for (size_t k : picks)
                    column.take(qsizetype(k), y);
                i += BlockSize;
                continue;
            }
        }
        if (std::isnan(y[i])) {
            // A NaN closes the column before it and starts a new segment; the NaN point itself is
            // dropped.
            flush();
            endSegment();
            ++i;
            continue;
        }
        const long long c = columnOf(i);
        if (column.first >= 0 && c != columnIndex)
            flush();
        columnIndex = c;
        column.take(qsizetype(i), y);
        ++i;
    }
    flush();
    endSegment();
    return segments;
}

} // namespace SeriesReducer
