/*
 * Builds the benchmark's database, either in SQLite or, once a PostgreSQL port is set, in a new
 * catalog on that server, and times plain loads of rtdatanew to compare the service against. The
 * port in g_pgPort, set through setBenchPostgres, chooses the backend for createBenchDatabase and
 * prefillRealTime, while straightInsert works through the small Sqlite wrapper and straightCopy
 * through libpq. Rows come from plannedRows, which runs one Sim::StationModel per station and
 * rounds each value in makeRow, so both straight paths load the same data. Functions that use DBIO
 * set DbConfig's path to a dbconfig.sys before opening their named connection and set it back to
 * empty after closing it.
 */
#include "BenchDatabase.h"

#include "DBIO.h"
#include "DbConfig.h"
#include "SimPackets.h"
#include "clsRC4.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <libpq-fe.h>
#include <random>
#include <sqlite3.h>

namespace
{

QByteArray randomPassword()
{
    // The alphabet has 57 characters and no I, O, l, 0 or 1; sizeof counts the terminating NUL too
    // (58), so the last valid index is 58 - 2 = 56.
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    std::random_device device;
    std::uniform_int_distribution<int> pick(0, int(sizeof alphabet) - 2);
    QByteArray p;
    for (int i = 0; i < 20; ++i)
        p.append(alphabet[pick(device)]);
    return p;
}

// Owns one SQLite handle and at most one prepared statement and finalizes both on destruction;
// stmt() is usable only after a successful prepare.
class Sqlite
{
public:
    bool open(const QString &file, QString *error)
    {
        // The error text is read from the handle that sqlite3_open hands back, and the destructor
        // still closes that handle.
        if (sqlite3_open(QFile::encodeName(file).constData(), &m_db) != SQLITE_OK) {
            *error = QString::fromUtf8(sqlite3_errmsg(m_db));
            return false;
        }
        // A locked database makes statements wait up to 10000 ms before they fail as busy.
        sqlite3_busy_timeout(m_db, 10000);
        return true;
    }
    ~Sqlite()
    {
        if (m_stmt)
            sqlite3_finalize(m_stmt);
        if (m_db)
            sqlite3_close(m_db);
    }
    bool exec(const char *sql, QString *error)
    {
        char *message = nullptr;
        // On failure SQLite allocates the message, so it is released with sqlite3_free once it has
        // been copied into the error, which starts with the failing SQL.
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            *error = QString::fromUtf8(sql) + QStringLiteral(": ") + QString::fromUtf8(message ? message : "?");
            sqlite3_free(message);
            return false;
        }
        return true;
    }
    bool prepare(const QByteArray &sql, QString *error)
    {
        if (sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &m_stmt, nullptr) != SQLITE_OK) {
            *error = QString::fromUtf8(sqlite3_errmsg(m_db));
            return false;
        }
        return true;
    }
    sqlite3_stmt *stmt() { return m_stmt; }
    QString lastError() const { return QString::fromUtf8(sqlite3_errmsg(m_db)); }

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
};

// insert into rtdatanew (sid, datatime, F<code>_Rtd, F<code>_Flag, ...) values (?, ...)
QByteArray insertStatement(int factors)
{
    // With factors = 2 this gives 6 columns and 6 placeholders: sid, datatime, then the value and
    // flag of each of the first two water factors.
    QByteArray columns = "sid,datatime";
    QByteArray values = "?,?";
    for (int i = 0; i < factors; ++i) {
        const QByteArray code = Sim::waterFactors()[i].code;
        columns += ",F" + code + "_Rtd,F" + code + "_Flag";
        values += ",?,?";
    }
    return "insert into rtdatanew (" + columns + ") values (" + values + ")";
}

// values holds at most 10 factors, so every caller's factors must stay at or below 10.
struct RowData {
    QByteArray sid;
    QByteArray time;
    std::array<double, 10> values{};
};

RowData makeRow(Sim::StationModel &model, const QDateTime &t, int factors)
{
    RowData r;
    r.sid = model.sid().toLatin1();
    r.time = t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1();
    for (int i = 0; i < factors; ++i) {
        // Rounded to the decimals the packet carries.
        const double scale = std::pow(10.0, Sim::waterFactors()[i].decimals);
        // A factor with 2 decimals gives scale 100, so 12.3456 becomes round(1234.56) / 100 =
        // 12.35.
        r.values[size_t(i)] = std::round(model.value(i, t) * scale) / scale;
    }
    return r;
}

