/*
 * Runs the simulated stations on one asio::io_context. Each Connection connects to the endpoint
 * with retries, reads the centre's bytes and answers its requests, and uploads timed packets (real
 * time, history, run status) or, in replay mode, the recorded lines that loadReplay assigned to
 * it. Every packet goes through enqueue, which may split it into pieces, and leaves through
 * writeNext, which keeps one async_write per connection in flight at a time. produced and
 * mayProduce bound packet creation, and written lets maybeFinish end a bounded run early. stop
 * cancels the timers, closes idle connections and lets a grace timer close the rest.
 */
#include "SimEngine.h"

#include "SimPackets.h"

#include <QDateTime>
#include <QFile>
#include <QHash>

#include <asio.hpp>

#include <chrono>
#include <deque>
#include <random>
#include <vector>

namespace Sim
{

// Sums the complete packets written over all CNs; 0 when nothing was sent.
int64_t SimStats::totalSent() const
{
    int64_t n = 0;
    for (const auto &[cn, count] : sentByCn)
        n += count;
    return n;
}

namespace
{
using Clock = std::chrono::steady_clock;
using asio::ip::tcp;

// Converts fractional seconds to the steady clock's duration, truncating toward zero;
// seconds(0.25) is 250 ms.
std::chrono::steady_clock::duration seconds(double s)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// One write unit: a whole packet, or one piece of it when splitting. lastPiece marks the piece
// that completes the packet with CN cn, and only that piece is counted in sentByCn and written.
struct Out {
    QByteArray bytes;
    int cn = 0;
    bool lastPiece = true;
};
} // namespace

// State of one simulated station's link. Handlers capture the Connection by reference, so it must
// keep its address for the whole run, which the unique_ptr in connections provides.
struct Connection {
    Connection(asio::io_context &io, StationModel m)
        : socket(io), model(std::move(m)), realTimeTimer(io), minuteTimer(io), hourTimer(io), dayTimer(io),
          statusTimer(io), retryTimer(io)
    {
    }
    tcp::socket socket;
    StationModel model;
    // One timer per periodic upload, plus retryTimer for reconnect delays; close and stop cancel
    // all six.
    asio::steady_timer realTimeTimer, minuteTimer, hourTimer, dayTimer, statusTimer, retryTimer;
    // Pending writes in order; while writing is true the front entry is the one being written.
    std::deque<Out> queue;
    bool writing = false;
    bool connected = false;
    // Set once by close; after that close returns at once and enqueue drops new packets into
    // notSent.
    bool closed = false;
    // Connect tries so far, including the first; compared with connectRetries, so that many
    // retries follow the first try.
    int attempts = 0;
    std::array<char, 4096> readBuffer{};
    // Bytes read but not yet parsed; handleReceived consumes complete frames from its front and
    // leaves a partial frame for the next read.
    QByteArray received;
    // Data time of the last real-time record, kept so two records of a station never share a
    // second.
    QDateTime lastRealTime;
    // Last history record time per kind (0 minute, 1 hour, 2 day), so the same period is not
    // uploaded twice.
    QDateTime lastHistory[3];
    // Target time of the next real-time upload; it advances by the interval from its previous
    // value, so the schedule does not drift with handler delays.
    Clock::time_point nextRealTime;
    std::vector<QByteArray> replay; // lines waiting for this connection, in order
};

// Engine state behind the pimpl. The loop runs on the thread that calls run, so all handlers touch
// these members without locks.
struct SimEngine::Impl {
    explicit Impl(SimOptions o)
        : options(std::move(o)), random(options.seed), stopTimer(io), graceTimer(io), replayTimer(io)
    {
    }

