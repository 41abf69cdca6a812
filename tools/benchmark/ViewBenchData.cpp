/*
 * Builds the benchmark catalog on SQLite or PostgreSQL and fills it with generated rows, or reuses
 * it when it already holds data of the same sizes. prepare writes the connection file, then calls
 * setupCatalog, which installs the schema and compares the stored "viewbench" property with the
 * sizes' description. Otherwise it wipes the catalog, sets it up again and streams the real-time,
 * history, runtime and alarm tables through a Sink: prepared inserts in batched transactions on
 * SQLite, COPY text on PostgreSQL. Afterwards it adds the other stations and the work table, and
 * only then writes the marker. DbConfig's path is global state: each helper sets it before
 * connecting and clears it on every return.
 */
#include "ViewBenchData.h"

#include "DBIO.h"
#include "DbConfig.h"
#include "SimPackets.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <libpq-fe.h>
#include <sqlite3.h>

const char *const ViewBenchData::BigSid = "BIG00000000001";
const char *const ViewBenchData::BigStation = "大站";

namespace
{

// Number of pooled value records; generators pick one by a running index modulo this count, e.g.
// minute 1000 uses variant 1000 % 997 = 3.
constexpr int kVariants = 997;
// Per-factor order of the history columns; the pool stores them at 4*f+0..3 in this same order:
// amount, low, level, high.
const char *const kSuffixes[] = {"_Cou", "_Min", "_Avg", "_Max"};

// The text stored under "viewbench" and compared on reuse, so any change to describe() makes
// existing catalogs look stale and they are rebuilt.
QString sizesKey(const ViewBenchSizes &s)
{
    return s.describe();
}

// Values of a few hundred records, used in turn: making every value anew would cost more than
// storing it. Texts as a station writes them, doubles read back from those texts.
struct ValuePool {
    struct Value {
        double number = 0;
        QByteArray text;
        bool null = false;
    };
    // One value per factor, indexed like factors().
    std::vector<std::array<Value, ViewBenchData::FactorCount>> realTime;
    // Four values per factor, in the kSuffixes order.
    std::vector<std::array<Value, 4 * ViewBenchData::FactorCount>> history;