// The rows of a straight insert, made before its clock starts (only the database work is
// timed): the stations in turn, each one's rows a second apart from `first` on.
std::vector<RowData> plannedRows(const QVector<Sim::StationEntry> &stations, int64_t rows, int factors,
                                 const QDateTime &first)
{
    // Each station gets its own seed (7, 8, 9, ...), so the same station list always yields the
    // same rows.
    std::vector<Sim::StationModel> models;
    uint64_t seed = 7;
    for (const Sim::StationEntry &s : stations)
        models.emplace_back(s.sid, s.password, seed++, factors);
    std::vector<RowData> data;
    data.reserve(size_t(rows));
    std::vector<int64_t> packets(models.size(), 0);
    // Stations take turns: with 3 stations, row k = 3 is station 0's second packet, one second
    // after `first`.
    for (int64_t k = 0; k < rows; ++k) {
        const size_t s = size_t(k) % models.size();
        data.push_back(makeRow(models[s], first.addSecs(packets[s]++), factors));
    }
    return data;
}

bool insertRow(sqlite3_stmt *stmt, const RowData &r, int factors)
{
    // SQLITE_STATIC does not copy, so r's buffers have to stay alive until sqlite3_step below,
    // which they do because r outlives this call.
    sqlite3_bind_text(stmt, 1, r.sid.constData(), int(r.sid.size()), SQLITE_STATIC);
    sqlite3_bind_text(stmt, 2, r.time.constData(), int(r.time.size()), SQLITE_STATIC);
    for (int i = 0; i < factors; ++i) {
        // Factor i binds its value to parameter 3 + 2i and the constant flag "N" to 4 + 2i, so
        // factor 0 fills 3 and 4, which matches the column order of insertStatement.
        sqlite3_bind_double(stmt, 3 + 2 * i, r.values[size_t(i)]);
        sqlite3_bind_text(stmt, 4 + 2 * i, "N", 1, SQLITE_STATIC);
    }
    const int rc = sqlite3_step(stmt);
    // Resetting lets the same prepared statement run for the next row; every parameter is bound
    // again on each call, so no stale value is carried over.
    sqlite3_reset(stmt);
    return rc == SQLITE_DONE;
}

// 0 selects SQLite; any positive value is the port of the local PostgreSQL server.
int g_pgPort = 0;

// A statement on the server's maintenance catalog.
bool pgAdmin(const QString &sql, QString *error)
{
    const QString name = QStringLiteral("bench_pg_admin");
    // The named connection is created once, then reused and left open for later calls.
    QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                   : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
    db.setHostName(QStringLiteral("127.0.0.1"));
    db.setPort(g_pgPort);
    db.setUserName(QStringLiteral("postgres"));
    // Connects to the postgres catalog so that other catalogs can be dropped and created from it.
    db.setDatabaseName(QStringLiteral("postgres"));
    if (!db.isOpen() && !db.open()) {
        *error = db.lastError().text();
        return false;
    }
    QSqlQuery q(db);
    if (!q.exec(sql)) {
        *error = q.lastError().text();
        return false;
    }
    return true;
}
} // namespace

void setBenchPostgres(int port)
{
    g_pgPort = port;
}

bool benchOnPostgres()
{
    return g_pgPort > 0;
}