    SimOptions options;
    asio::io_context io;
    // Seeded from options.seed; it also supplies each StationModel's seed in addStations and
    // loadReplay, so one seed gives the same station seeds in the same order.
    std::mt19937_64 random;
    std::vector<std::unique_ptr<Connection>> connections;
    SimStats stats;
    tcp::endpoint endpoint;
    asio::steady_timer stopTimer, graceTimer, replayTimer;
    bool stopping = false;
    // Connections closed so far; when it reaches connections.size() during stop, close cancels the
    // grace timer so the loop can run out of work.
    size_t closedCount = 0;
    int64_t produced = 0; // packets queued, for --max-packets
    // Complete packets written (counted on last pieces); maybeFinish compares it with maxPackets.
    int64_t written = 0;
    // Replay: every line in file order with its connection.
    std::vector<std::pair<int, QByteArray>> replayLines;
    // Index of the next replayLines entry to send; pumpReplay advances it.
    size_t replayNext = 0;
    // MNs exactly 14 characters long, in order of first appearance.
    QStringList replayMns;
    // Time of the first pumpReplay call, the base for pacing by replayRate.
    Clock::time_point replayStart;

    // A fresh distribution on the shared engine each call, giving a value in [0, 1).
    double uniform() { return std::uniform_real_distribution<double>(0.0, 1.0)(random); }
    // False once stopping or, with maxPackets > 0, when that many packets have been queued; with
    // maxPackets 3 the fourth packet is refused.
    bool mayProduce() const { return !stopping && (options.maxPackets <= 0 || produced < options.maxPackets); }

    void start(Connection &c);
    void connect(Connection &c);
    void onConnected(Connection &c);
    void read(Connection &c);
    void handleReceived(Connection &c);
    void handleRequest(Connection &c, const QByteArray &line);
    void enqueue(Connection &c, QByteArray bytes, int cn);
    void writeNext(Connection &c);
    void close(Connection &c);
    void stop();
    void maybeFinish();

    void scheduleRealTime(Connection &c, bool first);
    void sendRealTime(Connection &c);
    void scheduleHistory(Connection &c, int kind, bool first);
    void scheduleStatus(Connection &c, bool first);
    void pumpReplay();
};

SimEngine::SimEngine(SimOptions options) : d(std::make_unique<Impl>(std::move(options))) {}
SimEngine::~SimEngine() = default;

int SimEngine::stationCount() const
{
    return int(d->connections.size());
}

QStringList SimEngine::replayStations() const
{
    return d->replayMns;
}

// One connection per entry, in order; each model's seed is the next value of the engine's
// generator, so the station order changes the data.
void SimEngine::addStations(const QVector<StationEntry> &stations)
{
    for (const StationEntry &s : stations)
        d->connections.push_back(
            std::make_unique<Connection>(d->io, StationModel(s.sid, s.password, d->random(), d->options.factorCount)));
}

// Splits the file into lines that keep their CR LF, so each line is sent byte for byte as
// recorded, and gives each new MN a connection index. Without a limit every new MN gets a new
// connection. With a limit, once that many connections exist (stations from addStations included),
// new MNs wrap over the first ones: with limit 2 and MNs A, B, C, C gets 2 % 2 = 0.
bool SimEngine::loadReplay(QString *error)
{
    QFile f(d->options.replayFile);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read ") + d->options.replayFile;
        return false;
    }
    const QByteArray all = f.readAll();
    QHash<QByteArray, int> byMn;
    const int limit = d->options.replayConnections;
    qsizetype from = 0;
    while (from < all.size()) {
        qsizetype end = all.indexOf("\r\n", from);
        // A last line without CR LF is played as it is.
        end = end < 0 ? all.size() : end + 2;
        const QByteArray line = all.mid(from, end - from);
        from = end;
        // Blank or whitespace-only lines are dropped and get no connection.
        if (line.trimmed().isEmpty())
            continue;
        const QByteArray mn = mnOf(line);
        auto it = byMn.find(mn);
        if (it == byMn.end()) {
            int index;
            if (limit > 0 && int(d->connections.size()) >= limit) {
                index = int(byMn.size()) % limit;
            } else {
                index = int(d->connections.size());
                // A line without an MN field plays on a station named REPLAY.
                const QString sid = mn.isEmpty() ? QStringLiteral("REPLAY") : QString::fromLatin1(mn);
                d->connections.push_back(std::make_unique<Connection>(
                    d->io, StationModel(sid, QStringLiteral("123456"), d->random(), d->options.factorCount)));
            }
            it = byMn.insert(mn, index);
            // Every MN gets a connection, but only 14-character ones are reported by
            // replayStations.
            if (mn.size() == 14)
                d->replayMns.push_back(QString::fromLatin1(mn));
        }
        d->replayLines.emplace_back(it.value(), line);
    }
    // A file made only of blank lines is an error as well.
    if (d->replayLines.empty()) {
        *error = QStringLiteral("no line in ") + d->options.replayFile;
        return false;
    }
    return true;
}