    ValuePool()
    {
        // Fixed seed for a xorshift generator, so every run builds the same pool and filled
        // catalogs stay comparable.
        uint64_t x = 88172645463325252ULL;
        const auto next = [&x] {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            // A fraction in [0, 1) in steps of one millionth.
            return double(x % 1000000) / 1000000.0;
        };
        // The number is parsed back from the rounded text, so SQLite (bound doubles) and
        // PostgreSQL (COPY text) store the same value; e.g. 12.3456 with 2 decimals gives "12.35"
        // and 12.35.
        const auto make = [](double v, int decimals) {
            Value out;
            out.text = QByteArray::number(v, 'f', decimals);
            out.number = out.text.toDouble();
            return out;
        };
        realTime.resize(kVariants);
        history.resize(kVariants);
        for (int k = 0; k < kVariants; ++k) {
            for (int f = 0; f < ViewBenchData::FactorCount; ++f) {
                const Sim::Factor &factor = Sim::waterFactors()[f];
                // Between 0.7 and 1.3 times the factor's base.
                const double level = factor.base * (0.7 + 0.6 * next());
                realTime[size_t(k)][size_t(f)] = make(level, factor.decimals);
                const double low = level * 0.8, high = level * 1.2;
                history[size_t(k)][size_t(4 * f + 1)] = make(low, factor.decimals);
                history[size_t(k)][size_t(4 * f + 2)] = make(level, factor.decimals);
                history[size_t(k)][size_t(4 * f + 3)] = make(high, factor.decimals);
                // Amount column is level*3.6 with three decimals, stored as NULL for factors
                // without an amount.
                Value amount = make(level * 3.6, 3);
                amount.null = !factor.hasAmount;
                history[size_t(k)][size_t(4 * f)] = amount;
            }
        }
    }
};

// Times as "yyyy-MM-dd HH:mm:ss" from seconds after the first day, without QDateTime.
class TimeText
{
public:
    // Prepares the date text of days 0..days+1, so at() can format any second of the span plus the
    // overflow past its end that runtime and alarm rows use.
    explicit TimeText(QDate first, int days)
    {
        for (int d = 0; d <= days + 1; ++d)
            m_days.push_back(first.addDays(d).toString(QStringLiteral("yyyy-MM-dd")).toLatin1());
    }
    // Returns a pointer into one shared buffer that the next call overwrites; e.g. 90061 s gives
    // day 1 and 3661 s, "<day 1> 01:01:01". Seconds must be non-negative and inside the prepared
    // days.
    const char *at(int64_t seconds)
    {
        const int64_t day = seconds / 86400;
        const int64_t s = seconds % 86400;
        std::snprintf(m_text, sizeof m_text, "%s %02d:%02d:%02d", m_days[size_t(day)].constData(), int(s / 3600),
                      int(s / 60 % 60), int(s % 60));
        return m_text;
    }

private:
    std::vector<QByteArray> m_days;
    char m_text[32];
};

enum class Table { RealTime, History, Runtime, Alarm };

// Where generated rows go: one table at a time.
class Sink
{
public:
    // Call order: begin(table), then only the row method of that table, then end(). A false return
    // leaves the reason in error.
    virtual ~Sink() = default;
    virtual bool begin(Table table) = 0;
    virtual bool realTime(const QByteArray &sid, const char *time, int variant) = 0;
    virtual bool history(const QByteArray &sid, const char *time, int type, int variant) = 0;
    virtual bool runtime(const QByteArray &sid, const char *time, const char *device, double hours) = 0;
    virtual bool alarm(const QByteArray &sid, const char *time, const char *param, double value, int type,
                       int flag) = 0;
    virtual bool end() = 0;
    QString error;
};

// The column order here fixes the bind positions in SqliteSink and the field order in PgSink.
// Real-time gets 2 + 2*FactorCount columns, history 3 + 4*FactorCount.
QByteArray columnList(Table table)
{
    QByteArray c;
    switch (table) {
    case Table::RealTime:
        c = "sid,datatime";
        for (int f = 0; f < ViewBenchData::FactorCount; ++f)
            c += QByteArray(",F") + ViewBenchData::factors()[f] + "_Rtd,F" + ViewBenchData::factors()[f] + "_Flag";
        break;
    case Table::History:
        c = "sid,datatime,datatype";
        for (int f = 0; f < ViewBenchData::FactorCount; ++f)
            for (const char *s : kSuffixes)
                c += QByteArray(",F") + ViewBenchData::factors()[f] + s;
        break;
    case Table::Runtime:
        c = "datatime,MN,device_name,device_rt";
        break;
    case Table::Alarm:
        c = "alarmtime,MN,param_name,param_ala,alarm_type,flag";
        break;
    }
    return c;
}

QByteArray tableName(Table table)
{
    switch (table) {
    case Table::RealTime:
        return "rtdatanew";
    case Table::History:
        return "historydatanew";
    case Table::Runtime:
        return "runtime";
    case Table::Alarm:
        // Alarm falls through to the final return.
        break;
    }
    return "alarm";
}

class SqliteSink final : public Sink
{
public:
    SqliteSink(const ValuePool &pool) : m_pool(pool) {}
    ~SqliteSink() override
    {
        finalize();
        if (m_db)
            sqlite3_close(m_db);
    }
    // Opens the database file that the schema was installed in by setupCatalog.
    bool open(const QString &file)
    {
        if (sqlite3_open(QFile::encodeName(file).constData(), &m_db) != SQLITE_OK)
            return fail();
        // Filling only: no journal, no sync; the centre's connections turn WAL on again.
        return exec("PRAGMA journal_mode=OFF") && exec("PRAGMA synchronous=OFF") && exec("PRAGMA cache_size=-262144");
    }
    bool begin(Table table) override
    {
        // Drops the previous table's statement before preparing the next one.
        finalize();
        const QByteArray columns = columnList(table);
        QByteArray marks;
        // One placeholder per column, counted as commas plus one; e.g. the runtime list of 4
        // columns gives "?,?,?,?".
        for (int i = 0, n = int(columns.count(',')) + 1; i < n; ++i)
            marks += i ? ",?" : "?";
        const QByteArray sql = "insert into " + tableName(table) + " (" + columns + ") values (" + marks + ")";
        if (sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &m_st, nullptr) != SQLITE_OK)
            return fail();
        m_rows = 0;
        // Each table gets its own transaction; step() splits it and end() commits the rest.
        return exec("BEGIN");
    }
    bool realTime(const QByteArray &sid, const char *time, int variant) override
    {
        // Binds sid and time at 1 and 2; factor f then takes value at 3+2f and flag at 4+2f,
        // matching columnList.
        text(1, sid.constData());
        text(2, time);
        const auto &v = m_pool.realTime[size_t(variant)];
        for (int f = 0; f < ViewBenchData::FactorCount; ++f) {
            sqlite3_bind_double(m_st, 3 + 2 * f, v[size_t(f)].number);
            sqlite3_bind_text(m_st, 4 + 2 * f, "N", 1, SQLITE_STATIC);
        }
        return step();
    }
    bool history(const QByteArray &sid, const char *time, int type, int variant) override
    {
        text(1, sid.constData());
        text(2, time);
        // The history layout continues at 4 with the pooled values in column order; NULL where the
        // pool marks the amount as absent.
        sqlite3_bind_int(m_st, 3, type);
        const auto &v = m_pool.history[size_t(variant)];
        for (int i = 0; i < 4 * ViewBenchData::FactorCount; ++i) {
            if (v[size_t(i)].null)
                sqlite3_bind_null(m_st, 4 + i);
            else
                sqlite3_bind_double(m_st, 4 + i, v[size_t(i)].number);
        }
        return step();
    }
    bool runtime(const QByteArray &sid, const char *time, const char *device, double hours) override
    {
        text(1, time);
        text(2, sid.constData());
        text(3, device);
        sqlite3_bind_double(m_st, 4, hours);
        return step();
    }
    bool alarm(const QByteArray &sid, const char *time, const char *param, double value, int type, int flag) override
    {
        text(1, time);
        text(2, sid.constData());
        text(3, param);
        sqlite3_bind_double(m_st, 4, value);
        sqlite3_bind_int(m_st, 5, type);
        sqlite3_bind_int(m_st, 6, flag);
        return step();
    }
    bool end() override
    {
        finalize();
        return exec("COMMIT");
    }

private:
    // SQLITE_TRANSIENT makes SQLite copy the text, needed because the time comes from TimeText's
    // reused buffer.
    void text(int i, const char *t) { sqlite3_bind_text(m_st, i, t, -1, SQLITE_TRANSIENT); }
    bool step()
    {
        const int rc = sqlite3_step(m_st);
        // Reset right after stepping so the statement can be rebound for the next row whatever the
        // result.
        sqlite3_reset(m_st);
        if (rc != SQLITE_DONE)
            return fail();
        // Every 200000 rows commits and opens a new transaction, so no single transaction spans a
        // whole table.
        if (++m_rows % 200000 == 0)
            return exec("COMMIT") && exec("BEGIN");
        return true;
    }
    bool exec(const char *sql)
    {
        char *message = nullptr;
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            error = QString::fromUtf8(message ? message : "?");
            sqlite3_free(message);
            return false;
        }
        return true;
    }
    bool fail()
    {
        error = QString::fromUtf8(sqlite3_errmsg(m_db));
        return false;
    }
    // Safe to call repeatedly: the handle is cleared after finalizing.
    void finalize()
    {
        if (m_st)
            sqlite3_finalize(m_st);
        m_st = nullptr;
    }
    // The pool is held by reference and must outlive the sink; prepare declares it before the sink
    // for that reason.
    const ValuePool &m_pool;
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_st = nullptr;
    int64_t m_rows = 0;
};

