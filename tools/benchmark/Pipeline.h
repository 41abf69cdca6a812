#pragma once
// The window thread's share of the service, without sockets: real-time packets of many
// stations, framed as the stations send them, go through the receive queue, the checks, the
// parser and the database exactly as in the service (same drain, same status lines written
// to /dev/null). Gives the cost per packet of that thread alone; run under valgrind
// --tool=callgrind it shows where the cost goes.
// Threading: the calling thread, which must own the QCoreApplication.
#include "BenchDatabase.h"

#include <QString>

#include <cstdint>

struct PipelineResult {
    int64_t packets = 0;
    int64_t stored = 0;
    double seconds = 0;
    int64_t drains = 0;
    QString error;
    double rate() const { return seconds > 0 ? double(packets) / seconds : 0.0; }
};

// `packets` real-time packets (10 variables) of the stations in turn, `perBlock` packets to
// a received block.
PipelineResult runPipeline(const BenchDatabase &db, const QVector<Sim::StationEntry> &stations, int64_t packets,
                           int perBlock);