SimStats SimEngine::run()
{
    Impl &e = *d;
    const QString host = QString::fromStdString(e.options.host).trimmed();
    const std::string address =
        host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ? "127.0.0.1" : e.options.host;
    e.endpoint = tcp::endpoint(asio::ip::make_address(address), e.options.port);
    const auto started = Clock::now();
    for (auto &c : e.connections)
        e.start(*c);
    if (!e.options.replayFile.isEmpty()) {
        // Give the connections a moment, then play.
        e.replayStart = Clock::now() + std::chrono::milliseconds(500);
        e.replayTimer.expires_at(e.replayStart);
        e.replayTimer.async_wait([&e](const asio::error_code &ec) {
            if (!ec)
                e.pumpReplay();
        });
    }
    // The duration timer calls stop; maybeFinish may re-arm it sooner for a bounded or replayed
    // run.
    e.stopTimer.expires_after(seconds(e.options.duration));
    e.stopTimer.async_wait([&e](const asio::error_code &ec) {
        if (!ec)
            e.stop();
    });
    // The loop ends when every connection is closed; the bound keeps a stuck peer from holding it.
    e.io.run_for(seconds(e.options.duration + 10.0));
    // Wall time from before the first connect until the loop ended.
    e.stats.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    // A station that tried but never connected counts once as a failure, however many retries it
    // made.
    for (auto &c : e.connections)
        if (!c->connected && c->attempts > 0)
            ++e.stats.connectFailures;
    return e.stats;
}

void SimEngine::Impl::start(Connection &c)
{
    connect(c);
}

// attempts rises before each try. With connectRetries 3 a station tries up to 4 times: failures at
// attempts 1 to 3 retry after 500 to 999 ms, and the failure at attempts 4 closes it.
void SimEngine::Impl::connect(Connection &c)
{
    ++c.attempts;
    c.socket.async_connect(endpoint, [this, &c](const asio::error_code &ec) {
        // A connect that completes after stop began closes the socket instead of starting uploads.
        if (stopping) {
            close(c);
            return;
        }
        if (ec) {
            asio::error_code ignored;
            // The failed socket is closed so that the next async_connect opens it anew.
            c.socket.close(ignored);
            if (c.attempts <= options.connectRetries) {
                ++stats.connectRetries;
                c.retryTimer.expires_after(std::chrono::milliseconds(500 + int(uniform() * 500)));
                c.retryTimer.async_wait([this, &c](const asio::error_code &e2) {
                    if (!e2 && !stopping)
                        connect(c);
                });
            } else {
                close(c);
            }
            return;
        }
        onConnected(c);
    });
}

// Starts reading. In replay mode only recorded lines are sent, so it returns there; otherwise it
// arms each enabled periodic upload. A negative real-time interval disables real-time data. With
// run times enabled, one run-time record for yesterday is sent at once.
void SimEngine::Impl::onConnected(Connection &c)
{
    c.connected = true;
    ++stats.connections;
    asio::error_code ignored;
    // Disables Nagle so that small packets and split pieces are not held back to be coalesced.
    c.socket.set_option(tcp::no_delay(true), ignored);
    read(c);
    if (!options.replayFile.isEmpty())
        return;
    if (options.realtimeInterval >= 0)
        scheduleRealTime(c, true);
    if (options.minute)
        scheduleHistory(c, 0, true);
    if (options.hour)
        scheduleHistory(c, 1, true);
    if (options.day)
        scheduleHistory(c, 2, true);
    if (options.runStatus)
        scheduleStatus(c, true);
    if (options.runTime && mayProduce()) {
        // Yesterday's run times, as a logger sends them after midnight.
        const QDateTime yesterday(QDate::currentDate().addDays(-1), QTime(0, 0));
        ++produced;
        enqueue(c, packet(c.model, 2041, runTimeCp(c.model, yesterday), QDateTime::currentDateTime()), 2041);
    }
}