bool createBenchDatabase(const QString &folder, int stations, BenchDatabase *out, QString *error)
{
    // A fresh folder: a receive journal left there by an earlier run would be handled again.
    QDir(folder).removeRecursively();
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot create ") + folder;
        return false;
    }
    out->folder = folder;
    out->config = QDir(folder).filePath(QStringLiteral("dbconfig.sys"));
    out->file = QDir(folder).filePath(QStringLiteral("tarvel_center.db"));
    out->user = QStringLiteral("bench_service");
    out->password = randomPassword();
    QFile::remove(out->file);
    {
        // The file lives in its own scope so that it is closed and flushed before DbConfig reads
        // it below.
        QFile f(out->config);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            *error = QStringLiteral("cannot write ") + out->config;
            return false;
        }
        if (benchOnPostgres()) {
            static int catalogs = 0;
            // The process id plus a per-process counter keeps names apart across runs and calls,
            // for example bench_4242_2 for the second call in process 4242; the old catalog is
            // dropped first in case that name is still around from before.
            const QString catalog =
                QStringLiteral("bench_%1_%2").arg(QCoreApplication::applicationPid()).arg(++catalogs);
            if (!pgAdmin(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(catalog), error) ||
                !pgAdmin(QStringLiteral("CREATE DATABASE %1").arg(catalog), error))
                return false;
            f.write("[tarvel_center]\nbackend=postgresql\nserver=127.0.0.1:" + QByteArray::number(g_pgPort) +
                    "\nuid=postgres\npwd=\ndatabase=" + catalog.toLatin1() +
                    "\nUserName=\nServiceUser=" + out->user.toUtf8() + "\n");
        } else {
            f.write("[tarvel_center]\nbackend=sqlite\nserver=" + QFile::encodeName(folder) +
                    "\nuid=\npwd=\nUserName=\nServiceUser=" + out->user.toUtf8() + "\n");
        }
    }
    // DBIO's connection reads the config just written; the path is cleared again at the end.
    DbConfig::setPath(out->config);
    bool ok = false;
    {
        QSqlDatabase db;
        try {
            db = DBIO::openConnection(QStringLiteral("bench_setup"));
        } catch (const DbError &e) {
            *error = e.text();
            return false;
        }
        ok = DBIO::ensureSchema(db);
        if (!ok)
            *error = QStringLiteral("cannot install the schema");
        if (ok) {
            try {
                // The password is stored enciphered with DbConfig's key, and the service account
                // gets user level 1 and is not closed.
                DBIO::ExecuteSQL(QStringLiteral("insert into users (userName, password, description, userlevel, "
                                                "isclosed) values (?,?,?,1,0)"),
                                 {out->user,
                                  clsRC4::EncryptString(QString::fromLatin1(out->password), DbConfig::passwordKey()),
                                  QStringLiteral("center_benchmark")},
                                 db);
            } catch (const DbError &e) {
                *error = e.text();
                ok = false;
            }
        }
        if (ok) {
            const QVector<Sim::StationEntry> list = Sim::plannedStations(QStringLiteral("SIM"), stations);
            const Sim::RegisterResult r = Sim::registerStations(list, 10, db);
            // The service account serves the stations assigned to it, as in an installation.
            ok = r.ok && Sim::assignStations(out->user, list, db) >= 0;
            if (!ok)
                *error = QStringLiteral("cannot register the stations");
        }
        // Releases this handle before closeConnection removes the named connection, since Qt warns
        // when a connection is removed while a handle to it is still in use.
        db = QSqlDatabase();
    }
    DBIO::closeConnection(QStringLiteral("bench_setup"));
    DbConfig::setPath(QString());
    return ok;
}

StraightResult straightInsert(const QString &file, const QVector<Sim::StationEntry> &stations, int64_t rows, int batch,
                              int factors, const QDateTime &firstDataTime, QString *error)
{
    StraightResult result;
    // A batch below 1 becomes 1, so every transaction holds at least one row.
    result.batch = std::max(1, batch);
    if (stations.isEmpty()) {
        *error = QStringLiteral("no station");
        return result;
    }
    Sqlite db;
    if (!db.open(file, error))
        return result;
    // The settings of the centre's own connections.
    for (const QByteArray &setting : DBIO::sqliteSettings())
        if (!db.exec(setting.constData(), error))
            return result;
    if (!db.prepare(insertStatement(factors), error))
        return result;
    // Rows are built before the clock starts, so only binding, stepping and commits are timed.
    const std::vector<RowData> data = plannedRows(stations, rows, factors, firstDataTime);
    const auto start = std::chrono::steady_clock::now();
    int64_t done = 0;
    while (done < rows) {
        if (!db.exec("BEGIN", error))
            break;
        // rows = 2500 with batch = 1000 gives transactions of 1000, 1000 and 500 rows.
        const int64_t end = std::min(rows, done + result.batch);
        bool good = true;
        for (; done < end; ++done) {
            if (!insertRow(db.stmt(), data[size_t(done)], factors)) {
                *error = db.lastError();
                good = false;
                break;
            }
        }
        if (!good || !db.exec("COMMIT", error))
            break;
    }
    // On failure the elapsed time and row count up to that point are still returned, along with
    // the error.
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.rows = done;
    return result;
}