// COPY … FROM STDIN in text form, a megabyte at a time.
class PgSink final : public Sink
{
public:
    PgSink(const ValuePool &pool) : m_pool(pool) {}
    ~PgSink() override
    {
        if (m_conn)
            PQfinish(m_conn);
    }
    bool open(const QByteArray &connectionInfo)
    {
        m_conn = PQconnectdb(connectionInfo.constData());
        if (PQstatus(m_conn) != CONNECTION_OK)
            return fail();
        return true;
    }
    // Puts the connection into COPY IN state; rows are then only appended to m_buffer until line()
    // or end() sends them.
    bool begin(Table table) override
    {
        const QByteArray sql = "COPY " + tableName(table) + " (" + columnList(table) + ") FROM STDIN";
        PGresult *r = PQexec(m_conn, sql.constData());
        const bool ok = PQresultStatus(r) == PGRES_COPY_IN;
        if (!ok)
            error = QString::fromUtf8(PQresultErrorMessage(r));
        PQclear(r);
        m_buffer.clear();
        return ok;
    }
    bool realTime(const QByteArray &sid, const char *time, int variant) override
    {
        // The first field has no tab before it, and each later field is tab-prefixed, giving
        // COPY's tab-separated text form.
        m_buffer += sid;
        field(time);
        const auto &v = m_pool.realTime[size_t(variant)];
        for (int f = 0; f < ViewBenchData::FactorCount; ++f) {
            field(v[size_t(f)].text);
            field("N");
        }
        return line();
    }
    bool history(const QByteArray &sid, const char *time, int type, int variant) override
    {
        m_buffer += sid;
        field(time);
        field(QByteArray::number(type));
        const auto &v = m_pool.history[size_t(variant)];
        for (int i = 0; i < 4 * ViewBenchData::FactorCount; ++i)
            field(v[size_t(i)].null ? QByteArray("\\N") : v[size_t(i)].text);
        return line();
    }
    bool runtime(const QByteArray &sid, const char *time, const char *device, double hours) override
    {
        m_buffer += time;
        field(sid);
        field(device);
        field(QByteArray::number(hours));
        return line();
    }
    bool alarm(const QByteArray &sid, const char *time, const char *param, double value, int type, int flag) override
    {
        m_buffer += time;
        field(sid);
        field(param);
        field(QByteArray::number(value));
        field(QByteArray::number(type));
        field(QByteArray::number(flag));
        return line();
    }
    // Sends what is buffered, ends the copy, then reads results until none remain; any result
    // other than COMMAND_OK fails the table.
    bool end() override
    {
        if (!flush() || PQputCopyEnd(m_conn, nullptr) != 1)
            return fail();
        bool ok = true;
        while (PGresult *r = PQgetResult(m_conn)) {
            if (PQresultStatus(r) != PGRES_COMMAND_OK) {
                error = QString::fromUtf8(PQresultErrorMessage(r));
                ok = false;
            }
            PQclear(r);
        }
        return ok;
    }
    // Public so prepare can run VACUUM ANALYZE on the same connection after the copies.
    bool exec(const char *sql)
    {
        PGresult *r = PQexec(m_conn, sql);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        if (!ok)
            error = QString::fromUtf8(PQresultErrorMessage(r));
        PQclear(r);
        return ok;
    }

private:
    void field(const QByteArray &t)
    {
        m_buffer += '\t';
        m_buffer += t;
    }
    void field(const char *t)
    {
        m_buffer += '\t';
        m_buffer += t;
    }
    bool line()
    {
        m_buffer += '\n';
        // Sends the buffer once it reaches 1 MiB, bounding memory while keeping calls to the
        // server few.
        return m_buffer.size() < (1 << 20) || flush();
    }
    bool flush()
    {
        // An empty buffer sends nothing.
        if (!m_buffer.isEmpty() && PQputCopyData(m_conn, m_buffer.constData(), int(m_buffer.size())) != 1)
            return fail();
        m_buffer.clear();
        return true;
    }
    bool fail()
    {
        error = QString::fromUtf8(PQerrorMessage(m_conn));
        return false;
    }
    const ValuePool &m_pool;
    PGconn *m_conn = nullptr;
    QByteArray m_buffer;
};

