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

#include <vector>

namespace SeriesReducer
{
using Segments = std::vector<QList<QPointF>>;
// x ascending. columns: the width in pixels (at least 1).
Segments reduce(const std::vector<double> &x, const std::vector<double> &y, double from, double to, int columns);
// The smallest and largest value of the points within [from, to]; false when there is none.
bool valueRange(const std::vector<double> &x, const std::vector<double> &y, double from, double to, double *low,
                double *high);
} // namespace SeriesReducer
