#pragma once
// The benchmark's stations: in-process Asio clients on one thread of their own.
// Two loads: a flood (every station sends real-time packets back to back, limited only by
// an offered rate and by the number of packets sent but not yet committed), and a steady
// load (each station one packet every interval). Every completed write is timed so the
// delay to the commit can be worked out afterwards.
// Threading: construct and call run() on the load thread; `committed` is written by the
// thread that polls the database.
#include "SimRegistry.h"

#include <asio.hpp>

#include <QDateTime>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

struct LoadOptions {
    enum class Mode { Flood, Steady };
    Mode mode = Mode::Flood;
    uint16_t port = 0;
    double duration = 20.0; // seconds of sending after all stations connected
    double rate = 0.0;      // flood: offered packets per second, 0 = no limit
    int64_t window = 20000; // flood: most packets sent and not yet committed
    double interval = 30.0; // steady: seconds between a station's packets
    int factors = 10;
    QDateTime firstDataTime; // flood: DataTime of a station's first packet, then +1 s each
    uint64_t seed = 1;
};

struct LoadResult {
    int connected = 0;
    int connectFailures = 0;
    double connectSeconds = 0; // from the first connect to the last one completed
    int64_t sent = 0;
    int writeErrors = 0;
    int closedByPeer = 0;
    std::chrono::steady_clock::time_point connectStart{};
    std::chrono::steady_clock::time_point sendStart{};
    std::chrono::steady_clock::time_point sendEnd{};
    // Completion time of each write, in the order the writes completed.
    std::vector<std::chrono::steady_clock::time_point> sendTimes;
};

class LoadClients
{
public:
    LoadClients(LoadOptions options, const QVector<Sim::StationEntry> &stations);
    ~LoadClients();
    LoadClients(const LoadClients &) = delete;
    LoadClients &operator=(const LoadClients &) = delete;

    // Rows committed so far (set by the poller; the flood window uses it).
    std::atomic<int64_t> committed{0};
    // Set by the controller to stop sending early.
    std::atomic<bool> abort{false};
    // Set when all stations are connected (or gave up).
    std::atomic<bool> allConnected{false};
    // Set by the controller once the rows are in: the connections close and run() returns.
    std::atomic<bool> release{false};
    // Set when the sending is over (duration reached or aborted).
    std::atomic<bool> sendingDone{false};
    // Packets written so far.
    std::atomic<int64_t> sentSoFar{0};

    LoadResult run();

private:
    struct Station;
    void connectAll();
    void read(Station &s);
    void pump();
    void send(Station &s);
    void steadyTick(Station &s);
    void finish();
    void watch();

    LoadOptions m_options;
    asio::io_context m_io;
    std::vector<std::unique_ptr<Station>> m_stations;
    asio::steady_timer m_pumpTimer;
    asio::steady_timer m_endTimer;
    asio::steady_timer m_watchTimer;
    LoadResult m_result;
    int m_pending = 0;
    size_t m_next = 0;
    int64_t m_firstWallSecond = 0; // flood: DataTime of the first packet, as wall-clock seconds
    double m_tokens = 0;
    std::chrono::steady_clock::time_point m_lastPump{};
    bool m_sending = false;
    bool m_finished = false;
};
