/*
 * Drives the benchmark's simulated stations on one io_context. connectAll opens every socket to
 * the loopback port, and the last attempt to complete starts the sending phase: it arms the end
 * timer and then starts either pump (flood) or one staggered timer per station (steady). Both
 * paths call send, which stamps a pre-built PacketTemplate with a DataTime and QN and writes it.
 * Each station has at most one write in flight, guarded by its writing flag, because every write
 * uses the station's single out buffer. finish stops the sending, and watch closes the sockets
 * only after the controller sets release.
 */
#include "LoadClients.h"

#include "Hj212.h"
#include "SimPackets.h"

#include <cstring>
#include <random>

using asio::ip::tcp;
using SteadyClock = std::chrono::steady_clock;

namespace
{
// Seconds since 1970-01-01 00:00:00 of a date and time taken as written (no time zone):
// the packets only carry the digits.
int64_t wallSeconds(const QDateTime &t)
{
    // Days after the Julian day of 1970-01-01 (2440588), times 86400, plus the whole seconds of
    // the time of day; milliseconds are dropped. Example: 2020-06-01 00:00:00 is 18414 days,
    // giving 1590969600 s.
    return (t.date().toJulianDay() - 2440588) * 86400 + t.time().msecsSinceStartOfDay() / 1000;
}

// Writes exactly count digits of a non-negative value, right to left and zero-padded, so (7, 2)
// gives "07" and any higher digits are lost; no terminator is written, so digits inside a packet
// can be overwritten in place.
void putDigits(char *out, int value, int count)
{
    for (int i = count - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
}

// yyyyMMddHHmmss of wallSeconds (the usual days-to-civil-date conversion).
void putTime14(char *out, int64_t seconds)
{
    // Floor division, so a negative count falls on the previous day and second stays in 0..86399.
    int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const int64_t second = seconds - days * 86400;
    // Moves the epoch to 0000-03-01, so each year runs from March to February and the leap day
    // comes last; 146097 days make one 400-year era. Example: 1590969600 s gives 18414 days, era
    // 5, doe 7397, yoe 20, doy 92, mp 3, hence 2020-06-01, written as 20200601000000.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March-based year before, hence the +1.
    const int year = int(yoe + era * 400 + (month <= 2 ? 1 : 0));
    putDigits(out, year, 4);
    putDigits(out + 4, month, 2);
    putDigits(out + 6, day, 2);
    putDigits(out + 8, int(second / 3600), 2);
    putDigits(out + 10, int(second / 60 % 60), 2);
    putDigits(out + 12, int(second % 60), 2);
}

// A real-time packet of the station made once with the simulator's values; each send
// writes its own DataTime and QN into a copy and the CRC anew. Making every packet from the
// model would cost the load more CPU than the centre spends storing it, on the same cores.
struct PacketTemplate {
    QByteArray bytes;
    // Offsets of the first digit after "QN=" and after "DataTime=" in bytes.
    qsizetype qnAt = -1, dataTimeAt = -1;

    PacketTemplate(Sim::StationModel &model, const QDateTime &t)
        : bytes(Sim::packet(model, 2011, Sim::realTimeCp(model, t), t))
    {
        qnAt = bytes.indexOf("QN=") + 3;
        dataTimeAt = bytes.indexOf("DataTime=") + 9;
    }
    // The copy keeps the template's length, so the 4 length digits after "##" stay valid. Only the
    // 14 time digits of DataTime and QN, QN's next three digits (set to 000) and the CRC digits
    // change.
    void make(QByteArray &out, int64_t wallSecond) const
    {
        out = bytes;
        char *p = out.data();
        putTime14(p + dataTimeAt, wallSecond);
        putTime14(p + qnAt, wallSecond);
        std::memcpy(p + qnAt + 14, "000", 3);
        // "##" + 4 digits + segment + 4 CRC digits + CR LF
        const qsizetype segmentLength = out.size() - 12;
        // The segment starts after "##" and the length digits (offset 6) and ends before the CRC
        // and CR LF. Example: a 200-byte packet has a 188-byte segment at 6..193, with its CRC
        // digits at 194..197.
        CrcDigits(TextCrc16(QByteArrayView(p + 6, segmentLength)), p + 6 + segmentLength);
    }
};
// send picks a template by the station's packet count modulo this number.
constexpr int TemplatesPerStation = 4;
} // namespace

struct LoadClients::Station {
    Station(asio::io_context &io, Sim::StationModel m) : socket(io), timer(io), model(std::move(m))
    {
        // Templates at 00:00, 06:00, 12:00 and 18:00 (21600 s apart), so successive packets carry
        // the values of different times of day, while send sets their DataTime.
        const QDateTime start(QDate(2020, 6, 1), QTime(0, 0));
        for (int i = 0; i < TemplatesPerStation; ++i)
            templates.emplace_back(model, start.addSecs(i * 21600));
    }
    tcp::socket socket;
    asio::steady_timer timer;
    Sim::StationModel model;
    std::vector<PacketTemplate> templates; // values of four times of day, used in turn
    // Holds the packet of the write in flight; it must not change while writing is true.
    QByteArray out;
    std::array<char, 2048> readBuffer{};
    // connected is set only by a successful connect; closed is set on a connect failure, a read or
    // write error, or release, and stops any further sending.
    bool connected = false;
    bool writing = false;
    bool closed = false;
    // Packets made so far; it chooses the template and, in flood mode, the DataTime second.
    int64_t packets = 0;
};

LoadClients::LoadClients(LoadOptions options, const QVector<Sim::StationEntry> &stations)
    : m_options(std::move(options)), m_pumpTimer(m_io), m_endTimer(m_io), m_watchTimer(m_io)
{
    // One generator seeded from the options gives each station its own model seed, so the same
    // seed repeats the same values.
    std::mt19937_64 seeds(m_options.seed);
    for (const Sim::StationEntry &e : stations)
        m_stations.push_back(
            std::make_unique<Station>(m_io, Sim::StationModel(e.sid, e.password, seeds(), m_options.factors)));
    // Flood DataTimes start at firstDataTime, or at the current local time when it is not valid.
    m_firstWallSecond =
        wallSeconds(m_options.firstDataTime.isValid() ? m_options.firstDataTime : QDateTime::currentDateTime());
    m_result.sendTimes.reserve(m_options.mode == LoadOptions::Mode::Flood ? 1 << 20 : stations.size() * 8);
}

LoadClients::~LoadClients() = default;

LoadResult LoadClients::run()
{
    connectAll();
    watch();
    // Whatever happens, the loop ends: connect phase plus sending plus a margin.
    m_io.run_for(
        std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(m_options.duration + 60.0)));
    // finish sets sendEnd; if the loop timed out before finish ran, for example while stations
    // were still connecting, the end is taken now.
    if (m_result.sendEnd == SteadyClock::time_point{})
        m_result.sendEnd = SteadyClock::now();
    return std::move(m_result);
}

