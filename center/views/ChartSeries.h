#pragma once
// The values of one drawn series of a chart: times in milliseconds since the epoch, ascending,
// and the value at each; a NaN value marks a gap (a NULL that was read), where the line
// breaks. The variable's limits are drawn as lines where they are above 0.
// Threading: one thread at a time.
#include <QString>

#include <cmath>
#include <vector>

struct ChartSeries {
    QString title;
    std::vector<double> x;
    std::vector<double> y;
    double high = 0; // 0: no upper limit line
    double low = 0;  // 0: no lower limit line

    void add(double time, double value)
    {
        x.push_back(time);
        y.push_back(value);
    }
    // A gap after the last point (none at the start or twice in a row).
    void addGap(double time)
    {
        if (!y.empty() && !std::isnan(y.back()))
            add(time, std::nan(""));
    }
    // Points with a value (gaps not counted).
    size_t points() const
    {
        size_t n = 0;
        for (double v : y)
            n += std::isnan(v) ? 0 : 1;
        return n;
    }
};