// Produces the rows of one table in the order they would arrive.
bool generate(Sink &sink, Table table, const ViewBenchSizes &sizes,
              const std::function<void(const QString &)> &progress)
{
    // Station ids built as addNetwork builds them, so the generated rows belong to the sites it
    // inserts.
    std::vector<QByteArray> sids;
    for (int s = 1; s <= sizes.stations; ++s)
        sids.push_back(Sim::stationSid(QStringLiteral("PRE"), s).toLatin1());
    const QByteArray big(ViewBenchData::BigSid);
    const int S = sizes.stations;
    const int64_t span = int64_t(sizes.days) * 86400;
    const int64_t minutes = int64_t(sizes.days) * 1440;
    TimeText time(sizes.firstDay, sizes.days);
    if (!sink.begin(table))
        return false;
    int64_t done = 0;
    // Reports progress every million rows.
    const auto tick = [&] {
        if (++done % 1000000 == 0 && progress)
            progress(QStringLiteral("  %1: %2 rows").arg(QString::fromLatin1(tableName(table))).arg(done));
    };

    // Real-time slots are 30 s apart and the last ends 30 s before the span's end. The big station
    // fills the last bigRealTimeRows slots and each other station the last `per`. Example: per 3,
    // big 5 → slots at span-150..span-30, big in all five, the others in the last three.
    if (table == Table::RealTime) {
        // Every 30 s up to the end of the span; the big station has rows of its own.
        const int64_t per = std::max<int64_t>(1, sizes.realTimeRows / S);
        const int64_t timeSlots = std::max(per, sizes.bigRealTimeRows);
        for (int64_t k = 0; k < timeSlots; ++k) {
            const int64_t t = span - (timeSlots - k) * 30;
            // Slots that would fall before the first day are skipped.
            if (t < 0)
                continue;
            const char *text = time.at(t);
            if (k >= timeSlots - sizes.bigRealTimeRows) {
                if (!sink.realTime(big, text, int(k % kVariants)))
                    return false;
                tick();
            }
            if (k >= timeSlots - per)
                for (int s = 0; s < S; ++s) {
                    // Offsetting the variant by the station keeps stations at the same time from
                    // sharing values.
                    if (!sink.realTime(sids[size_t(s)], text, int((k + s) % kVariants)))
                        return false;
                    tick();
                }
        }
        return sink.end();
    }

    // The other stations' minute rows spread evenly over the span, between the big station's.
    const int64_t per = std::max<int64_t>(1, sizes.historyRows / S);
    const double step = double(span) / double(per);
    int64_t j = 0;
    int s = 0;
    const auto otherTime = [&] { return int64_t(double(j) * step + double(s) * step / S); };
    const int64_t alarmsPerStation = 100;
    const int64_t otherAlarms = alarmsPerStation * S;
    int64_t alarmIndex = 0;
    for (int64_t m = 0; m < minutes; ++m) {
        const int64_t t = m * 60;
        const char *text = time.at(t);
        switch (table) {
        case Table::History:
            // The big station writes a type 2031 row each day, a 2061 row each hour and a 2051 row
            // each minute, before the loop below overwrites `text`.
            if (m % 1440 == 0 && !sink.history(big, text, 2031, int(m / 1440 % kVariants)))
                return false;
            if (m % 60 == 0 && !sink.history(big, text, 2061, int(m / 60 % kVariants)))
                return false;
            if (!sink.history(big, text, 2051, int(m % kVariants)))
                return false;
            tick();
            // Writes the other stations' rows that fall before the next minute, so rows arrive in
            // time order. Since otherTime stays below span for j < per, all per*S rows are written
            // by the last minute.
            while (j < per && otherTime() < t + 60) {
                if (!sink.history(sids[size_t(s)], time.at(otherTime()), 2051, int((j + s) % kVariants)))
                    return false;
                tick();
                if (++s == S) {
                    s = 0;
                    ++j;
                }
            }
            break;
        case Table::Runtime:
            // Each day's running times, written in the first hours of the day.
            if (m % 1440 == 60) {
                if (!sink.runtime(big, text, "pump", 20 + double(m / 1440 % 40) / 10) ||
                    !sink.runtime(big, text, "sampler", 3.5))
                    return false;
                for (int k = 0; k < S; ++k)
                    if (!sink.runtime(sids[size_t(k)], time.at(t + 60 + k % 3000), "pump", 22))
                        return false;
            }
            break;
        case Table::Alarm:
            // Big-station alarm every 263 minutes; flag is 1 on every third and 2 otherwise.
            if (m % 263 == 0 && !sink.alarm(big, text, m % 2 ? "011" : "060", 50 + double(m % 97), int(m / 263 % 2),
                                            m / 263 % 3 ? 2 : 1))
                return false;
            // 100 alarms per other station, spread evenly. Alarm i goes into the first minute m
            // with i*minutes/otherAlarms ≤ m, to station i % S; e.g. 1440 minutes and 1000 alarms
            // put them about 1.44 minutes apart.
            while (alarmIndex < otherAlarms && alarmIndex * minutes / otherAlarms <= m) {
                if (!sink.alarm(sids[size_t(alarmIndex % S)], time.at(t + 1 + alarmIndex % 59), "011", 60, 1, 2))
                    return false;
                ++alarmIndex;
            }
            break;
        case Table::RealTime:
            break;
        }
    }
    return sink.end();
}