StraightResult straightCopy(const QString &config, const QVector<Sim::StationEntry> &stations, int64_t rows, int batch,
                            int factors, const QDateTime &firstDataTime, QString *error)
{
    StraightResult result;
    result.batch = std::max(1, batch);
    if (stations.isEmpty()) {
        *error = QStringLiteral("no station");
        return result;
    }
    // The rows as COPY's text, before the clock starts.
    std::vector<QByteArray> lines;
    lines.reserve(size_t(rows));
    for (const RowData &r : plannedRows(stations, rows, factors, firstDataTime)) {
        QByteArray line = r.sid + '\t' + r.time;
        for (int i = 0; i < factors; ++i)
            line += '\t' + QByteArray::number(r.values[size_t(i)], 'g', 17) + "\tN";
        lines.push_back(line + '\n');
    }
    QByteArray columns = "sid,datatime";
    for (int i = 0; i < factors; ++i) {
        const QByteArray code = Sim::waterFactors()[i].code;
        columns += ",F" + code + "_Rtd,F" + code + "_Flag";
    }
    const QByteArray copy = "COPY rtdatanew (" + columns + ") FROM STDIN";
    DbConfig::setPath(config);
    QSqlDatabase db;
    try {
        db = DBIO::openConnection(QStringLiteral("bench_copy"));
    } catch (const DbError &e) {
        *error = e.text();
        DbConfig::setPath(QString());
        return result;
    }
    // The loop below runs only while this handle is non-null; otherwise no row is copied and 0
    // rows are reported.
    PGconn *conn = DBIO::pgHandle(db);
    const auto fail = [&] { *error = QString::fromUtf8(PQerrorMessage(conn)).trimmed(); };
    const auto exec = [&](const char *sql) {
        PGresult *r = PQexec(conn, sql);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        if (!ok)
            fail();
        return ok;
    };
    const auto start = std::chrono::steady_clock::now();
    int64_t done = 0;
    // Each batch is a separate BEGIN, COPY ... FROM STDIN, a single data chunk, the end of the
    // copy and COMMIT.
    while (conn && done < rows) {
        if (!exec("BEGIN"))
            break;
        PGresult *r = PQexec(conn, copy.constData());
        const bool copying = PQresultStatus(r) == PGRES_COPY_IN;
        PQclear(r);
        if (!copying) {
            fail();
            break;
        }
        const int64_t end = std::min(rows, done + result.batch);
        QByteArray chunk;
        for (; done < end; ++done)
            chunk += lines[size_t(done)];
        // Both libpq calls return 1 on success; the whole batch is sent as one buffer.
        if (PQputCopyData(conn, chunk.constData(), int(chunk.size())) != 1 || PQputCopyEnd(conn, nullptr) != 1) {
            fail();
            break;
        }
        // The first result after the end of the copy tells whether COPY succeeded; the remaining
        // results are drained until null so the connection accepts the next command.
        r = PQgetResult(conn);
        const bool copied = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        while (PGresult *rest = PQgetResult(conn))
            PQclear(rest);
        if (!copied) {
            fail();
            break;
        }
        if (!exec("COMMIT"))
            break;
    }
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.rows = done;
    // Drops the handle before the named connection is closed, just as createBenchDatabase does.
    db = QSqlDatabase();
    DBIO::closeConnection(QStringLiteral("bench_copy"));
    DbConfig::setPath(QString());
    return result;
}

namespace
{
bool prefillPostgres(const QString &config, int64_t rows, int stations, int factors, QString *error,
                     const std::function<void(int64_t)> &progress)
{
    QByteArray columns = "sid,datatime";
    QByteArray values;
    for (int i = 0; i < factors; ++i) {
        const QByteArray code = Sim::waterFactors()[i].code;
        columns += ",F" + code + "_Rtd,F" + code + "_Flag";
        // Each factor gets a server-side random value from 0 to 100 rounded to 2 decimals, with
        // the flag 'N'.
        values += ",round((random()*100)::numeric, 2)::float8,'N'";
    }
    DbConfig::setPath(config);
    bool ok = true;
    try {
        QSqlDatabase db = DBIO::openConnection(QStringLiteral("bench_prefill"));
        // One record every 30 s per station, as stations reporting in real time.
        constexpr int64_t chunk = 1000000;
        // Rows are generated on the server a million at a time; progress is reported after every
        // chunk, including one that failed, and the loop stops after a failure.
        for (int64_t from = 0; from < rows && ok; from += chunk) {
            const int64_t to = std::min(rows, from + chunk) - 1;
            // Row g belongs to station (g % stations) + 1 and time step g / stations: with 3
            // stations, g = 5 becomes PRE00000000003 at 30 seconds past the first day; once arg
            // has filled everything, %% becomes SQL's modulo operator.
            const QString sql =
                QStringLiteral("insert into rtdatanew (%1) select 'PRE'||lpad(((g %% %2)+1)::text, 11, '0'), "
                               "timestamp '2015-01-01' + (g / %2) * interval '30 seconds'%3 "
                               "from generate_series(%4, %5) g")
                    .arg(QString::fromLatin1(columns))
                    .arg(std::max(1, stations))
                    .arg(QString::fromLatin1(values))
                    .arg(from)
                    .arg(to);
            QSqlQuery q(db);
            if (!q.exec(QString(sql).replace(QStringLiteral("%%"), QStringLiteral("%")))) {
                *error = q.lastError().text();
                ok = false;
            }
            if (progress)
                progress(to + 1);
        }
        // Refreshes the planner's statistics after the bulk load; its result is not checked.
        QSqlQuery(db).exec(QStringLiteral("analyze rtdatanew"));
    } catch (const DbError &e) {
        *error = e.text();
        ok = false;
    }
    DBIO::closeConnection(QStringLiteral("bench_prefill"));
    DbConfig::setPath(QString());
    return ok;
}
} // namespace