// Keeps one read pending: each completion appends to received, parses what is complete and issues
// the next read, until an error ends the chain.
void SimEngine::Impl::read(Connection &c)
{
    c.socket.async_read_some(asio::buffer(c.readBuffer), [this, &c](const asio::error_code &ec, size_t n) {
        if (ec) {
            if (!stopping && !c.closed) {
                // End of stream or a reset counts as the centre closing. An aborted read, which
                // happens when the socket is closed locally, is not counted.
                if (ec == asio::error::eof || ec == asio::error::connection_reset)
                    ++stats.closedByCentre;
                else if (ec != asio::error::operation_aborted)
                    ++stats.readErrors;
                close(c);
            }
            return;
        }
        c.received.append(c.readBuffer.data(), qsizetype(n));
        handleReceived(c);
        read(c);
    });
}

// Consumes complete frames from the front of received: binary commands starting with 0x04, and
// text lines starting with '#' and ending in CR LF. Bytes before either marker are dropped as one
// bad request. The loop returns at an incomplete frame and handles at most 10000 frames per call.
void SimEngine::Impl::handleReceived(Connection &c)
{
    QByteArray &b = c.received;
    for (int guard = 0; guard < 10000 && !b.isEmpty(); ++guard) {
        if (uchar(b[0]) == 0x04) {
            // Binary command: 0x04, letter, length (high byte first), ... CRC.
            if (b.size() < 4)
                return;
            // Bytes 2 and 3 give the whole command's length; 0x00 0x20 means 32 bytes. A length
            // outside 16..1024 drops only the leading 0x04, so scanning resumes at the next byte.
            const int length = (uchar(b[2]) << 8) | uchar(b[3]);
            if (length < 16 || length > 1024) {
                b.remove(0, 1);
                ++stats.badRequests;
                continue;
            }
            if (b.size() < length)
                return;
            ++stats.binaryCommands;
            // The command's content is not inspected; every binary command of valid length gets a
            // run-status answer while production is allowed.
            b.remove(0, length);
            // Answer the equipment-status request with the current run status.
            if (mayProduce()) {
                ++produced;
                const QDateTime now = QDateTime::currentDateTime();
                enqueue(c, packet(c.model, 2021, runStatusCp(c.model, now), now), 2021);
            }
            continue;
        }
        const qsizetype start = b.indexOf('#');
        const qsizetype binary = b.indexOf('\x04');
        // No marker at position 0: cut up to the earlier marker found, or, when neither occurs,
        // clear everything.
        if (start != 0 && binary != 0) {
            // Garbage before the next packet.
            qsizetype cut = start < 0 ? binary : (binary < 0 ? start : std::min(start, binary));
            if (cut < 0)
                cut = b.size();
            b.remove(0, cut);
            ++stats.badRequests;
            continue;
        }
        const qsizetype eol = b.indexOf("\r\n");
        if (eol < 0) {
            // A text frame without CR LF is kept while the buffer is at most 64 KiB; beyond that
            // the buffer is discarded as one bad request.
            if (b.size() > 65536) {
                b.clear();
                ++stats.badRequests;
            }
            return;
        }
        // The line keeps its CR LF, which packetIsValid strips.
        const QByteArray line = b.left(eol + 2);
        b.remove(0, eol + 2);
        handleRequest(c, line);
    }
}

// Every parsed request is counted in requestsByCn, even one for another MN. The MN check is
// skipped in replay mode, where one connection may carry several MNs. History CNs 2051, 2061 and
// 2031 and run-time CN 2041 are answered with one packet per record time; other CNs get no answer.
void SimEngine::Impl::handleRequest(Connection &c, const QByteArray &line)
{
    const Request r = parseRequest(line);
    if (!r.ok) {
        ++stats.badRequests;
        return;
    }
    ++stats.requestsByCn[r.cn];
    if (r.mn != c.model.sid() && options.replayFile.isEmpty()) {
        ++stats.badRequests;
        return;
    }
    const QDateTime now = QDateTime::currentDateTime();
    switch (r.cn) {
    case 2051:
    case 2061:
    case 2031:
        // historyTimes limits the answer to maxRecords times, none later than now; mayProduce can
        // cut it off midway.
        for (const QDateTime &t : historyTimes(r.cn, r.begin, r.end, now, options.maxRecords)) {
            if (!mayProduce())
                break;
            ++produced;
            enqueue(c, packet(c.model, r.cn, historyCp(c.model, r.cn, t), now), r.cn);
        }
        break;
    case 2041:
        for (const QDateTime &day : runTimeDays(r.begin, r.end, now, options.maxRecords)) {
            if (!mayProduce())
                break;
            ++produced;
            enqueue(c, packet(c.model, 2041, runTimeCp(c.model, day), now), 2041);
        }
        break;
    default:
        break;
    }
}