// Opens the catalog with its schema and tells whether it holds data of these sizes; `create`:
// a new catalog, which gets its administrator and the big station.
bool setupCatalog(const ViewBenchCatalog &catalog, const ViewBenchSizes &sizes, bool create, bool *filled,
                  QString *error)
{
    DbConfig::setPath(catalog.config);
    bool ok = false;
    {
        QSqlDatabase db;
        try {
            // A connection name of its own, removed again below.
            db = DBIO::openConnection(QStringLiteral("viewbench_setup"));
        } catch (const DbError &e) {
            *error = e.text();
            DbConfig::setPath(QString());
            return false;
        }
        ok = DBIO::ensureSchema(db);
        if (!ok)
            *error = QStringLiteral("cannot install the schema");
        *filled = ok && DBIO::GetValue(QStringLiteral("select propertyValue from centerProperty where propertyName=?"),
                                       {QStringLiteral("viewbench")}, db)
                                .toString() == sizesKey(sizes);
        if (ok && create) {
            // The programs refuse a catalog without its administrator; nobody signs in here.
            ok = DBIO::ensureAdministrator(QUuid::createUuid().toString(), db);
            if (!ok)
                *error = QStringLiteral("cannot create the administrator account");
        }
        if (ok && create) {
            try {
                // The big station takes idx 1; addNetwork numbers the other stations from 2.
                DBIO::ExecuteSQL(QStringLiteral("insert into site (siteName, sid, password, connectMethod, idx, "
                                                "isconnected) values (?,?,?,2,1,0)"),
                                 {QString::fromUtf8(ViewBenchData::BigStation),
                                  QString::fromLatin1(ViewBenchData::BigSid), QStringLiteral("123456")},
                                 db);
                for (int f = 0; f < ViewBenchData::FactorCount; ++f)
                    DBIO::ExecuteSQL(QStringLiteral("insert into sitevariables (sitename, variableId) values (?,?)"),
                                     {QString::fromUtf8(ViewBenchData::BigStation),
                                      QString::fromLatin1(ViewBenchData::factors()[f])},
                                     db);
            } catch (const DbError &e) {
                *error = e.text();
                ok = false;
            }
        }
        // Releases the handle before closeConnection, since Qt warns about removing a connection
        // that is still referenced.
        db = QSqlDatabase();
    }
    DBIO::closeConnection(QStringLiteral("viewbench_setup"));
    DbConfig::setPath(QString());
    return ok;
}