bool prefillRealTime(const QString &file, int64_t rows, int stations, int factors, QString *error,
                     const std::function<void(int64_t)> &progress)
{
    if (benchOnPostgres())
        return prefillPostgres(file, rows, stations, factors, error, progress);
    Sqlite db;
    // Filling only: no journal, no sync; the centre's connection turns WAL on again.
    if (!db.open(file, error) || !db.exec("PRAGMA journal_mode=OFF", error) ||
        !db.exec("PRAGMA synchronous=OFF", error) || !db.exec("PRAGMA cache_size=-262144", error) ||
        !db.prepare(insertStatement(factors), error))
        return false;
    stations = std::max(1, stations);
    // The row count is divided rounding up: 10 rows over 3 stations gives 4 per station, and `done
    // < rows` stops the last station after 2.
    const int64_t perStation = (rows + stations - 1) / stations;
    const QDate firstDay(2015, 1, 1);
    constexpr int64_t chunk = 250000;
    // Values of a few hundred records per station, used in turn: making every value anew
    // would take longer than storing it.
    constexpr int variants = 256;
    int64_t done = 0;
    if (!db.exec("BEGIN", error))
        return false;
    for (int s = 1; s <= stations && done < rows; ++s) {
        Sim::StationModel m(Sim::stationSid(QStringLiteral("PRE"), s), QStringLiteral("123456"), uint64_t(s), factors);
        std::vector<RowData> samples;
        for (int v = 0; v < variants; ++v)
            samples.push_back(makeRow(m, QDateTime(firstDay, QTime(0, 0)).addSecs(337 * v), factors));
        RowData row = samples[0];
        int64_t day = -1;
        QByteArray dayText;
        for (int64_t k = 0; k < perStation && done < rows; ++k) {
            // One record every 30 s, as a station reporting in real time.
            const int64_t t = 30 * k;
            // A day holds 2880 records at 30 s, so the date text is rebuilt only when k reaches a
            // multiple of 2880.
            if (t / 86400 != day) {
                day = t / 86400;
                dayText = firstDay.addDays(day).toString(QStringLiteral("yyyy-MM-dd")).toLatin1();
            }
            const int64_t second = t % 86400;
            char time[32];
            // second = 45030 prints as 12:30:30 after the day's date.
            std::snprintf(time, sizeof time, "%s %02d:%02d:%02d", dayText.constData(), int(second / 3600),
                          int(second / 60 % 60), int(second % 60));
            row.time = QByteArray(time);
            // Values repeat every 256 records, while the time keeps advancing, so no two rows of a
            // station share a time.
            row.values = samples[size_t(k % variants)].values;
            if (!insertRow(db.stmt(), row, factors)) {
                *error = db.lastError();
                return false;
            }
            // A commit every 250000 rows keeps each transaction bounded and is also where progress
            // gets reported; a new transaction starts at once, so the final COMMIT always has an
            // open one to close.
            if (++done % chunk == 0) {
                if (!db.exec("COMMIT", error) || !db.exec("BEGIN", error))
                    return false;
                if (progress)
                    progress(done);
            }
        }
    }
    if (!db.exec("COMMIT", error))
        return false;
    if (progress)
        progress(done);
    // Writing journal_mode again switches the catalog file back to WAL now that the load, which
    // ran without a journal, is finished.
    return db.exec("PRAGMA journal_mode=WAL", error);
}