// Queues the packet, split into pieces when asked, and starts writing if the connection is idle. A
// packet for a closed or not yet connected station is dropped and counted in notSent.
void SimEngine::Impl::enqueue(Connection &c, QByteArray bytes, int cn)
{
    if (c.closed || !c.connected) {
        ++stats.notSent;
        return;
    }
    if (options.split && bytes.size() > 1) {
        // Several writes of random sizes; the last piece completes the packet.
        qsizetype at = 0;
        while (at < bytes.size()) {
            const qsizetype rest = bytes.size() - at;
            // Each piece is 1 + floor(uniform * rest) bytes, never more than rest; with rest 10
            // and uniform 0.35 the piece is 4 bytes.
            const qsizetype piece =
                rest <= 1 ? rest : std::min<qsizetype>(rest, 1 + qsizetype(uniform() * double(rest)));
            // lastPiece is set on the piece that reaches the end of the packet.
            c.queue.push_back({bytes.mid(at, piece), cn, at + piece >= bytes.size()});
            at += piece;
        }
    } else {
        c.queue.push_back({std::move(bytes), cn, true});
    }
    if (!c.writing)
        writeNext(c);
}

// Writes the front entry, and in the completion pops it and writes the next, so pieces leave in
// queue order. An empty queue ends writing, and during stop it closes the connection, because stop
// left a writing connection open so its queue could drain.
void SimEngine::Impl::writeNext(Connection &c)
{
    if (c.queue.empty() || c.closed) {
        c.writing = false;
        if (stopping)
            close(c);
        return;
    }
    c.writing = true;
    const Out &out = c.queue.front();
    // The buffer points into the front Out, which stays in the deque until this write completes;
    // push_back on a deque does not move existing elements.
    asio::async_write(c.socket, asio::buffer(out.bytes.constData(), size_t(out.bytes.size())),
                      [this, &c](const asio::error_code &ec, size_t n) {
                          if (c.queue.empty()) {
                              c.writing = false;
                              return;
                          }
                          if (ec) {
                              if (!c.closed) {
                                  ++stats.writeErrors;
                                  close(c);
                              }
                              c.writing = false;
                              return;
                          }
                          // Bytes are counted for every piece, but a packet only once, on its last
                          // piece.
                          stats.bytesSent += int64_t(n);
                          const Out done = c.queue.front();
                          c.queue.pop_front();
                          if (done.lastPiece) {
                              ++stats.sentByCn[done.cn];
                              ++written;
                              // With realtimeInterval 0, each completed real-time packet triggers
                              // the next, which gives back-to-back uploads.
                              if (done.cn == 2011 && options.realtimeInterval == 0.0 && options.replayFile.isEmpty() &&
                                  mayProduce())
                                  sendRealTime(c);
                          }
                          writeNext(c);
                          // Checked after each write, because the last write of a bounded run is
                          // what lets the run end.
                          maybeFinish();
                      });
}

// Idempotent: cancels the connection's timers, shuts down and closes the socket, which aborts its
// pending read and write, and counts it once. During stop, the last close cancels the grace timer.
void SimEngine::Impl::close(Connection &c)
{
    if (c.closed)
        return;
    c.closed = true;
    asio::error_code ignored;
    for (asio::steady_timer *t :
         {&c.realTimeTimer, &c.minuteTimer, &c.hourTimer, &c.dayTimer, &c.statusTimer, &c.retryTimer})
        t->cancel();
    c.socket.shutdown(tcp::socket::shutdown_both, ignored);
    c.socket.close(ignored);
    ++closedCount;
    if (stopping && closedCount >= connections.size())
        graceTimer.cancel();
}