// What a catalog in use holds besides the measured data: the other stations with their
// variables, and the monthly report's work table with the copies of earlier reports of other
// stations (the copies of one month of their rows).
bool addNetwork(const ViewBenchCatalog &catalog, const ViewBenchSizes &sizes, QString *error)
{
    DbConfig::setPath(catalog.config);
    bool ok = true;
    {
        QSqlDatabase db = DBIO::openConnection(QStringLiteral("viewbench_network"));
        try {
            // All stations and the work-table copy are committed together.
            DbTransaction tx(db);
            for (int s = 1; s <= sizes.stations; ++s) {
                const QString name = QStringLiteral("站点%1").arg(s, 4, 10, QLatin1Char('0'));
                DBIO::ExecuteSQL(QStringLiteral("insert into site (siteName, sid, password, connectMethod, idx, "
                                                "isconnected) values (?,?,?,2,?,0)"),
                                 {name, Sim::stationSid(QStringLiteral("PRE"), s), QStringLiteral("123456"), s + 1},
                                 db);
                for (int f = 0; f < ViewBenchData::FactorCount; ++f)
                    DBIO::ExecuteSQL(QStringLiteral("insert into sitevariables (sitename, variableId) values (?,?)"),
                                     {name, QString::fromLatin1(ViewBenchData::factors()[f])}, db);
            }
            QStringList moved;
            // Only columns present in both tables are copied, in historydatanew's order.
            const QStringList temp = DBIO::columns(QStringLiteral("historydatanewtmp"), db);
            for (const QString &c : DBIO::columns(QStringLiteral("historydatanew"), db))
                if (temp.contains(c))
                    moved << c;
            // Copies the other stations' history before firstDay + max(1, days/10) days, labelled
            // with the dialect's month; e.g. 30 days copies the first 3, and 5 days copies 1.
            const QDateTime first(sizes.firstDay, QTime(0, 0));
            DBIO::ExecuteSQL(
                QStringLiteral("insert into historydatanewtmp (%1, monthtime) select %1, %2 from "
                               "historydatanew where sid<>? and datatime<?")
                    .arg(moved.join(QStringLiteral(", ")), DBIO::dialect(db).monthLabel(QStringLiteral("datatime"))),
                {QString::fromLatin1(ViewBenchData::BigSid), first.addDays(std::max(1, sizes.days / 10))}, db);
            ok = tx.commit();
            if (!ok)
                *error = QStringLiteral("cannot commit the stations");
        } catch (const DbError &e) {
            *error = e.text();
            ok = false;
        }
        db = QSqlDatabase();
    }
    DBIO::closeConnection(QStringLiteral("viewbench_network"));
    DbConfig::setPath(QString());
    return ok;
}