void LoadClients::connectAll()
{
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), m_options.port);
    m_result.connectStart = SteadyClock::now();
    // Every attempt, failed or not, counts m_pending down. Only the last completion starts the
    // sending phase, so no station sends before all attempts are over.
    m_pending = int(m_stations.size());
    for (auto &sp : m_stations) {
        Station &s = *sp;
        s.socket.async_connect(endpoint, [this, &s](const asio::error_code &ec) {
            if (ec) {
                ++m_result.connectFailures;
                s.closed = true;
            } else {
                s.connected = true;
                ++m_result.connected;
                asio::error_code ignored;
                // Disables Nagle's algorithm so each small packet leaves at once; a failure to set
                // it is ignored.
                s.socket.set_option(tcp::no_delay(true), ignored);
                read(s);
            }
            if (--m_pending > 0)
                return;
            m_result.connectSeconds = std::chrono::duration<double>(SteadyClock::now() - m_result.connectStart).count();
            // Set even when some stations failed to connect.
            allConnected = true;
            m_result.sendStart = SteadyClock::now();
            m_lastPump = m_result.sendStart;
            m_sending = true;
            m_endTimer.expires_after(
                std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(m_options.duration)));
            // The wait is cancelled in finish, so an aborted wait also calls finish, which then
            // returns at once.
            m_endTimer.async_wait([this](const asio::error_code &) { finish(); });
            if (m_options.mode == LoadOptions::Mode::Flood) {
                pump();
            } else {
                // Each connected station's first tick comes after a random offset in [0, interval)
                // drawn from the same seed, so the steady load is spread over the interval rather
                // than arriving at once.
                std::mt19937_64 random(m_options.seed);
                std::uniform_real_distribution<double> offset(0.0, m_options.interval);
                for (auto &st : m_stations) {
                    if (!st->connected)
                        continue;
                    Station *p = st.get();
                    p->timer.expires_after(std::chrono::duration_cast<SteadyClock::duration>(
                        std::chrono::duration<double>(offset(random))));
                    p->timer.async_wait([this, p](const asio::error_code &e) {
                        if (!e)
                            steadyTick(*p);
                    });
                }
            }
        });
    }
}

void LoadClients::read(Station &s)
{
    // The centre may send requests; they are read and dropped.
    s.socket.async_read_some(asio::buffer(s.readBuffer), [this, &s](const asio::error_code &ec, size_t) {
        if (ec) {
            // operation_aborted comes from closing the socket here. Only other errors, before
            // finish and on a station not yet closed, count as closed by the peer.
            if (!m_finished && !s.closed && ec != asio::error::operation_aborted)
                ++m_result.closedByPeer;
            s.closed = true;
            return;
        }
        read(s);
    });
}

