// center_benchmark: the centre's service mode under load, against SQLite written straight.
//  a) stored packets per second from many stations flooding real-time packets, and the delay
//     from send to commit (flood, and a run at a fixed offered rate);
//  b) the same rows inserted straight into SQLite, same indexes, same transaction size
//     (a and b run as pairs, one after the other; the ratio is the median of the pairs');
//  c) many connections at once, then one packet per station every interval: CPU and memory;
//  d) the flood again once rtdatanew holds millions of rows;
//  v) the data views, reports and export on a network-sized catalog, SQLite and PostgreSQL
//     (ViewBench.h).
#include "BenchDatabase.h"
#include "CommandLineOption.h"
#include "DBIO.h"
#include "DbConfig.h"
#include "LoadClients.h"
#include "Pipeline.h"
#include "ServiceProcess.h"
#include "StationServer.h"
#include "UserMessages.h"
#include "ViewBench.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <optional>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
using SteadyClock = std::chrono::steady_clock;

// Writes the text and a newline as UTF-8 to stdout and flushes at once. Without the flush, stdio
// fully buffers a pipe or a file, and progress lines would only show up in large chunks or at
// exit.
void say(const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// Returns b minus a in seconds, as a double. For example, a at t and b at t + 250 ms gives 0.25.
// If b comes before a, the result is negative.
double secondsBetween(SteadyClock::time_point a, SteadyClock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// main installs this for the whole run and removes it before it returns. Database messages are
// printed with a "  database: " prefix. A request for a new admin password gets an empty answer,
// so nothing waits for a person.
class QuietMessages final : public UserMessages
{
public:
    void information(const QString &text) override { say(QStringLiteral("  database: ") + text); }
    QString askNewAdminPassword() override { return {}; }
};

// Committed real-time rows, read on a connection of its own. Row ids only grow in rtdatanew
// (nothing is deleted), so the largest one counts the rows without a scan of millions.
class CommitPoller
{
public:
    // The config path is set only for the open and cleared right after. serve and part j use the
    // same bracket, so no catalog is left set in DbConfig between opens.
    CommitPoller(const QString &config, const QString &name) : m_name(name)
    {
        DbConfig::setPath(config);
        m_db = DBIO::openConnection(name);
        DbConfig::setPath(QString());
    }
    // Drops this object's handle to the connection first, so no copy of it is still held when the
    // named connection is closed.
    ~CommitPoller()
    {
        m_db = QSqlDatabase();
        DBIO::closeConnection(m_name);
    }
    // On SQLite this is the largest rowid, read from the index without a count. An empty table
    // gives NULL, which converts to 0. A failed query gives -1; this path does not call repair.
    int64_t maxRowId()
    {
        // PostgreSQL has no row ids: its rows are counted.
        if (benchOnPostgres())
            return count();
        QSqlQuery q(m_db);
        if (q.exec(QStringLiteral("select max(rowid) from rtdatanew")) && q.next())
            return q.value(0).toLongLong();
        return -1;
    }
    // Counts every row. Returns -1 and repairs the connection when the query fails (see answer).
    int64_t count()
    {
        QSqlQuery q(m_db);
        return answer(q, q.exec(QStringLiteral("select count(*) from rtdatanew")));
    }
    // The rows of a flood committed so far on PostgreSQL. A flood gives each station's k-th
    // packet the second `first` + k, and the centre stores a station's packets in order, so a
    // station has stored the packets up to its newest row: one index lookup a station, where
    // counting a growing table ten times a second took the server a fifth of a core (and
    // seconds a poll with ten million rows). The run's final figure counts the rows one by
    // one (rowsFrom), so a row missing in the middle still shows as lost.
    int64_t floodRows(const QDateTime &first)
    {
        // For each site, the inner select finds the newest datatime at or after first. That minus
        // first, in seconds, plus one, is how many of that station's packets are stored. For
        // example, newest 00:00:41 with first 00:00:00 counts 42. A site with no such row yields
        // NULL, and sum skips it. With no rows at all, coalesce gives 0.
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral(
            "select coalesce(sum(extract(epoch from m - cast(? as timestamp)) + 1), 0) from "
            "(select (select max(r.datatime) from rtdatanew r where r.sid = s.sid and r.datatime >= cast(? as "
            "timestamp)) as m from site s) x"));
        // Both placeholders take the same string, formatted without a time zone to match the casts
        // to timestamp.
        const QString from = first.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        q.addBindValue(from);
        q.addBindValue(from);
        return answer(q, q.exec());
    }
    // Rows with a time in [first, first + seconds).
    int64_t rowsFrom(const QDateTime &first, int64_t seconds)
    {
        // A half-open range. With first 2021-01-01 00:00:00 and seconds 3600, it counts rows from
        // midnight up to, but not including, 01:00:00.
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("select count(*) from rtdatanew where datatime >= cast(? as timestamp) and "
                                 "datatime < cast(? as timestamp)"));
        q.addBindValue(first.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        q.addBindValue(first.addSecs(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        return answer(q, q.exec());
    }

private:
    // The number a query answered; -1 when it failed (a server that restarted: the connection
    // is repaired and the next poll asks again).
    int64_t answer(QSqlQuery &q, bool executed)
    {
        // A query that ran but returned no row also counts as failed, and repairs the connection.
        if (executed && q.next())
            return q.value(0).toLongLong();
        DBIO::repair(m_db);
        return -1;
    }

    QString m_name;
    QSqlDatabase m_db;
};

// The figures of one runLoad. acceptSeconds and socketsSeconds stay -1 when the moment was never
// seen. The rates and percentiles stay 0 when there were no samples.
struct RunOutcome {
    QString error;
    int stations = 0;
    int connected = 0;
    double connectSeconds = 0;
    double acceptSeconds = -1;  // until the service logged the last acceptance
    double socketsSeconds = -1; // until the service held a socket for every station
    int64_t sent = 0;
    int64_t stored = 0;
    int64_t lost = 0;
    double sendSeconds = 0;
    double sustainedRate = 0; // stored per second after the warm-up
    double p50 = 0, p99 = 0, pMax = 0;
    // Rows stored per rise of the committed count seen by the poller. Part b uses it as its
    // transaction size when --batch is 0.
    double batchEstimate = 0;
    double cpuPercent = 0;     // service CPU over the sending phase, % of one core
    double cpuPeakPercent = 0; // highest 10-second window
    long peakRssKb = 0;
    // The service's counts, read once the load has ended.
    ServiceProcess::Counts counts;
};

// Takes its own copy, so the caller's order is kept. An even count averages the two middle values:
// {3, 1, 2, 4} sorts to {1, 2, 3, 4} and gives 2.5. An empty list gives 0.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Expects sorted input. The index is p times (n - 1), rounded to the nearest whole number and
// capped at the last element. With 101 delays and p = 0.99, 99.5 truncates to index 99, the 100th
// value. A single value is returned for any p.
double percentile(std::vector<double> &sorted, double p)
{
    if (sorted.empty())
        return 0;
    const size_t i = std::min(sorted.size() - 1, size_t(p * double(sorted.size() - 1) + 0.5));
    return sorted[i];
}

// Runs one load against the running service and works the figures out.
RunOutcome runLoad(ServiceProcess &service, const BenchDatabase &db, const QVector<Sim::StationEntry> &stations,
                   LoadOptions lo, const QString &label)
{
    // Sampling happens on this thread every 100 ms. The clients send from their own thread, and a
    // third thread watches the service's open descriptors.
    RunOutcome out;
    out.stations = int(stations.size());
    // The port of the running service replaces whatever port the options held.
    lo.port = service.port();
    // The poller's connection name includes the label, so the runs of one service each open a
    // connection under their own name.
    CommitPoller poller(db.config, QStringLiteral("bench_poll_") + label);
    // A run starts once the service has stored what an earlier run left waiting: no new row
    // for 5 s (at most two minutes).
    {
        // Waits until the progress figure has not changed for 5 s. It also stops early if 120 s
        // pass or the service exits. maxRowId is polled every 250 ms; on PostgreSQL that is a full
        // count.
        const auto settleEnd = SteadyClock::now() + std::chrono::seconds(120);
        int64_t seen = poller.maxRowId();
        auto quietSince = SteadyClock::now();
        while (SteadyClock::now() < settleEnd && service.running() &&
               secondsBetween(quietSince, SteadyClock::now()) < 5.0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            const int64_t now = poller.maxRowId();
            if (now != seen) {
                seen = now;
                quietSince = SteadyClock::now();
            }
        }
    }
    // The per-station count is used only for a flood on PostgreSQL with a valid first time and a
    // window. All other runs use maxRowId.
    const bool byStation =
        benchOnPostgres() && lo.mode == LoadOptions::Mode::Flood && lo.firstDataTime.isValid() && lo.window > 0;
    // A flood sends at most this many seconds' packets a station.
    const int64_t floodSeconds = int64_t(lo.duration * 200000) + 1;
    // The same lambda gives the baseline and every sample, so both use the same measure.
    const auto progress = [&] { return byStation ? poller.floodRows(lo.firstDataTime) : poller.maxRowId(); };
    // A failed first poll (-1) becomes 0, not a negative base that would inflate every committed
    // figure.
    const int64_t base = std::max<int64_t>(0, progress());
    // Rows already in the run's time range before it starts. They are subtracted from the final
    // exact count.
    const int64_t exactBase = byStation ? poller.rowsFrom(lo.firstDataTime, floodSeconds) : 0;
    // The service is asked to note the moment its acceptance count reaches the count before plus
    // one per station. acceptedAt reads that moment back after the run.
    const long long acceptedBefore = service.counts().accepted;
    service.resetAcceptMark(acceptedBefore + stations.size());

    // The moment the service holds one more descriptor per station: every connection accepted.
    const int fdsBefore = service.openFiles();
    std::atomic<bool> stopWatch{false};
    std::atomic<int64_t> socketsAtNs{0};
    // Polls every 10 ms for up to 60 s. The moment is stored as a steady-clock tick count in an
    // atomic int64; 0 means it never happened.
    std::thread fdWatch([&] {
        const auto end = SteadyClock::now() + std::chrono::seconds(60);
        while (!stopWatch.load() && SteadyClock::now() < end && fdsBefore >= 0) {
            if (service.openFiles() - fdsBefore >= int(stations.size())) {
                socketsAtNs = SteadyClock::now().time_since_epoch().count();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });

    // The clients are fed back the committed count on every sample (clients.committed). A flood
    // uses that figure to keep at most --window packets sent and not yet committed.
    LoadClients clients(lo, stations);
    LoadResult result;
    std::thread loadThread([&clients, &result] { result = clients.run(); });

    struct Sample {
        SteadyClock::time_point at;
        int64_t committed;
        double cpu;
    };
    std::vector<Sample> samples;
    const auto started = SteadyClock::now();
    // The run is given its own duration plus 120 s before it is abandoned as an error.
    const auto hardEnd =
        started + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(lo.duration + 120.0));
    // A default-constructed time_point means "not yet" for each of these moments.
    SteadyClock::time_point sendingDoneAt{}, connectedAt{}, lastProgress = started;
    double cpuAtConnected = -1;
    int64_t last = -1;
    int nextReport = 5;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto now = SteadyClock::now();
        const int64_t rowId = progress();
        // Committed rows of this run. A failed poll returns -1, so it can read 0 for one sample.
        const int64_t committed = std::max<int64_t>(0, rowId - base);
        clients.committed.store(committed);
        const double cpu = service.cpuSeconds();
        samples.push_back({now, committed, cpu});
        // Resident memory is sampled with every poll, and the highest value is kept.
        out.peakRssKb = std::max(out.peakRssKb, service.rssKb());
        if (committed != last) {
            last = committed;
            lastProgress = now;
        }
        // The first sample after every client has connected starts the CPU phase. Its CPU time is
        // the baseline for cpuPercent.
        if (connectedAt == SteadyClock::time_point{} && clients.allConnected.load()) {
            connectedAt = now;
            cpuAtConnected = cpu;
        }
        // A progress line every 5 s of run time.
        if (secondsBetween(started, now) >= nextReport) {
            say(QStringLiteral("  %1 s: %2 sent, %3 stored")
                    .arg(nextReport)
                    .arg(clients.sentSoFar.load())
                    .arg(committed));
            nextReport += 5;
        }
        if (!service.running()) {
            out.error = QStringLiteral("the service ended during the run");
            clients.abort = true;
            break;
        }
        // Once sending is done, the loop waits at least 0.5 s and ends as soon as every sent
        // packet is stored. It gives up after 10 s without progress or 60 s after sending ended.
        // The shortfall then shows in lost, not as an error.
        if (clients.sendingDone.load()) {
            if (sendingDoneAt == SteadyClock::time_point{})
                sendingDoneAt = now;
            const bool settled = secondsBetween(sendingDoneAt, now) > 0.5;
            if (settled && committed >= clients.sentSoFar.load())
                break;
            if (secondsBetween(lastProgress, now) > 10.0 || secondsBetween(sendingDoneAt, now) > 60.0)
                break;
        }
        // A service that never catches up, or clients that never finish, end here with an error
        // and an abort to the clients.
        if (now > hardEnd) {
            out.error = QStringLiteral("the run did not end in time");
            clients.abort = true;
            break;
        }
    }
    // release is set before the join. The load thread is joined before result is read, because
    // run() writes result on that thread.
    clients.release = true;
    loadThread.join();
    // The watch thread is stopped and joined before its atomic is read.
    stopWatch = true;
    fdWatch.join();
    // Rebuilds a time_point from the stored ticks. The sockets time is measured from the moment
    // the clients started connecting.
    if (socketsAtNs.load() != 0)
        out.socketsSeconds =
            secondsBetween(result.connectStart, SteadyClock::time_point(SteadyClock::duration(socketsAtNs.load())));

    out.connected = result.connected;
    out.connectSeconds = result.connectSeconds;
    // A zero time_point means the service never logged the marked number of acceptances.
    const auto acceptedAt = service.acceptedAt(acceptedBefore + stations.size());
    if (acceptedAt != SteadyClock::time_point{})
        out.acceptSeconds = secondsBetween(result.connectStart, acceptedAt);
    out.sent = result.sent;
    // Without samples nothing counts as stored. A by-station flood replaces the last sample with
    // an exact count of the run's time range, so a row missing in the middle shows as lost.
    out.stored = samples.empty() ? 0 : samples.back().committed;
    if (byStation)
        out.stored = std::max<int64_t>(0, poller.rowsFrom(lo.firstDataTime, floodSeconds) - exactBase);
    // Never negative, even if more rows were counted than sent.
    out.lost = std::max<int64_t>(0, out.sent - out.stored);
    out.sendSeconds = secondsBetween(result.sendStart, result.sendEnd);
    out.counts = service.counts();

    // Stored rate after a warm-up, up to the end of the sending.
    auto committedAt = [&samples](SteadyClock::time_point t) {
        int64_t c = 0;
        for (const Sample &s : samples) {
            if (s.at > t)
                break;
            c = s.committed;
        }
        return c;
    };
    // The warm-up is 20% of the send time, capped at 2 s. A 20 s send skips 2 s; a 5 s send skips
    // 1 s.
    const double warmUp = std::min(2.0, out.sendSeconds * 0.2);
    const auto from =
        result.sendStart + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(warmUp));
    // For example, 10,000 rows committed at the end of the warm-up and 190,000 at the end of
    // sending, 18 s apart, give 10,000 stored/s. If sending ended within the warm-up, the rate
    // stays 0.
    if (result.sendEnd > from)
        out.sustainedRate =
            double(committedAt(result.sendEnd) - committedAt(from)) / secondsBetween(from, result.sendEnd);

    // Delay: the k-th packet written counts as committed at the first poll that saw k+1 rows
    // (the centre stores its blocks first in, first out).
    std::vector<double> delays;
    delays.reserve(result.sendTimes.size());
    // j indexes the samples and only moves forward, because each later packet needs a count at
    // least as high.
    size_t j = 0;
    int increments = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        if (samples[i].committed > samples[i - 1].committed)
            ++increments;
    // Packet k (counting from 0) is taken as committed at the first sample whose count reached k +
    // 1. With counts 0, 2, 3 at t0, t1, t2, packets 0 and 1 are committed at t1 and packet 2 at
    // t2. Packets no sample saw stored get no delay at all.
    for (size_t k = 0; k < result.sendTimes.size(); ++k) {
        while (j < samples.size() && samples[j].committed < int64_t(k) + 1)
            ++j;
        if (j == samples.size())
            break;
        // A sample taken before the send time would give a negative delay; it counts as 0.
        delays.push_back(std::max(0.0, secondsBetween(result.sendTimes[k], samples[j].at)));
    }
    std::sort(delays.begin(), delays.end());
    out.p50 = percentile(delays, 0.50);
    out.p99 = percentile(delays, 0.99);
    out.pMax = delays.empty() ? 0 : delays.back();
    // For example, 200,000 rows stored over 100 rises of the count gives 2,000 rows per rise. With
    // no rise, the estimate is 0.
    out.batchEstimate = increments > 0 ? double(out.stored) / increments : 0;

    // Service CPU over the sending phase (all connected to the end of sending).
    const auto cpuEnd = sendingDoneAt != SteadyClock::time_point{} ? sendingDoneAt : SteadyClock::now();
    double cpuAtEnd = -1;
    // CPU time of the last sample at or before the end of the phase. It stays -1 if there is none.
    for (const Sample &s : samples)
        if (s.at <= cpuEnd)
            cpuAtEnd = s.cpu;
    // For example, 3 s of service CPU over 20 s from all-connected to the end of sending gives 15%
    // of one core. It stays 0 if the clients never all connected.
    if (cpuAtConnected >= 0 && cpuAtEnd >= 0 && cpuEnd > connectedAt)
        out.cpuPercent = 100.0 * (cpuAtEnd - cpuAtConnected) / secondsBetween(connectedAt, cpuEnd);
    // For each start sample inside the phase, b moves to the first sample at least 10 s later. b
    // never moves back, because the start times only grow. The scan stops once a window would
    // reach past the end of the phase. So a phase shorter than 10 s leaves the peak at 0.
    for (size_t a = 0, b = 0; a < samples.size(); ++a) {
        if (samples[a].at < connectedAt || samples[a].at > cpuEnd)
            continue;
        while (b < samples.size() && secondsBetween(samples[a].at, samples[b].at) < 10.0)
            ++b;
        if (b >= samples.size() || samples[b].at > cpuEnd)
            break;
        // The CPU seconds of the window divided by its length, as a percentage of one core.
        out.cpuPeakPercent = std::max(out.cpuPeakPercent, 100.0 * (samples[b].cpu - samples[a].cpu) /
                                                              secondsBetween(samples[a].at, samples[b].at));
    }
    return out;
}

// Prints two lines per run, and an error line when the run recorded one.
void describe(const QString &label, const RunOutcome &r)
{
    say(QStringLiteral("  %1: %2/%3 connected in %4 s, %5 sent in %6 s, %7 stored, %8 not stored; "
                       "%9 stored/s after warm-up; delay p50 %10 s, p99 %11 s, max %12 s")
            .arg(label)
            .arg(r.connected)
            .arg(r.stations)
            .arg(r.connectSeconds, 0, 'f', 2)
            .arg(r.sent)
            .arg(r.sendSeconds, 0, 'f', 1)
            .arg(r.stored)
            .arg(r.lost)
            .arg(r.sustainedRate, 0, 'f', 0)
            .arg(r.p50, 0, 'f', 3)
            .arg(r.p99, 0, 'f', 3)
            .arg(r.pMax, 0, 'f', 3));
    // QString::arg fills the lowest-numbered placeholder first, so the calls follow %1 to %9 in
    // number, not in text order. The ninth call, multiple, fills %9, which stands before %7 in the
    // text.
    say(QStringLiteral("  service lines: %1 real-time, %2 duplicates, %3 bad length, %4 bad CRC, %5 bad head/tail, "
                       "%6 unregistered, %9 reads of several packets; CPU %7 % of a core, peak RSS %8 MB")
            .arg(r.counts.realTime)
            .arg(r.counts.duplicates)
            .arg(r.counts.badLength)
            .arg(r.counts.badCrc)
            .arg(r.counts.badFrame)
            .arg(r.counts.unregistered)
            .arg(r.cpuPercent, 0, 'f', 1)
            .arg(r.peakRssKb / 1024.0, 0, 'f', 0)
            .arg(r.counts.multiple));
    if (!r.error.isEmpty())
        say(QStringLiteral("  ERROR: ") + r.error);
}

// One row of the final table. verdict is empty when the row is only a figure with no target.
struct TableRow {
    QString part, measure, value, target, verdict;
};

QString verdict(bool pass)
{
    return pass ? QStringLiteral("PASS") : QStringLiteral("FAIL");
}

// A path given on the command line is made absolute. Otherwise the folder of this program is
// searched for the two names in that order, and the first executable one wins. An empty result
// makes main skip parts a, c, d, j and o.
QString findServiceExe(const QString &given)
{
    if (!given.isEmpty())
        return QFileInfo(given).absoluteFilePath();
    const QDir here(QCoreApplication::applicationDirPath());
    for (const char *name : {"monitor_center", "tarvel_service_main"}) {
        const QString candidate = here.filePath(QString::fromLatin1(name));
        if (QFileInfo(candidate).isExecutable())
            return candidate;
    }
    return {};
}

// A service on a fresh database for a while, for runs of station_simulator by hand; at the
// end, what each table received.
int serve(const QString &exe, const QString &folder, int stations, double seconds)
{
    BenchDatabase db;
    QString error;
    ServiceProcess service;
    if (!createBenchDatabase(folder, stations, &db, &error) ||
        !service.start(exe, db.config, db.password, 30000, &error)) {
        say(QStringLiteral("ERROR: ") + error);
        return 1;
    }
    say(QStringLiteral("service listening on 127.0.0.1:%1 with %2 stations (MN SIM00000000001 on), config %3")
            .arg(service.port())
            .arg(stations)
            .arg(db.config));
    say(QStringLiteral("for example: station_simulator --port %1 --stations %2 --config %3 --duration 20")
            .arg(service.port())
            .arg(stations)
            .arg(db.config));
    // The seconds were clamped by main to 1 to 86400.
    const auto end =
        SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
    // Ends early if the service exits by itself.
    while (SteadyClock::now() < end && service.running())
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The counts are read while the service still runs, before stop.
    const ServiceProcess::Counts c = service.counts();
    say(QStringLiteral("service stopped: ") + service.stop());
    say(QStringLiteral("service lines: %1 in all, %2 acceptances, %3 real-time, %4 duplicates, %5 bad length, "
                       "%6 bad CRC, %7 bad head/tail, %8 unregistered")
            .arg(c.lines)
            .arg(c.accepted)
            .arg(c.realTime)
            .arg(c.duplicates)
            .arg(c.badLength)
            .arg(c.badCrc)
            .arg(c.badFrame)
            .arg(c.unregistered));
    // The same set-then-clear bracket around the config path as in CommitPoller.
    DbConfig::setPath(db.config);
    {
        QSqlDatabase conn = DBIO::openConnection(QStringLiteral("bench_serve"));
        // Pairs of a label and a count query. The labels name what each datatype value is counted
        // as.
        const char *queries[][2] = {
            {"rtdatanew", "select count(*) from rtdatanew"},
            {"rtdatanew with COD", "select count(*) from rtdatanew where F011_Rtd is not null"},
            {"historydatanew minute", "select count(*) from historydatanew where datatype=2051"},
            {"historydatanew hour", "select count(*) from historydatanew where datatype=2061"},
            {"historydatanew day", "select count(*) from historydatanew where datatype=2031"},
            {"runstatus", "select count(*) from runstatus"},
            {"runtime", "select count(*) from runtime"},
            {"alarm", "select count(*) from alarm"},
        };
        // A negative field width in QString::arg left-aligns the label in 24 columns.
        for (const auto &q : queries)
            say(QStringLiteral("  %1 %2")
                    .arg(QString::fromLatin1(q[0]), -24)
                    .arg(DBIO::GetValue(QString::fromLatin1(q[1]), {}, conn).toLongLong()));
        // The local handle is dropped before the named connection is closed.
        conn = QSqlDatabase();
    }
    DBIO::closeConnection(QStringLiteral("bench_serve"));
    DbConfig::setPath(QString());
    return 0;
}

// The soft limit on open descriptors, or -1 if it cannot be read. Part c needs one per connection
// on the service side.
long fileLimit()
{
    rlimit limit{};
    return getrlimit(RLIMIT_NOFILE, &limit) == 0 ? long(limit.rlim_cur) : -1;
}
} // namespace

int main(int argc, char **argv)
{
    // Part v measures in child processes of this program, which need a QApplication.
    if (argc > 1 && qstrcmp(argv[1], "--view-child") == 0)
        return viewBenchChild(argc, argv);
    // Everything below runs in the parent. The --view-child branch returns before any of this is
    // built.
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Load benchmark of the centre's service mode."));
    p.addHelpOption();
    // Defaults are passed as text. Options without a value name are flags.
    auto opt = [&p](const char *name, const char *help, const char *valueName = nullptr, const char *def = nullptr) {
        return addToolOption(p, name, help, valueName, def);
    };
    const auto partsOpt = opt("parts",
                              "Parts to run: any of a, b, c, d, p (the window thread's drain "
                              "path in process, no sockets), v (the data views and reports on a network-sized "
                              "catalog), j (the flood with and without the receive journal) and o (PostgreSQL "
                              "stopped and started again under load).",
                              "letters", "abcd");
    const auto exeOpt = opt("service-exe", "The service executable (monitor_center or the test service).", "path");
    const auto quickOpt = opt("quick", "Small numbers for a quick check.");
    const auto stationsOpt = opt("stations", "Stations of the flood (a, d).", "n", "1000");
    const auto durationOpt = opt("duration", "Seconds of flooding (a, d).", "s", "20");
    const auto windowOpt = opt("window", "Flood: most packets sent and not yet committed.", "n", "20000");
    const auto rateOpt = opt("rate", "Offered packets/s of the delay run of part a (0: no such run).", "n", "10000");
    const auto fractionOpt = opt("fraction",
                                 "Part a: also a delay run offered this fraction of the flood rate "
                                 "(0: no such run).",
                                 "f", "0.8");
    const auto pairsOpt = opt("pairs",
                              "Parts a and b: flood and straight insert, one after the other, so many times "
                              "(the ratio is the median of the pairs').",
                              "n", "3");
    const auto batchOpt =
        opt("batch", "Rows per transaction of the straight insert (0: as the service did).", "n", "0");
    const auto straightRowsOpt =
        opt("straight-rows", "Rows of the straight insert (0: as many as a stored).", "n", "0");
    const auto connectionsOpt = opt("connections", "Connections of part c.", "n", "10000");
    const auto intervalOpt = opt("interval", "Part c: seconds between a station's packets.", "s", "30");
    const auto steadyOpt = opt("steady-duration", "Part c: seconds of the steady load.", "s", "90");
    const auto prefillOpt = opt("prefill-rows", "Part d: rows put into rtdatanew first.", "n", "10000000");
    const auto pipelineOpt = opt("pipeline-packets", "Part p: packets put through the drain path.", "n", "200000");
    const auto perBlockOpt = opt("pipeline-block", "Part p: packets to a received block.", "n", "1");
    const auto viewStationsOpt = opt("view-stations", "Part v: stations sharing the bulk rows.", "n", "1000");
    const auto viewRtOpt = opt("view-realtime-rows", "Part v: real-time rows of those stations.", "n", "10000000");
    const auto viewHisOpt = opt("view-history-rows", "Part v: minute rows of those stations.", "n", "10000000");
    const auto viewDaysOpt =
        opt("view-days", "Part v: days of the big station's minute, hour and day data.", "n", "365");
    const auto viewBackendsOpt =
        opt("view-backends", "Part v: sqlite, postgresql or both (PostgreSQL needs --pg-port).", "list",
            "sqlite,postgresql");
    const auto pgPortOpt = opt("pg-port", "Part v: a PostgreSQL server on 127.0.0.1 (user postgres, trust).", "port");
    const auto backendOpt = opt("backend",
                                "Database of parts a, b, c, d, o and j: sqlite or postgresql (needs --pg-port; "
                                "run.sh starts a durable throwaway server when none is given).",
                                "name", "sqlite");
    const auto pgDirOpt = opt("pg-dir", "Part o: the throwaway server's folder (tools/pg-throwaway.sh).", "dir");
    const auto outageOpt = opt("outage", "Part o: seconds the PostgreSQL server is stopped.", "s", "60");
    const auto outageRateOpt = opt("outage-rate", "Part o: offered packets/s during the outage run.", "n", "2000");
    const auto workOpt = opt("workdir",
                             "Folder for the databases (default: a temporary one). Part v keeps its catalog there "
                             "with --keep and uses it again on the next run with the same sizes.",
                             "dir");
    const auto keepOpt = opt("keep", "Keep the databases.");
    const auto serveOpt = opt("serve",
                              "Only start the service on a fresh database with --stations stations "
                              "for so many seconds (for station_simulator), then count the stored rows.",
                              "s");
    // QCommandLineParser::process exits the program itself on --help or on options it does not
    // know.
    p.process(app);

    const bool quick = p.isSet(quickOpt);
    // With --quick, each option not given on the command line takes the small value. So --quick
    // alone gives 200 stations, while --quick --stations 500 still gives 500. Without --quick, the
    // declared default applies.
    auto num = [&p, quick](const QCommandLineOption &o, double quickValue) {
        if (quick && !p.isSet(o))
            return quickValue;
        return p.value(o).toDouble();
    };
    const QString parts = p.value(partsOpt).toLower();
    const int stations = std::max(1, int(num(stationsOpt, 200)));
    const double duration = std::max(1.0, num(durationOpt, 5));
    const int64_t window = std::max<int64_t>(1, int64_t(num(windowOpt, 5000)));
    const double rate = std::max(0.0, num(rateOpt, 2000));
    // --fraction is not reduced by --quick and is kept between 0 and 1.
    const double fraction = std::clamp(p.value(fractionOpt).toDouble(), 0.0, 1.0);
    const int batchGiven = int(num(batchOpt, 0));
    // Between 1 and 20 pairs. --quick with no --pairs runs a single pair.
    const int pairs = std::clamp(int(num(pairsOpt, 1)), 1, 20);
    const int64_t straightRowsGiven = int64_t(num(straightRowsOpt, 0));
    const int connections = std::max(1, int(num(connectionsOpt, 1000)));
    const double interval = std::max(0.1, num(intervalOpt, 5));
    const double steadyDuration = std::max(1.0, num(steadyOpt, 15));
    const int64_t prefillRows = std::max<int64_t>(0, int64_t(num(prefillOpt, 200000)));
    const int64_t pipelinePackets = std::max<int64_t>(1, int64_t(num(pipelineOpt, 20000)));
    const int perBlock = std::max(1, int(num(perBlockOpt, 1)));

    // Any backend other than sqlite or postgresql, or postgresql without --pg-port, ends the
    // program with code 2 before any work starts.
    const QString backend = p.value(backendOpt).toLower();
    const bool onPostgres = backend == QLatin1String("postgresql");
    if (onPostgres) {
        if (!p.isSet(pgPortOpt)) {
            say(QStringLiteral("--backend postgresql needs --pg-port (run.sh starts a server)"));
            return 2;
        }
        setBenchPostgres(p.value(pgPortOpt).toInt());
    } else if (backend != QLatin1String("sqlite")) {
        say(QStringLiteral("--backend: sqlite or postgresql"));
        return 2;
    }
    const QString backendName = onPostgres ? QStringLiteral("postgresql") : QStringLiteral("sqlite");

    QuietMessages messages;
    // Removed again at the end of main, before messages goes out of scope.
    UserMessages::install(&messages);
    RaiseOpenFileLimit();

    // With no --workdir, a temporary folder is made that is removed when main returns, unless
    // --keep is given. A given --workdir is never removed as a whole.
    std::optional<QTemporaryDir> temp;
    QString work = p.value(workOpt);
    if (work.isEmpty()) {
        temp.emplace(QDir::temp().filePath(QStringLiteral("center_benchmark.XXXXXX")));
        temp->setAutoRemove(!p.isSet(keepOpt));
        work = temp->path();
    }
    QDir().mkpath(work);
    const QString exe = findServiceExe(p.value(exeOpt));
    // Only these three parts are named in the warning below. Parts j and o also need the
    // executable and are skipped silently without it.
    const bool needService =
        parts.contains(QLatin1Char('a')) || parts.contains(QLatin1Char('c')) || parts.contains(QLatin1Char('d'));
    // The backend is %5 yet filled by the last call, because arg fills placeholders in number
    // order.
    say(QStringLiteral("center_benchmark: backend=%5, parts %1, work folder %2, service %3, open-file limit %4")
            .arg(parts, work, exe.isEmpty() ? QStringLiteral("(none found)") : exe)
            .arg(fileLimit())
            .arg(backendName));
    if (needService && exe.isEmpty())
        say(QStringLiteral("No service executable: give --service-exe; parts a, c and d are skipped."));

    // --serve ignores --parts and returns straight after the service has run. Without an
    // executable it returns 2.
    if (p.isSet(serveOpt)) {
        if (exe.isEmpty())
            return 2;
        return serve(exe, QDir(work).filePath(QStringLiteral("serve")), stations,
                     std::clamp(p.value(serveOpt).toDouble(), 1.0, 86400.0));
    }

    std::vector<TableRow> table;
    int failures = 0;
    // A row with a verdict of false adds to failures. A row with no verdict only records a figure.
    // main's exit code is 1 if any row failed.
    auto add = [&table, &failures](const QString &part, const QString &measure, const QString &value,
                                   const QString &target = {}, std::optional<bool> pass = std::nullopt) {
        table.push_back({part, measure, value, target, pass ? verdict(*pass) : QString()});
        if (pass && !*pass)
            ++failures;
    };
    // One plan of stations is shared by parts a, b, d, j, o and p and by offeredRun, so every part
    // sees the same station ids.
    const QVector<Sim::StationEntry> floodStations = Sim::plannedStations(QStringLiteral("SIM"), stations);
    LoadOptions flood;
    flood.mode = LoadOptions::Mode::Flood;
    flood.duration = duration;
    flood.window = window;
    flood.factors = 10;
    // A run offered --rate packets/s (parts a and d): its stored rate and its delays against
    // the target.
    const auto offeredRun = [&](const QString &part, ServiceProcess &service, const BenchDatabase &db, LoadOptions o,
                                const QDateTime &first, const QString &label, const QString &what) {
        o.firstDataTime = first;
        o.rate = rate;
        o.window = std::max<int64_t>(window, int64_t(rate * 60));
        say(QStringLiteral("[%1] offered %2 packets/s for %3 s").arg(part).arg(rate).arg(duration));
        const RunOutcome r = runLoad(service, db, floodStations, o, label);
        describe(what, r);
        add(part, QStringLiteral("stored packets/s at %1 offered").arg(rate), QString::number(r.sustainedRate, 'f', 0));
        add(part, QStringLiteral("delay p50 / p99 at %1 offered").arg(rate),
            QStringLiteral("%1 / %2 s").arg(r.p50, 0, 'f', 3).arg(r.p99, 0, 'f', 3), QStringLiteral("p99 < 1 s"),
            r.p99 < 1.0 && r.error.isEmpty() && r.lost == 0);
    };

    // p) the drain path alone, in this process.
    if (parts.contains(QLatin1Char('p'))) {
        // Part p needs no service executable and runs first, before part v and the flood pairs.
        say(QStringLiteral("[p] %1 packets of %2 stations through the drain path, %3 to a block")
                .arg(pipelinePackets)
                .arg(stations)
                .arg(perBlock));
        BenchDatabase db;
        QString error;
        if (!createBenchDatabase(QDir(work).filePath(QStringLiteral("p")), stations, &db, &error)) {
            say(QStringLiteral("  ERROR: ") + error);
        } else {
            // The drain path runs in this process on a database of its own, folder p.
            const PipelineResult r = runPipeline(db, floodStations, pipelinePackets, perBlock);
            if (!r.error.isEmpty())
                say(QStringLiteral("  ERROR: ") + r.error);
            say(QStringLiteral("  %1 packets in %2 s, %3 drains, %4 stored")
                    .arg(r.packets)
                    .arg(r.seconds, 0, 'f', 2)
                    .arg(r.drains)
                    .arg(r.stored));
            add(QStringLiteral("p"), QStringLiteral("drain path packets/s (one thread, no sockets)"),
                QString::number(r.rate(), 'f', 0));
            add(QStringLiteral("p"), QStringLiteral("drain path per packet"),
                QStringLiteral("%1 us").arg(r.rate() > 0 ? 1e6 / r.rate() : 0.0, 0, 'f', 1));
            add(QStringLiteral("p"), QStringLiteral("packets stored / put through"),
                QStringLiteral("%1 / %2").arg(r.stored).arg(r.packets), QStringLiteral("equal"),
                r.stored == r.packets && r.error.isEmpty());
        }
    }

    // v) the data views and reports on a network-sized catalog.
    if (parts.contains(QLatin1Char('v'))) {
        // Part v has its own sizes, reduced by --quick like the other options. The days are kept
        // between 1 and 3660.
        ViewBenchOptions v;
        v.sizes.stations = std::max(1, int(num(viewStationsOpt, 100)));
        v.sizes.realTimeRows = std::max<int64_t>(1, int64_t(num(viewRtOpt, 200000)));
        v.sizes.historyRows = std::max<int64_t>(1, int64_t(num(viewHisOpt, 200000)));
        v.sizes.days = std::clamp(int(num(viewDaysOpt, 7)), 1, 3660);
        v.work = work;
        const QString backends = p.value(viewBackendsOpt).toLower();
        // Substring tests: "postgres" also matches "postgresql". The default list turns on both
        // backends.
        v.sqlite = backends.contains(QLatin1String("sqlite"));
        v.postgresql = backends.contains(QLatin1String("postgres"));
        v.pgPort = p.value(pgPortOpt).toInt();
        v.pairs = quick ? 3 : 5;
        v.historyPairs = quick ? 3 : 5;
        // A row the view bench judged gets PASS or FAIL and counts toward failures. The others are
        // figures only.
        for (const ViewBenchRow &r : runViewBench(v, say))
            add(r.part, r.measure, r.value, r.target, r.judged ? std::optional<bool>(r.pass) : std::nullopt);
    }

    // a) flood and delay at a fixed rate on an empty database; b) the same rows straight into
    // SQLite. The speed of a shared machine drifts by half within minutes, more than the
    // ratio of a to b can tell apart: so a and b run as pairs, one right after the other,
    // each pair on fresh databases, and the ratio is the median of the pairs' ratios.
    std::optional<RunOutcome> floodA; // the first pair's flood, which part d compares with
    // One value per pair: flood rates from a, straight rates from b, and their ratios where a pair
    // has both.
    std::vector<double> floodRates, straightRates, ratios;
    const bool runA = parts.contains(QLatin1Char('a')) && !exe.isEmpty();
    const bool runB = parts.contains(QLatin1Char('b'));
    // No pairs are run unless part a (with an executable) or part b is asked for.
    const int pairCount = (runA || runB) ? pairs : 0;
    for (int pair = 1; pair <= pairCount; ++pair) {
        // With a single pair the folders are plain "a" and "b", and labels carry no pair number.
        const QString suffix = pairCount > 1 ? QString::number(pair) : QString();
        std::optional<RunOutcome> floodHere;
        if (runA) {
            say(QStringLiteral("[a%4] %1 stations, %2 s flood, window %3")
                    .arg(stations)
                    .arg(duration)
                    .arg(window)
                    .arg(suffix));
            BenchDatabase db;
            QString error;
            ServiceProcess service;
            const QString folder = QDir(work).filePath(QStringLiteral("a") + suffix);
            if (!createBenchDatabase(folder, stations, &db, &error) ||
                !service.start(exe, db.config, db.password, 30000, &error)) {
                say(QStringLiteral("  ERROR: ") + error);
                add(QStringLiteral("a"), QStringLiteral("service start"), QStringLiteral("failed"), {}, false);
            } else {
                LoadOptions o = flood;
                // Each run on one service starts its data at a different time: the flood at
                // 2021-01-01, the offered run at 2022-01-01, the fraction run at 2022-07-01. Their
                // rows fall in separate time ranges.
                o.firstDataTime = QDateTime(QDate(2021, 1, 1), QTime(0, 0));
                floodHere = runLoad(service, db, floodStations, o, QStringLiteral("a1"));
                describe(QStringLiteral("flood"), *floodHere);
                floodRates.push_back(floodHere->sustainedRate);
                // Only the first pair's flood is kept for part d and for the flood delay row.
                if (pair == 1) {
                    floodA = floodHere;
                    add(QStringLiteral("a"), QStringLiteral("delay p50 / p99, flood (window %1)").arg(window),
                        QStringLiteral("%1 / %2 s").arg(floodA->p50, 0, 'f', 3).arg(floodA->p99, 0, 'f', 3));
                }
                add(QStringLiteral("a"),
                    QStringLiteral("not stored, flood") +
                        (suffix.isEmpty() ? QString() : QStringLiteral(" (pair %1)").arg(pair)),
                    QString::number(floodHere->lost), QStringLiteral("0"),
                    floodHere->lost == 0 && floodHere->error.isEmpty());
                // The offered and fraction runs happen only in the first pair, on the same service
                // after the flood, and only while it still runs.
                if (pair == 1 && rate > 0 && service.running())
                    offeredRun(QStringLiteral("a"), service, db, o, QDateTime(QDate(2022, 1, 1), QTime(0, 0)),
                               QStringLiteral("a2"), QStringLiteral("offered rate"));
                if (pair == 1 && fraction > 0 && floodA->sustainedRate > 0 && service.running()) {
                    // For example, fraction 0.8 of a 12,000/s flood offers 9,600/s, with a window
                    // of at least 576,000. The rate is never below 1/s.
                    const double partRate = std::max(1.0, fraction * floodA->sustainedRate);
                    o.firstDataTime = QDateTime(QDate(2022, 7, 1), QTime(0, 0));
                    o.rate = partRate;
                    o.window = std::max<int64_t>(window, int64_t(partRate * 60));
                    say(QStringLiteral("[a] offered %1 packets/s (%2 of the flood rate) for %3 s")
                            .arg(partRate, 0, 'f', 0)
                            .arg(fraction)
                            .arg(duration));
                    const RunOutcome r = runLoad(service, db, floodStations, o, QStringLiteral("a3"));
                    describe(QStringLiteral("below capacity"), r);
                    add(QStringLiteral("a"),
                        QStringLiteral("delay p50 / p99 at %1 offered (%2 x flood)")
                            .arg(partRate, 0, 'f', 0)
                            .arg(fraction),
                        QStringLiteral("%1 / %2 s").arg(r.p50, 0, 'f', 3).arg(r.p99, 0, 'f', 3));
                }
                say(QStringLiteral("  service stopped: ") + service.stop());
            }
            // Every pair's folder but the last is removed as it ends, unless --keep is given. The
            // last stays with the work folder.
            if (!p.isSet(keepOpt) && pair < pairCount)
                QDir(folder).removeRecursively();
        }
        if (runB) {
            // Rows come from --straight-rows if given, else the number this pair's flood stored,
            // else 200,000. A flood that stored 240,000 rows makes b insert 240,000.
            const int64_t rows = straightRowsGiven > 0
                                     ? straightRowsGiven
                                     : (floodHere && floodHere->stored > 0 ? floodHere->stored : 200000);
            // --batch wins when positive. Otherwise the flood's rows per rise of the count is
            // rounded, so 1,873.6 becomes 1,874; with no estimate it is 2,000.
            int batch = batchGiven;
            if (batch <= 0)
                batch = floodHere && floodHere->batchEstimate >= 1 ? int(floodHere->batchEstimate + 0.5) : 2000;
            say(QStringLiteral("[b%3] %1 rows straight into the database (SQLite: one prepared insert; "
                               "PostgreSQL: COPY), %2 rows a transaction")
                    .arg(rows)
                    .arg(batch)
                    .arg(suffix));
            BenchDatabase db;
            QString error;
            const QString folder = QDir(work).filePath(QStringLiteral("b") + suffix);
            if (!createBenchDatabase(folder, stations, &db, &error)) {
                say(QStringLiteral("  ERROR: ") + error);
            } else {
                // PostgreSQL takes the config and uses COPY; SQLite takes the database file. Both
                // start at the same data time as the flood and write 10 variables a row.
                const StraightResult straight = onPostgres
                                                    ? straightCopy(db.config, floodStations, rows, batch, 10,
                                                                   QDateTime(QDate(2021, 1, 1), QTime(0, 0)), &error)
                                                    : straightInsert(db.file, floodStations, rows, batch, 10,
                                                                     QDateTime(QDate(2021, 1, 1), QTime(0, 0)), &error);
                if (!error.isEmpty())
                    say(QStringLiteral("  ERROR: ") + error);
                say(QStringLiteral("  %1 rows in %2 s, %3 rows/s")
                        .arg(straight.rows)
                        .arg(straight.seconds, 0, 'f', 2)
                        .arg(straight.rate(), 0, 'f', 0));
                // A pair gives a ratio only if both its flood and its straight insert have a
                // positive rate.
                if (straight.rate() > 0) {
                    straightRates.push_back(straight.rate());
                    if (floodHere && floodHere->sustainedRate > 0) {
                        ratios.push_back(floodHere->sustainedRate / straight.rate());
                        say(QStringLiteral("  pair %1: service %2 / straight %3 = %4")
                                .arg(pair)
                                .arg(floodHere->sustainedRate, 0, 'f', 0)
                                .arg(straight.rate(), 0, 'f', 0)
                                .arg(ratios.back(), 0, 'f', 2));
                    }
                }
            }
            if (!p.isSet(keepOpt) && pair < pairCount)
                QDir(folder).removeRecursively();
        }
    }
    // Joins the values with commas, to the given number of decimals.
    const auto listed = [](const std::vector<double> &values, int decimals) {
        QStringList texts;
        for (const double v : values)
            texts << QString::number(v, 'f', decimals);
        return texts.join(QStringLiteral(", "));
    };
    // Marks the median figures when more than one pair ran.
    const QString ofPairs = pairCount > 1 ? QStringLiteral(" (median of %1)").arg(pairCount) : QString();
    if (!floodRates.empty()) {
        const double r = median(floodRates);
        add(QStringLiteral("a"), QStringLiteral("stored packets/s, %1 stations flooding").arg(stations) + ofPairs,
            QString::number(r, 'f', 0), QStringLiteral(">= 10000"), r >= 10000);
    }
    if (!straightRates.empty())
        add(QStringLiteral("b"),
            (onPostgres ? QStringLiteral("COPY rows/s") : QStringLiteral("straight SQLite rows/s")) + ofPairs,
            QString::number(median(straightRates), 'f', 0));
    if (!ratios.empty()) {
        const double r = median(ratios);
        // The service has to reach half the straight rate on SQLite but only 0.3 of COPY on
        // PostgreSQL.
        const double target = onPostgres ? 0.3 : 0.5;
        add(QStringLiteral("a/b"), QStringLiteral("service rate / straight rate") + ofPairs, QString::number(r, 'f', 2),
            QStringLiteral(">= %1").arg(target, 0, 'f', 2), r >= target);
        if (ratios.size() > 1)
            add(QStringLiteral("a/b"), QStringLiteral("each pair"), listed(ratios, 2));
    }

    // c) many connections, steady load.
    if (parts.contains(QLatin1Char('c')) && !exe.isEmpty()) {
        // Part c runs its own database with one station per connection.
        say(QStringLiteral("[c] %1 connections, a packet every %2 s for %3 s")
                .arg(connections)
                .arg(interval)
                .arg(steadyDuration));
        BenchDatabase db;
        QString error;
        ServiceProcess service;
        // The timeout argument is twice that of parts a and j.
        if (!createBenchDatabase(QDir(work).filePath(QStringLiteral("c")), connections, &db, &error) ||
            !service.start(exe, db.config, db.password, 60000, &error)) {
            say(QStringLiteral("  ERROR: ") + error);
            add(QStringLiteral("c"), QStringLiteral("service start"), QStringLiteral("failed"), {}, false);
        } else {
            LoadOptions o;
            o.mode = LoadOptions::Mode::Steady;
            o.duration = steadyDuration;
            o.interval = interval;
            const RunOutcome r =
                runLoad(service, db, Sim::plannedStations(QStringLiteral("SIM"), connections), o, QStringLiteral("c"));
            describe(QStringLiteral("steady"), r);
            // The service's own peak memory figure, compared below with the peak seen while
            // sampling.
            const long hwm = service.peakRssKb();
            // The pass test uses the moment the service held every socket, from the descriptor
            // watch, not the log line of the last acceptance.
            const double accept = r.socketsSeconds;
            add(QStringLiteral("c"), QStringLiteral("%1 connections accepted (sockets held) in").arg(connections),
                accept >= 0 ? QStringLiteral("%1 s").arg(accept, 0, 'f', 2) : QStringLiteral("not all"),
                QStringLiteral("<= 2 s"), accept >= 0 && accept <= 2.0 && r.connected == connections);
            add(QStringLiteral("c"), QStringLiteral("last acceptance line in the service log after"),
                r.acceptSeconds >= 0 ? QStringLiteral("%1 s").arg(r.acceptSeconds, 0, 'f', 2)
                                     : QStringLiteral("not all"));
            add(QStringLiteral("c"), QStringLiteral("client connects completed in"),
                QStringLiteral("%1 s (%2 ok)").arg(r.connectSeconds, 0, 'f', 2).arg(r.connected));
            add(QStringLiteral("c"), QStringLiteral("service CPU, mean over the steady load"),
                QStringLiteral("%1 %").arg(r.cpuPercent, 0, 'f', 1), QStringLiteral("< 25 %"), r.cpuPercent < 25.0);
            add(QStringLiteral("c"), QStringLiteral("service CPU, highest 10 s"),
                QStringLiteral("%1 %").arg(r.cpuPeakPercent, 0, 'f', 1));
            // The larger of the sampled peak and the service's own figure. A reading of 0 fails,
            // so a missing figure cannot pass.
            const long rss = std::max(r.peakRssKb, hwm);
            add(QStringLiteral("c"), QStringLiteral("service RSS, highest"),
                QStringLiteral("%1 MB").arg(rss / 1024.0, 0, 'f', 0), QStringLiteral("< 1024 MB"),
                rss > 0 && rss < 1024 * 1024);
            add(QStringLiteral("c"), QStringLiteral("packets sent / stored"),
                QStringLiteral("%1 / %2").arg(r.sent).arg(r.stored), QStringLiteral("equal"),
                r.sent == r.stored && r.error.isEmpty());
            say(QStringLiteral("  service stopped: ") + service.stop());
        }
    }

    // d) the flood on a table that already holds many rows.
    if (parts.contains(QLatin1Char('d')) && !exe.isEmpty()) {
        // Part d fills rtdatanew first, then floods with the same stations as part a.
        say(QStringLiteral("[d] pre-filling rtdatanew with %1 rows").arg(prefillRows));
        BenchDatabase db;
        QString error;
        ServiceProcess service;
        bool ok = createBenchDatabase(QDir(work).filePath(QStringLiteral("d")), stations, &db, &error);
        const auto fillStart = SteadyClock::now();
        // PostgreSQL gets the config and SQLite the file. The progress callback prints every count
        // below 2,000,000, then only multiples of 2,000,000.
        ok = ok &&
             prefillRealTime(onPostgres ? db.config : db.file, prefillRows, 1000, 10, &error, [fillStart](int64_t n) {
                 if (n % 2000000 == 0 || n < 2000000)
                     say(QStringLiteral("  %1 rows, %2 s")
                             .arg(n)
                             .arg(secondsBetween(fillStart, SteadyClock::now()), 0, 'f', 0));
             });
        if (ok)
            say(QStringLiteral("  pre-filled in %1 s").arg(secondsBetween(fillStart, SteadyClock::now()), 0, 'f', 0));
        if (!ok || !service.start(exe, db.config, db.password, 120000, &error)) {
            say(QStringLiteral("  ERROR: ") + error);
            add(QStringLiteral("d"), QStringLiteral("pre-fill / service start"), QStringLiteral("failed"), {}, false);
        } else {
            LoadOptions o = flood;
            // The data time starts after the flood of part a, at 2023-01-01.
            o.firstDataTime = QDateTime(QDate(2023, 1, 1), QTime(0, 0));
            const RunOutcome r = runLoad(service, db, floodStations, o, QStringLiteral("d"));
            describe(QStringLiteral("flood on a full table"), r);
            {
                // A poller of its own, scoped so its connection is closed before the offered run.
                // On PostgreSQL maxRowId is a full count.
                CommitPoller poller(db.config, QStringLiteral("bench_rows_d"));
                add(QStringLiteral("d"), QStringLiteral("rows in rtdatanew at the end"),
                    QString::number(poller.maxRowId()));
            }
            add(QStringLiteral("d"), QStringLiteral("stored packets/s with %1 rows first").arg(prefillRows),
                QString::number(r.sustainedRate, 'f', 0));
            add(QStringLiteral("d"), QStringLiteral("delay p50 / p99, flood"),
                QStringLiteral("%1 / %2 s").arg(r.p50, 0, 'f', 3).arg(r.p99, 0, 'f', 3));
            // Compared only when part a ran in this invocation and its first flood stored
            // something.
            if (floodA && floodA->sustainedRate > 0) {
                const double ratio = r.sustainedRate / floodA->sustainedRate;
                add(QStringLiteral("d/a"), QStringLiteral("full-table rate / empty-table rate"),
                    QString::number(ratio, 'f', 2), QStringLiteral(">= 0.80"), ratio >= 0.8 && r.error.isEmpty());
            }
            if (rate > 0 && service.running()) // the delay target on the full table too
                offeredRun(QStringLiteral("d"), service, db, o, QDateTime(QDate(2023, 7, 1), QTime(0, 0)),
                           QStringLiteral("d2"), QStringLiteral("offered rate on a full table"));
            say(QStringLiteral("  service stopped: ") + service.stop());
        }
    }

    // j) the flood with the receive journal and without it (centre property receivejournal=0).
    if (parts.contains(QLatin1Char('j')) && !exe.isEmpty()) {
        std::vector<double> with, without;
        for (int pair = 1; pair <= pairs; ++pair) {
            for (const bool journal : {true, false}) {
                say(QStringLiteral("[j%1] flood %2 the receive journal")
                        .arg(pair)
                        .arg(journal ? QStringLiteral("with") : QStringLiteral("without")));
                BenchDatabase db;
                QString error;
                ServiceProcess service;
                // Folders are named by pair and journal: j11 and j10 for the first pair.
                const QString folder = QDir(work).filePath(QStringLiteral("j%1%2").arg(pair).arg(journal ? 1 : 0));
                bool ok = createBenchDatabase(folder, stations, &db, &error);
                // The property is written before the service starts, so the service finds it in
                // the catalog from the outset.
                if (ok && !journal) {
                    DbConfig::setPath(db.config);
                    {
                        QSqlDatabase conn = DBIO::openConnection(QStringLiteral("bench_setting"));
                        DBIO::ExecuteSQL(
                            QStringLiteral("insert into centerProperty (propertyName, propertyValue) values (?,?)"),
                            {QStringLiteral("receivejournal"), QStringLiteral("0")}, conn);
                    }
                    DBIO::closeConnection(QStringLiteral("bench_setting"));
                    DbConfig::setPath(QString());
                }
                if (!ok || !service.start(exe, db.config, db.password, 30000, &error)) {
                    say(QStringLiteral("  ERROR: ") + error);
                    // A run that cannot start is skipped. Its median then rests on fewer runs, and
                    // no failure row is added.
                    continue;
                }
                LoadOptions o = flood;
                o.firstDataTime = QDateTime(QDate(2021, 1, 1), QTime(0, 0));
                const RunOutcome r = runLoad(service, db, floodStations, o, QStringLiteral("j"));
                describe(journal ? QStringLiteral("with journal") : QStringLiteral("without journal"), r);
                (journal ? with : without).push_back(r.sustainedRate);
                say(QStringLiteral("  service stopped: ") + service.stop());
                // Each folder goes as soon as its run ends, unless --keep is given.
                if (!p.isSet(keepOpt))
                    QDir(folder).removeRecursively();
            }
        }
        // The ratio is given only when both sides have runs and the run without the journal stored
        // something.
        if (!with.empty() && !without.empty() && median(without) > 0) {
            const double ratio = median(with) / median(without);
            add(QStringLiteral("j"), QStringLiteral("stored packets/s with / without the journal"),
                QStringLiteral("%1 / %2").arg(median(with), 0, 'f', 0).arg(median(without), 0, 'f', 0));
            add(QStringLiteral("j"), QStringLiteral("journal rate ratio"), QString::number(ratio, 'f', 2),
                QStringLiteral(">= 0.90"), ratio >= 0.9);
        }
    }

    // o) the PostgreSQL server stopped for a while and started again under a steady flood.
    if (parts.contains(QLatin1Char('o')) && !exe.isEmpty()) {
        // These two are read here, so they take their quick values only when part o runs.
        const double outage = std::max(1.0, num(outageOpt, 10));
        const double offered = std::max(1.0, num(outageRateOpt, 500));
        // Without both, part o prints its need and adds no row.
        if (!onPostgres || !p.isSet(pgDirOpt)) {
            say(QStringLiteral("[o] needs --backend postgresql and --pg-dir (run.sh gives both)"));
        } else {
            say(QStringLiteral("[o] %1 stations at %2 packets/s; the server stopped for %3 s")
                    .arg(stations)
                    .arg(offered)
                    .arg(outage));
            BenchDatabase db;
            QString error;
            ServiceProcess service;
            if (!createBenchDatabase(QDir(work).filePath(QStringLiteral("o")), stations, &db, &error) ||
                !service.start(exe, db.config, db.password, 30000, &error)) {
                say(QStringLiteral("  ERROR: ") + error);
                add(QStringLiteral("o"), QStringLiteral("service start"), QStringLiteral("failed"), {}, false);
            } else {
                const QString pgDir = p.value(pgDirOpt);
                const int pgPort = p.value(pgPortOpt).toInt();
                // While the server is down its port is held (bound, not listening: connecting is
                // refused as with no server), so no other program's server takes it meanwhile.
                int portHolder = -1;
                // Runs the script with "pause" or "resume" and the server's folder, and returns
                // whether it exited with 0. Resume closes the held port first so the server can
                // bind it again. After pause it binds the port, retrying up to 50 times 100 ms,
                // because the port may still be taken just after the server stops.
                const auto server = [&](const char *what) {
                    const bool resume = qstrcmp(what, "resume") == 0;
                    if (resume && portHolder >= 0) {
                        ::close(portHolder);
                        portHolder = -1;
                    }
                    const bool ok = QProcess::execute(QStringLiteral("tools/pg-throwaway.sh"),
                                                      {QString::fromLatin1(what), pgDir}) == 0;
                    if (!resume) {
                        portHolder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                        sockaddr_in a{};
                        a.sin_family = AF_INET;
                        a.sin_port = htons(quint16(pgPort));
                        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                        for (int tries = 0;
                             tries < 50 && ::bind(portHolder, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0; ++tries)
                            std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    }
                    return ok;
                };
                // The run lasts the outage plus 30 s. The window is a rate of packets for the
                // outage plus 120 s: 2,000/s and 60 s give 360,000, against 180,000 packets sent
                // in all.
                LoadOptions o = flood;
                o.port = service.port();
                o.rate = offered;
                o.duration = outage + 30;
                o.window = int64_t(offered * (outage + 120));
                o.firstDataTime = QDateTime(QDate(2024, 1, 1), QTime(0, 0));
                CommitPoller poller(db.config, QStringLiteral("bench_poll_o"));
                LoadClients clients(o, floodStations);
                LoadResult result;
                std::thread loadThread([&clients, &result] { result = clients.run(); });
                SteadyClock::time_point connectedAt{}, stoppedAt{}, resumedAt{}, caughtUpAt{};
                int64_t backlog = -1, committed = 0;
                // The outage plus 400 s, for the whole of part o.
                const auto hardEnd = SteadyClock::now() + std::chrono::seconds(int(outage) + 400);
                for (;;) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(250));
                    const auto now = SteadyClock::now();
                    // The table is counted only while the server is up: before the stop and after
                    // the restart. A failed count (-1) keeps the last figure.
                    if (stoppedAt == SteadyClock::time_point{} || resumedAt != SteadyClock::time_point{}) {
                        const int64_t c = poller.count();
                        if (c >= 0) {
                            committed = c;
                            clients.committed.store(c);
                        }
                    }
                    if (connectedAt == SteadyClock::time_point{} && clients.allConnected.load())
                        connectedAt = now;
                    // The server is paused once every client has been connected for 10 s.
                    if (connectedAt != SteadyClock::time_point{} && stoppedAt == SteadyClock::time_point{} &&
                        secondsBetween(connectedAt, now) >= 10) {
                        say(QStringLiteral("  stopping the server; %1 sent, %2 stored")
                                .arg(clients.sentSoFar.load())
                                .arg(committed));
                        server("pause");
                        stoppedAt = SteadyClock::now();
                    }
                    // After the outage, the packets sent so far become the backlog the restarted
                    // server must store.
                    if (stoppedAt != SteadyClock::time_point{} && resumedAt == SteadyClock::time_point{} &&
                        secondsBetween(stoppedAt, now) >= outage) {
                        backlog = clients.sentSoFar.load();
                        server("resume");
                        resumedAt = SteadyClock::now();
                        say(QStringLiteral("  server started again; %1 sent").arg(backlog));
                    }
                    // The backlog counts as stored once the committed rows reach it. The time is
                    // measured from the restart.
                    if (resumedAt != SteadyClock::time_point{} && caughtUpAt == SteadyClock::time_point{} &&
                        committed >= backlog) {
                        caughtUpAt = now;
                        say(QStringLiteral("  backlog stored %1 s after the restart")
                                .arg(secondsBetween(resumedAt, now), 0, 'f', 1));
                    }
                    // The loop ends when sending is done, the backlog is stored and every sent
                    // packet is committed.
                    if (clients.sendingDone.load() && caughtUpAt != SteadyClock::time_point{} &&
                        committed >= clients.sentSoFar.load())
                        break;
                    if (!service.running() || now > hardEnd) {
                        say(QStringLiteral("  ERROR: ") + (service.running() ? QStringLiteral("no end in time")
                                                                             : QStringLiteral("the service ended")));
                        clients.abort = true;
                        break;
                    }
                }
                clients.release = true;
                loadThread.join();
                // If the loop ended during the outage, the server is started again so it is not
                // left stopped.
                if (stoppedAt != SteadyClock::time_point{} && resumedAt == SteadyClock::time_point{})
                    server("resume");
                // A count of -1 (failed query) makes the sent/stored row fail.
                const int64_t stored = poller.count();
                add(QStringLiteral("o"), QStringLiteral("sent / stored, server stopped %1 s").arg(outage),
                    QStringLiteral("%1 / %2").arg(result.sent).arg(stored), QStringLiteral("equal"),
                    stored == result.sent);
                add(QStringLiteral("o"), QStringLiteral("backlog (%1 packets) stored after restart").arg(backlog),
                    caughtUpAt != SteadyClock::time_point{}
                        ? QStringLiteral("%1 s").arg(secondsBetween(resumedAt, caughtUpAt), 0, 'f', 1)
                        : QStringLiteral("never"));
                say(QStringLiteral("  service stopped: ") + service.stop());
            }
        }
    }

    // A blank line, then the table of every part's rows, each with the backend in front.
    say(QString());
    say(QStringLiteral("backend=%1").arg(backendName));
    // The backend column is placed first though numbered %6. Negative widths left-align each
    // column.
    say(QStringLiteral("%6 %1  %2  %3  %4  %5")
            .arg(QStringLiteral("part"), -4)
            .arg(QStringLiteral("measure"), -48)
            .arg(QStringLiteral("value"), -22)
            .arg(QStringLiteral("target"), -11)
            .arg(QStringLiteral("result"))
            .arg(QStringLiteral("backend"), -10));
    say(QString(100, QLatin1Char('-')));
    for (const TableRow &r : table)
        say(QStringLiteral("%6 %1  %2  %3  %4  %5")
                .arg(r.part, -4)
                .arg(r.measure, -48)
                .arg(r.value, -22)
                .arg(r.target, -11)
                .arg(r.verdict)
                .arg(backendName, -10));
    // Removes the handler before messages goes out of scope at the end of main.
    UserMessages::install(nullptr);
    // Exit code 1 if any judged row failed, 0 otherwise. Bad options return 2 earlier.
    return failures == 0 ? 0 : 1;
}