// Runs last in prepare, so a fill stopped earlier leaves no marker and is rebuilt next time.
bool markFilled(const ViewBenchCatalog &catalog, const ViewBenchSizes &sizes, QString *error)
{
    DbConfig::setPath(catalog.config);
    bool ok = true;
    {
        QSqlDatabase db = DBIO::openConnection(QStringLiteral("viewbench_mark"));
        try {
            DBIO::ExecuteSQL(QStringLiteral("insert into centerProperty (propertyName, propertyValue) values (?,?)"),
                             {QStringLiteral("viewbench"), sizesKey(sizes)}, db);
        } catch (const DbError &e) {
            *error = e.text();
            ok = false;
        }
        db = QSqlDatabase();
    }
    DBIO::closeConnection(QStringLiteral("viewbench_mark"));
    DbConfig::setPath(QString());
    return ok;
}

// Runs one statement on the server's postgres database over a fresh connection; a statement that
// returns rows also counts as success.
bool pgAdmin(int port, const QString &sql, QString *error)
{
    const QByteArray info = "host=127.0.0.1 port=" + QByteArray::number(port) + " dbname=postgres user=postgres";
    PGconn *c = PQconnectdb(info.constData());
    bool ok = PQstatus(c) == CONNECTION_OK;
    if (ok) {
        PGresult *r = PQexec(c, sql.toUtf8().constData());
        ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        if (!ok)
            *error = QString::fromUtf8(PQresultErrorMessage(r));
        PQclear(r);
    } else {
        *error = QString::fromUtf8(PQerrorMessage(c));
    }
    PQfinish(c);
    return ok;
}

} // namespace

// The whole text is the reuse key, so every size that shapes the data appears in it.
QString ViewBenchSizes::describe() const
{
    return QStringLiteral(
               "catalog 2: %1 stations, %2 real-time rows, %3 history rows, %4 days from %5, %6 real-time rows of the "
               "big station")
        .arg(stations)
        .arg(realTimeRows)
        .arg(historyRows)
        .arg(days)
        .arg(firstDay.toString(Qt::ISODate))
        .arg(bigRealTimeRows);
}

const char *const *ViewBenchData::factors()
{
    // The order sets each factor's column order and its index f into the value pool.
    static const char *const list[FactorCount] = {"B01", "011", "060", "001", "101", "065", "003", "010", "015", "029"};
    return list;
}