// Runs once. It cancels the stop and replay timers and every connection's timers, closes idle
// connections at once, and gives writing ones 2 s before the grace timer closes all of them.
void SimEngine::Impl::stop()
{
    if (stopping)
        return;
    stopping = true;
    stopTimer.cancel();
    replayTimer.cancel();
    for (auto &c : connections) {
        for (asio::steady_timer *t :
             {&c->realTimeTimer, &c->minuteTimer, &c->hourTimer, &c->dayTimer, &c->statusTimer, &c->retryTimer})
            t->cancel();
        // A connection still writing closes when its queue is empty.
        if (!c->writing)
            close(*c);
    }
    // When all are already closed, no grace timer is armed and the loop can run out of work.
    if (closedCount >= connections.size())
        return;
    graceTimer.expires_after(std::chrono::seconds(2));
    graceTimer.async_wait([this](const asio::error_code &) {
        for (auto &c : connections)
            close(*c);
    });
}

// Ends a finished run early. Once the packets allowed by maxPackets are all written, or every
// replay line has been played, and no queue holds data, stop is scheduled 500 ms later in place of
// the duration timer.
void SimEngine::Impl::maybeFinish()
{
    // With --max-packets the run ends once they are all written (and the replay once played).
    const bool replayDone = !options.replayFile.isEmpty() && replayNext >= replayLines.size();
    const bool bounded = options.maxPackets > 0 && written >= options.maxPackets;
    if (stopping || !(bounded || replayDone))
        return;
    for (auto &c : connections)
        if (!c->queue.empty())
            return;
    // A moment for the centre to read the last bytes before the connections close.
    stopTimer.cancel();
    stopTimer.expires_after(std::chrono::milliseconds(500));
    stopTimer.async_wait([this](const asio::error_code &ec) {
        if (!ec)
            stop();
    });
}

// With interval 0 only the first call sends, and later packets follow completed writes. Otherwise
// the first upload comes at a random point within one interval to spread the stations, and later
// ones at fixed steps from it. A target already past is moved to now, so a late handler sends once
// at once instead of catching up.
void SimEngine::Impl::scheduleRealTime(Connection &c, bool first)
{
    if (options.realtimeInterval == 0.0) {
        if (first)
            sendRealTime(c);
        return;
    }
    const auto now = Clock::now();
    if (first)
        c.nextRealTime = now + seconds(uniform() * options.realtimeInterval);
    else
        c.nextRealTime += seconds(options.realtimeInterval);
    if (c.nextRealTime < now)
        c.nextRealTime = now;
    c.realTimeTimer.expires_at(c.nextRealTime);
    c.realTimeTimer.async_wait([this, &c](const asio::error_code &ec) {
        if (ec || stopping || c.closed)
            return;
        sendRealTime(c);
        scheduleRealTime(c, false);
    });
}

// Builds one real-time packet for the current second, malformed at malformedRate, and at alarmRate
// follows it with an alarm packet for the same data time.
void SimEngine::Impl::sendRealTime(Connection &c)
{
    if (!mayProduce() || c.closed)
        return;
    const QDateTime now = QDateTime::currentDateTime();
    // One record per second and station: a second already used moves on by one.
    QDateTime dataTime = now.addMSecs(-now.time().msec());
    // Two sends at 10:00:05.200 and 10:00:05.900 get data times 10:00:05 and 10:00:06.
    if (c.lastRealTime.isValid() && dataTime <= c.lastRealTime)
        dataTime = c.lastRealTime.addSecs(1);
    c.lastRealTime = dataTime;
    ++produced;
    QByteArray p = packet(c.model, 2011, realTimeCp(c.model, dataTime), now);
    if (options.malformedRate > 0 && uniform() < options.malformedRate) {
        // The min keeps the chosen kind at most MalformationKinds - 1.
        const int kind = std::min(int(uniform() * MalformationKinds), MalformationKinds - 1);
        p = malform(p, Malformation(kind));
        ++stats.malformed[kind];
    }
    enqueue(c, std::move(p), 2011);
    if (options.alarmRate > 0 && uniform() < options.alarmRate && mayProduce()) {
        ++produced;
        enqueue(c, packet(c.model, 2072, alarmCp(c.model, dataTime), now), 2072);
    }
}

