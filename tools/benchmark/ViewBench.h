#pragma once
// Part v of center_benchmark: the data views, reports, charts and export on a catalog the size of a
// real network (ViewBenchData), on SQLite and on PostgreSQL. Each operation is timed against
// its bare statements (the same statements with the same values, every row stepped through and
// every value read, nothing built): the real-time view's first page and its paging steps, the
// five reports, the history view of the big station's whole span filled and shown; then the
// history view's scrolling, its memory, the memory of exporting it, the data chart and the
// station comparison of the whole span drawn and then redrawn after zooms and pans, and the
// plan of every statement. The measuring runs in child processes of the same program, so each memory figure
// is the peak of a process that did only that.
// Threading: the calling thread.
#include "ViewBenchData.h"

#include <QString>

#include <functional>
#include <vector>

struct ViewBenchOptions {
    ViewBenchSizes sizes;
    QString work;       // folder for the SQLite catalog and the exported workbook
    bool sqlite = true; // which backends
    bool postgresql = true;
    int pgPort = 0;       // PostgreSQL server on 127.0.0.1 (user postgres, trust); 0: none
    int pairs = 5;        // bare/operation pairs of the quick operations
    int historyPairs = 3; // of the history view
};

struct ViewBenchRow {
    QString part, measure, value, target;
    bool judged = false;
    bool pass = true;
};

std::vector<ViewBenchRow> runViewBench(const ViewBenchOptions &options,
                                       const std::function<void(const QString &)> &say);

// The measuring child: center_benchmark --view-child ops|charts|export CONFIG FIRST-DAY DAYS PAIRS HISTORY-PAIRS FILE
int viewBenchChild(int argc, char **argv);
