#pragma once
// What a series can show at a given width: of the points within a time span, at most the
// first, the smallest, the largest and the last of each pixel column, in time order, plus the
// nearest point beyond each end so that lines run on to the edges. Every minimum and maximum
// of every column is kept, so the drawn shape is that of the full series; a year of minute
// data (525,600 points) becomes a few thousand. Gaps (NaN values) split the result into
// segments.
// Stateless.
#include <QList>
#include <QPointF>

#include <cstdint>
#include <vector>

namespace SeriesReducer
{
using Segments = std::vector<QList<QPointF>>;

// Where the smallest and largest value of each block of BlockSize points lie, and whether the
// block holds a gap: a block that falls within one pixel column is taken whole, so a wide
// span costs a step a block rather than a step a point.
constexpr size_t BlockSize = 32;
struct Summary {
    std::vector<uint32_t> low, high;
    std::vector<uint8_t> gap;
};
Summary summarize(const std::vector<double> &y);

// x ascending. columns: the width in pixels (at least 1). The summary of y, when given, must
// be the current one.
Segments reduce(const std::vector<double> &x, const std::vector<double> &y, double from, double to, int columns,
                const Summary *summary = nullptr);
} // namespace SeriesReducer