bool ViewBenchData::writeConfig(const ViewBenchCatalog &catalog, QString *error)
{
    if (!QDir().mkpath(catalog.folder)) {
        *error = QStringLiteral("cannot create ") + catalog.folder;
        return false;
    }
    QFile f(catalog.config);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("cannot write ") + catalog.config;
        return false;
    }
    // Rewrites the whole file each time; SQLite needs only the folder, PostgreSQL the port, the
    // user postgres with an empty password, and the database.
    if (catalog.backend == Backend::SQLite)
        f.write("[tarvel_center]\nbackend=sqlite\nserver=" + QFile::encodeName(catalog.folder) +
                "\nuid=\npwd=\nUserName=\n");
    else
        f.write("[tarvel_center]\nbackend=postgresql\nserver=127.0.0.1:" + QByteArray::number(catalog.pgPort) +
                "\nuid=postgres\npwd=\ndatabase=" + catalog.pgDatabase.toUtf8() + "\nUserName=\n");
    return true;
}

bool ViewBenchData::prepare(const ViewBenchCatalog &catalog, const ViewBenchSizes &sizes, bool *reused, QString *error,
                            const std::function<void(const QString &)> &progress)
{
    *reused = false;
    if (!writeConfig(catalog, error))
        return false;
    if (catalog.backend == Backend::PostgreSQL) {
        // Errors are ignored because the database may already exist; it must exist before
        // setupCatalog can connect to read the marker.
        QString ignored;
        pgAdmin(catalog.pgPort, QStringLiteral("CREATE DATABASE %1").arg(catalog.pgDatabase), &ignored);
    }
    bool filled = false;
    if (!setupCatalog(catalog, sizes, false, &filled, error))
        return false;
    if (filled) {
        *reused = true;
        return true;
    }
    // Anything else in the catalog is from other sizes: start again.
    if (catalog.backend == Backend::SQLite) {
        // Removes the database file along with its WAL and shared-memory files, so setupCatalog
        // starts from an empty file.
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(QDir(catalog.folder).filePath(QStringLiteral("tarvel_center.db") + QLatin1String(suffix)));
    } else if (!pgAdmin(catalog.pgPort, QStringLiteral("DROP DATABASE IF EXISTS %1").arg(catalog.pgDatabase), error) ||
               !pgAdmin(catalog.pgPort, QStringLiteral("CREATE DATABASE %1").arg(catalog.pgDatabase), error)) {
        return false;
    }
    // The second setup creates the schema, the administrator and the big station in the fresh
    // catalog.
    if (!setupCatalog(catalog, sizes, true, &filled, error))
        return false;

    // Built once and shared by whichever sink is made; declared before the sink so it outlives it.
    const ValuePool pool;
    std::unique_ptr<Sink> sink;
    if (catalog.backend == Backend::SQLite) {
        auto s = std::make_unique<SqliteSink>(pool);
        if (!s->open(QDir(catalog.folder).filePath(QStringLiteral("tarvel_center.db")))) {
            *error = s->error;
            return false;
        }
        sink = std::move(s);
    } else {
        auto s = std::make_unique<PgSink>(pool);
        if (!s->open("host=127.0.0.1 port=" + QByteArray::number(catalog.pgPort) +
                     " user=postgres dbname=" + catalog.pgDatabase.toUtf8())) {
            *error = s->error;
            return false;
        }
        sink = std::move(s);
    }
    // History is filled before addNetwork runs, since its work table is copied from
    // historydatanew.
    for (const Table table : {Table::RealTime, Table::History, Table::Runtime, Table::Alarm}) {
        if (progress)
            progress(QStringLiteral("  filling %1").arg(QString::fromLatin1(tableName(table))));
        if (!generate(*sink, table, sizes, progress)) {
            *error = sink->error;
            return false;
        }
    }
    if (progress)
        progress(QStringLiteral("  stations and the work table"));
    if (!addNetwork(catalog, sizes, error))
        return false;
    if (catalog.backend == Backend::PostgreSQL) {
        // The planner's statistics and the visibility map, as autovacuum keeps them.
        if (progress)
            progress(QStringLiteral("  vacuum analyze"));
        // The cast holds because a PostgreSQL backend always gets a PgSink above.
        if (!static_cast<PgSink &>(*sink).exec("VACUUM ANALYZE")) {
            *error = sink->error;
            return false;
        }
    }
    // Closes the filling connection before the marker is written through a connection of its own.
    sink.reset();
    return markFilled(catalog, sizes, error);
}
