#pragma once
// The connections of the simulated stations: one Asio loop on the calling thread drives all
// of them (connect, timed uploads, answers to the centre's requests, replay of recordings).
// Threading: construct and run on one thread; run() returns when the run is over.
#include "SimRegistry.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Sim
{

struct SimOptions {
    std::string host = "127.0.0.1";
    uint16_t port = 2000;
    double realtimeInterval = 30.0; // seconds between real-time uploads of a station; 0 = back to back
    bool minute = false;
    bool hour = false;
    bool day = false;
    int minuteInterval = 600; // seconds between the uploads of each history kind
    int hourInterval = 3600;
    int dayInterval = 86400;
    bool runStatus = false;
    int runStatusInterval = 60;
    bool runTime = false;
    double alarmRate = 0.0;
    double duration = 60.0;
    int64_t maxPackets = 0; // 0: no bound but the duration
    bool split = false;
    double malformedRate = 0.0;
    uint64_t seed = 1;
    int maxRecords = 48;
    int factorCount = 10;
    int connectRetries = 3;
    // Replay: lines of the file over `replayConnections` connections (0: one per MN).
    QString replayFile;
    double replayRate = 0.0; // lines per second over all connections; 0 = as fast as possible
    int replayConnections = 0;
};

struct SimStats {
    std::map<int, int64_t> sentByCn;     // complete packets written, by CN (0: none found)
    std::map<int, int64_t> requestsByCn; // requests of the centre, by CN
    int64_t binaryCommands = 0;
    int64_t badRequests = 0;
    int64_t malformed[3] = {0, 0, 0}; // by Malformation
    int64_t bytesSent = 0;
    int connections = 0;     // connections established
    int connectFailures = 0; // stations that never got connected
    int connectRetries = 0;
    int closedByCentre = 0;
    int writeErrors = 0;
    int readErrors = 0;
    int64_t notSent = 0; // packets for a connection that was not up
    double seconds = 0;
    int64_t totalSent() const;
};

class SimEngine
{
public:
    explicit SimEngine(SimOptions options);
    ~SimEngine();
    SimEngine(const SimEngine &) = delete;
    SimEngine &operator=(const SimEngine &) = delete;

    void addStations(const QVector<StationEntry> &stations);
    // Reads the recording; false with *error when it cannot be read or holds no line.
    bool loadReplay(QString *error);
    int stationCount() const;
    // The MNs of the loaded recording, in order of first appearance.
    QStringList replayStations() const;

    SimStats run();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace Sim