void LoadClients::pump()
{
    // Once sending is off, the pump no longer re-arms itself; an abort also calls finish.
    if (!m_sending || abort.load()) {
        if (abort.load())
            finish();
        return;
    }
    const auto now = SteadyClock::now();
    // The window allows what is left after the packets sent but not yet committed. Example: window
    // 20000, 25000 sent and 8000 committed leaves 3000.
    int64_t allowed = m_options.window - (m_result.sent - committed.load());
    if (m_options.rate > 0) {
        // Tokens grow by rate times the seconds since the last pump and are capped at 50 ms worth
        // of rate (at least 1), so a stall releases no large burst. Example: rate 10000 caps them
        // at 500, and a 1 ms gap adds 10.
        m_tokens = std::min(m_tokens + m_options.rate * std::chrono::duration<double>(now - m_lastPump).count(),
                            std::max(1.0, m_options.rate * 0.05));
        allowed = std::min<int64_t>(allowed, int64_t(m_tokens));
    }
    m_lastPump = now;
    const size_t n = m_stations.size();
    // Round robin from m_next, with each station visited at most once per pump. Stations with a
    // write in flight are skipped, so one slow station does not hold up the others.
    for (size_t visited = 0; visited < n && allowed > 0; ++visited) {
        Station &s = *m_stations[m_next];
        m_next = (m_next + 1) % n;
        if (!s.connected || s.closed || s.writing)
            continue;
        send(s);
        --allowed;
        if (m_options.rate > 0)
            m_tokens -= 1.0;
    }
    // Runs again about every millisecond while sending lasts.
    m_pumpTimer.expires_after(std::chrono::milliseconds(1));
    m_pumpTimer.async_wait([this](const asio::error_code &ec) {
        if (!ec)
            pump();
    });
}

void LoadClients::send(Station &s)
{
    // Flood: a second of its own for every packet of the station; steady: the current second.
    const int64_t wallSecond = m_options.mode == LoadOptions::Mode::Flood ? m_firstWallSecond + s.packets
                                                                          : wallSeconds(QDateTime::currentDateTime());
    // s.out is reused for every packet, which is why both callers check writing first.
    s.templates[size_t(s.packets % TemplatesPerStation)].make(s.out, wallSecond);
    ++s.packets;
    s.writing = true;
    asio::async_write(s.socket, asio::buffer(s.out.constData(), size_t(s.out.size())),
                      [this, &s](const asio::error_code &ec, size_t) {
                          s.writing = false;
                          if (ec) {
                              if (!s.closed)
                                  ++m_result.writeErrors;
                              s.closed = true;
                              return;
                          }
                          // Only completed writes are timed and counted; sentSoFar publishes the
                          // count to other threads.
                          m_result.sendTimes.push_back(SteadyClock::now());
                          ++m_result.sent;
                          sentSoFar.store(m_result.sent);
                      });
}

void LoadClients::steadyTick(Station &s)
{
    // After sending is over or the station has closed, the timer is not re-armed.
    if (!m_sending || s.closed)
        return;
    // While the previous packet is still being written, this tick sends nothing, and the next tick
    // keeps to the interval.
    if (!s.writing)
        send(s);
    s.timer.expires_after(
        std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(m_options.interval)));
    s.timer.async_wait([this, &s](const asio::error_code &e) {
        if (!e)
            steadyTick(s);
    });
}

void LoadClients::finish()
{
    // Called by the end timer, pump and watch; only the first call acts.
    if (m_finished)
        return;
    m_finished = true;
    m_sending = false;
    m_result.sendEnd = SteadyClock::now();
    sendingDone = true;
    // Station timers stay armed; steadyTick returns on its next tick because m_sending is false.
    m_pumpTimer.cancel();
    m_endTimer.cancel();
}

void LoadClients::watch()
{
    // Every 50 ms: an abort from the controller ends the sending; once sending is over and
    // the controller has seen the rows committed (release), the connections close. Until
    // then they stay open: a centre may drop what waits for a connection that closed.
    if (abort.load() && !m_finished)
        finish();
    if (m_finished && release.load()) {
        // Closing the sockets ends their pending operations with operation_aborted. With the
        // station timers cancelled and watch not re-armed, no handler is left, so run_for returns.
        for (auto &s : m_stations) {
            s->timer.cancel();
            asio::error_code ignored;
            s->socket.shutdown(tcp::socket::shutdown_both, ignored);
            s->socket.close(ignored);
            s->closed = true;
        }
        return;
    }
    m_watchTimer.expires_after(std::chrono::milliseconds(50));
    m_watchTimer.async_wait([this](const asio::error_code &ec) {
        if (!ec)
            watch();
    });
}