// Kinds 0, 1 and 2 are minute, hour and day history with CNs 2051, 2061 and 2031. Each wait runs
// to the next interval boundary on the local clock plus up to min(5 s, interval/4); with interval
// 600 at 10:07:30 that is 150 s plus up to 5 s. A first upload with an interval of 5 s or less
// waits a random part of one interval.
void SimEngine::Impl::scheduleHistory(Connection &c, int kind, bool first)
{
    static const int cns[3] = {2051, 2061, 2031};
    // Intervals below 1 s are raised to 1 s.
    const int interval =
        std::max(1, kind == 0 ? options.minuteInterval : (kind == 1 ? options.hourInterval : options.dayInterval));
    asio::steady_timer &timer = kind == 0 ? c.minuteTimer : (kind == 1 ? c.hourTimer : c.dayTimer);
    // Next boundary of the interval on the local clock, a little after it as loggers do.
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime boundary = alignDown(now, interval).addSecs(interval);
    double wait = now.msecsTo(boundary) / 1000.0 + uniform() * std::min(5.0, interval / 4.0);
    if (first && interval <= 5)
        wait = uniform() * interval;
    timer.expires_after(seconds(wait));
    timer.async_wait([this, &c, kind, interval](const asio::error_code &ec) {
        if (ec || stopping || c.closed)
            return;
        const int cn = cns[kind];
        // The record of the period that just ended.
        const QDateTime now = QDateTime::currentDateTime();
        // At 10:10:02 with interval 600 the record is for 10:00:00; if that time or a later one
        // was already sent, the period after the last one sent is used instead.
        QDateTime t = alignDown(now, interval).addSecs(-interval);
        if (c.lastHistory[kind].isValid() && t <= c.lastHistory[kind])
            t = c.lastHistory[kind].addSecs(interval);
        c.lastHistory[kind] = t;
        if (mayProduce()) {
            ++produced;
            enqueue(c, packet(c.model, cn, historyCp(c.model, cn, t), now), cn);
        }
        scheduleHistory(c, kind, false);
    });
}

void SimEngine::Impl::scheduleStatus(Connection &c, bool first)
{
    // Intervals below 1 s become 1 s; the first report waits a random part of one interval.
    const double interval = std::max(1, options.runStatusInterval);
    c.statusTimer.expires_after(seconds(first ? uniform() * interval : interval));
    c.statusTimer.async_wait([this, &c](const asio::error_code &ec) {
        if (ec || stopping || c.closed)
            return;
        if (mayProduce()) {
            ++produced;
            const QDateTime now = QDateTime::currentDateTime();
            // The data time is cut to the whole second.
            enqueue(c, packet(c.model, 2021, runStatusCp(c.model, now.addMSecs(-now.time().msec())), now), 2021);
        }
        scheduleStatus(c, false);
    });
}

// Sends every line that is due, then checks again every 10 ms. With rate r, floor(t * r) + 1 lines
// are due after t seconds; at rate 20 after 0.5 s that is 11 lines. With rate 0 all lines are due
// at once. When production stops with lines left, the rest is marked played so maybeFinish can end
// the run.
void SimEngine::Impl::pumpReplay()
{
    if (stopping)
        return;
    size_t due = replayLines.size();
    if (options.replayRate > 0) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - replayStart).count();
        due = std::min(replayLines.size(), size_t(elapsed * options.replayRate) + 1);
    }
    while (replayNext < due && mayProduce()) {
        auto &[index, line] = replayLines[replayNext++];
        Connection &c = *connections[size_t(index)];
        ++produced;
        // The line is sent as recorded; its CN, read from the text, is used only for the
        // statistics.
        enqueue(c, line, cnOf(line));
    }
    if (replayNext < replayLines.size() && mayProduce()) {
        replayTimer.expires_after(std::chrono::milliseconds(10));
        replayTimer.async_wait([this](const asio::error_code &ec) {
            if (!ec)
                pumpReplay();
        });
    } else {
        if (!mayProduce())
            replayNext = replayLines.size();
        maybeFinish();
    }
}

} // namespace Sim
