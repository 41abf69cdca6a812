#include "DBIO.h"
#include "DbInternal.h"

#include "TimeRange.h"

#include "DbConfig.h"
#include "UserMessages.h"
#include "clsRC4.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimeZone>

#include <map>
#include <optional>

#include <libpq-fe.h>
#include <sqlite3.h>

QSqlDatabase DbInternal::resolve(QSqlDatabase db)
{
    return db.isValid() ? db : DBIO::shared();
}

namespace
{
using DbInternal::forgetConnection;
using DbInternal::resolve;
const QString kShared = QStringLiteral("tarvel_shared");

// Asked once per stored packet: the driver's type, not its name as a new string.
bool isSqlite(const QSqlDatabase &db)
{
    const QSqlDriver *driver = db.driver();
    return driver && driver->dbmsType() == QSqlDriver::SQLite;
}

// Column lists per connection name and table.
QHash<QString, QStringList> &columnCache()
{
    thread_local QHash<QString, QStringList> cache;
    return cache;
}

// Prepared statements of ExecuteSQL per connection, kept for the statements a program runs
// over and over (storing packets, binding stations). Bounded; emptied when it fills up.
QHash<QString, QHash<QString, QSqlQuery>> &preparedCache()
{
    thread_local QHash<QString, QHash<QString, QSqlQuery>> cache;
    return cache;
}
constexpr int kPreparedLimit = 128;

// Statements that write, on SQLite, prepared on the connection's own handle: binding through
// QSqlResult costs more than SQLite's whole insert when a drain stores thousands of packets.
struct SqliteStatements {
    sqlite3 *handle = nullptr;
    QHash<QString, sqlite3_stmt *> statements;
    // The statement run last, found again without hashing its text when the caller hands
    // over the same string (a caller that keeps its statement texts); the copy keeps the
    // characters from being reused for another text.
    QString lastSql;
    sqlite3_stmt *lastStatement = nullptr;
    SqliteStatements() = default;
    SqliteStatements(const SqliteStatements &) = delete;
    SqliteStatements &operator=(const SqliteStatements &) = delete;
    ~SqliteStatements()
    {
        for (sqlite3_stmt *st : std::as_const(statements))
            sqlite3_finalize(st);
    }
};

std::map<QString, SqliteStatements> &sqliteCache()
{
    thread_local std::map<QString, SqliteStatements> cache;
    return cache;
}

// The connection used last, found again by its driver without asking for its name (a
// stored packet runs one or two statements). Every SQLite connection is made by connect(),
// which forgets this first, so a driver at the address of a closed one is never taken for it.
struct LastSqlite {
    const QSqlDriver *driver = nullptr;
    SqliteStatements *statements = nullptr;
};
LastSqlite &lastSqlite()
{
    thread_local LastSqlite last;
    return last;
}

QString sqliteFile()
{
    QString dir = DbConfig::read(QStringLiteral("server")).trimmed();
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath();
    return QDir(dir).filePath(QStringLiteral("tarvel_center.db"));
}

// SQLite's process-wide settings, before its first connection: no memory statistics (a
// lock and a count on every allocation, and the programs never read them).
void configureSqliteOnce()
{
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); // refused harmlessly once SQLite runs
        return true;
    }();
    Q_UNUSED(configured);
}

void applySessionSettings(const QSqlDatabase &db, Backend backend)
{
    QSqlQuery q(db);
    if (backend == Backend::SQLite) {
        for (const QByteArray &setting : DBIO::sqliteSettings())
            q.exec(QString::fromLatin1(setting));
    } else {
        // Times are stored without zone: the session speaks the program's local time.
        const QByteArray zone = QTimeZone::systemTimeZoneId();
        if (!zone.isEmpty() && !q.exec(QStringLiteral("SET TIME ZONE '%1'").arg(QString::fromLatin1(zone)))) {
            const int offset = QDateTime::currentDateTime().offsetFromUtc();
            q.exec(QStringLiteral("SET TIME ZONE INTERVAL '%1 seconds'").arg(offset));
        }
        q.exec(QStringLiteral("SET client_min_messages TO WARNING"));
    }
}

// Applies dbconfig.sys to a new connection and opens it. Throws DbError.
QSqlDatabase connect(const QString &name)
{
    configureSqliteOnce();
    bool known = true;
    const SqlDialect dialect(SqlDialect::fromSetting(DbConfig::read(QStringLiteral("backend")), &known));
    if (!known)
        throw DbError(QStringLiteral("unknown backend in dbconfig.sys"), QStringLiteral("-1"));
    forgetConnection(name);
    if (QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);
    QSqlDatabase db = QSqlDatabase::addDatabase(dialect.driver(), name);
    if (!db.isValid())
        throw DbError(QStringLiteral("driver %1 is not installed").arg(dialect.driver()), QStringLiteral("-1"));
    if (dialect.backend() == Backend::SQLite) {
        db.setDatabaseName(sqliteFile());
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    } else {
        const QString server = DbConfig::read(QStringLiteral("server"), QStringLiteral("127.0.0.1")).trimmed();
        const int colon = server.lastIndexOf(QLatin1Char(':'));
        if (colon > 0) {
            db.setHostName(server.left(colon));
            db.setPort(server.mid(colon + 1).toInt());
        } else {
            db.setHostName(server);
        }
        db.setDatabaseName(DbConfig::read(QStringLiteral("database"), QString::fromLatin1(DBIO::Catalog)));
        db.setUserName(DbConfig::read(QStringLiteral("uid")));
        // The stored password is enciphered with the password cipher.
        const QString stored = DbConfig::read(QStringLiteral("pwd"));
        if (!stored.isEmpty())
            db.setPassword(clsRC4::DecryptString(stored, DbConfig::passwordKey()));
    }
    if (!db.open()) {
        const QSqlError e = db.lastError();
        throw DbError(e.text(), e.nativeErrorCode());
    }
    applySessionSettings(db, dialect.backend());
    return db;
}

// Runs one statement; statements with values go through the connection's prepared cache.
// The query is finished when the run goes out of scope, so the connection holds no open cursor.
class Run
{
public:
    Run(QSqlDatabase db, const QString &sql, const QVariantList &params)
    {
        if (params.isEmpty()) {
            m_own.emplace(db);
            m_own->setForwardOnly(true);
            m_query = &*m_own;
            m_ok = m_query->exec(sql);
            if (!m_ok)
                m_error = m_query->lastError();
            return;
        }
        auto &statements = preparedCache()[db.connectionName()];
        auto it = statements.find(sql);
        if (it == statements.end()) {
            if (statements.size() >= kPreparedLimit)
                statements.clear();
            QSqlQuery q(db);
            q.setForwardOnly(true);
            if (!q.prepare(sql)) {
                m_error = q.lastError();
                return;
            }
            it = statements.insert(sql, q);
        }
        m_query = &*it;
        for (int i = 0; i < params.size(); ++i)
            m_query->bindValue(i, DBIO::bindable(params[i]));
        m_ok = m_query->exec();
        if (!m_ok) {
            m_error = m_query->lastError();
            m_query = nullptr;
            // On PostgreSQL the statement stays prepared for the next run: dropping it would
            // send DEALLOCATE into the transaction the failure aborted, which the server
            // refuses, and every refused packet would leave a statement on the server. (A
            // broken session loses its statements with it: see repair.) Elsewhere a statement
            // that failed is prepared afresh next time.
            if (isSqlite(db))
                statements.erase(it);
        }
    }
    ~Run()
    {
        if (m_query)
            m_query->finish();
    }
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;

    bool ok() const { return m_ok; }
    QSqlQuery &query() { return *m_query; }
    DbError error() const { return DbError(m_error.text(), m_error.nativeErrorCode()); }

private:
    std::optional<QSqlQuery> m_own;
    QSqlQuery *m_query = nullptr;
    bool m_ok = false;
    QSqlError m_error;
};
} // namespace

// Drops what the caches hold for a connection that closes or is opened anew. The caches are
// per thread, as Qt's connections are.
void DbInternal::forgetConnection(const QString &name)
{
    lastSqlite() = {};
    sqliteCache().erase(name);
    preparedCache().remove(name);
    auto &columns = columnCache();
    for (auto it = columns.begin(); it != columns.end();)
        it = it.key().startsWith(name + QLatin1Char('/')) ? columns.erase(it) : std::next(it);
}

namespace
{
// Short ASCII texts (station numbers, times, flags) are most of what is bound. They are
// copied as UTF-8 into a buffer that lives until the statement has run, and bound without a
// further copy (SQLite reads bound values only while the statement runs, and every
// parameter is bound anew before the next run); the rest goes through SQLite's own copy.
class TextArena
{
public:
    void reset() { m_used = 0; }
    // The ASCII text as bytes in the arena, or nullptr when it is not short ASCII or the
    // arena is full.
    const char *put(QStringView text)
    {
        const qsizetype n = text.size();
        if (n > 64 || m_used + n > qsizetype(sizeof m_bytes))
            return nullptr;
        const char16_t *chars = reinterpret_cast<const char16_t *>(text.constData());
        char *out = m_bytes + m_used;
        for (qsizetype k = 0; k < n; ++k) {
            if (chars[k] >= 0x80)
                return nullptr;
            out[k] = char(chars[k]);
        }
        m_used += n;
        return out;
    }

private:
    char m_bytes[16384];
    qsizetype m_used = 0;
};

TextArena &textArena()
{
    thread_local TextArena arena;
    return arena;
}

// `copied`: SQLite keeps its own copy of the text (a statement that outlives this call, such as
// a cursor); otherwise short texts are bound from the arena, valid until the statement has run.
int bindText(sqlite3_stmt *st, int index, QStringView text, bool copied = false)
{
    if (const char *bytes = copied ? nullptr : textArena().put(text))
        return sqlite3_bind_text(st, index, bytes, int(text.size()), SQLITE_STATIC);
    return sqlite3_bind_text16(st, index, text.utf16(), int(text.size() * 2), SQLITE_TRANSIENT);
}

int bindAnyVariant(sqlite3_stmt *st, int index, const QVariant &given, bool copied)
{
    const int type = given.typeId();
    // Only dates and times change form on the way in.
    const QVariant converted =
        type == QMetaType::QDateTime || type == QMetaType::QDate ? DBIO::bindable(given) : QVariant();
    const QVariant &v = converted.isValid() ? converted : given;
    if (v.isNull())
        return sqlite3_bind_null(st, index);
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return sqlite3_bind_int64(st, index, v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(st, index, v.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        return sqlite3_bind_blob(st, index, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    }
    case QMetaType::QString:
        return bindText(st, index, *static_cast<const QString *>(v.constData()), copied);
    default:
        return bindText(st, index, v.toString(), copied);
    }
}

int bindVariant(sqlite3_stmt *st, int index, const QVariant &given)
{
    return bindAnyVariant(st, index, given, false);
}

int bindValue(sqlite3_stmt *st, int index, const DbValue &v)
{
    switch (v.kind) {
    case DbValue::Kind::Text:
        return bindText(st, index, v.text);
    case DbValue::Kind::Real:
        return sqlite3_bind_double(st, index, v.real);
    case DbValue::Kind::Integer:
        return sqlite3_bind_int64(st, index, v.integer);
    case DbValue::Kind::Null:
        break;
    }
    return sqlite3_bind_null(st, index);
}

// Runs a statement with values on the connection's own handle: prepared once and kept,
// each value bound by bind(statement, position, value).
template <typename Value, typename Bind>
int executeOnSqlite(const QSqlDatabase &db, const QString &sql, const Value *params, qsizetype count, Bind bind)
{
    LastSqlite &last = lastSqlite();
    const QSqlDriver *driver = db.driver();
    if (!driver || driver != last.driver)
        last = {driver, &sqliteCache()[db.connectionName()]};
    SqliteStatements &cache = *last.statements;
    if (!cache.handle) {
        const QVariant h = db.driver()->handle();
        if (qstrcmp(h.typeName(), "sqlite3*") != 0 || !h.isValid())
            throw DbError(QStringLiteral("no SQLite handle"), QStringLiteral("-1"));
        cache.handle = *static_cast<sqlite3 *const *>(h.data());
    }
    sqlite3 *handle = cache.handle;
    const auto fail = [handle]() {
        return DbError(QString::fromUtf8(sqlite3_errmsg(handle)), QString::number(sqlite3_extended_errcode(handle)));
    };
    const bool same =
        cache.lastStatement && sql.constData() == cache.lastSql.constData() && sql.size() == cache.lastSql.size();
    sqlite3_stmt *st = same ? cache.lastStatement : cache.statements.value(sql);
    if (!st) {
        if (cache.statements.size() >= kPreparedLimit) {
            for (sqlite3_stmt *old : std::as_const(cache.statements))
                sqlite3_finalize(old);
            cache.statements.clear();
            cache.lastStatement = nullptr;
            cache.lastSql.clear();
        }
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(handle, text.constData(), int(text.size()), &st, nullptr) != SQLITE_OK) {
            const DbError e = fail();
            sqlite3_finalize(st);
            throw e;
        }
        cache.statements.insert(sql, st);
    }
    if (!same) {
        cache.lastSql = sql;
        cache.lastStatement = st;
    }
    textArena().reset(); // what the last statement bound there is bound anew before its next run
    for (qsizetype i = 0; i < count; ++i) {
        if (bind(st, int(i + 1), params[i]) != SQLITE_OK) {
            const DbError e = fail();
            sqlite3_reset(st);
            sqlite3_clear_bindings(st);
            throw e;
        }
    }
    int rc = sqlite3_step(st);
    while (rc == SQLITE_ROW)
        rc = sqlite3_step(st);
    if (rc != SQLITE_DONE) {
        const DbError e = fail();
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        throw e;
    }
    const int changes = sqlite3_changes(handle);
    sqlite3_reset(st);
    // Every parameter is bound anew on the next run; only a short list would leave old values.
    if (count < sqlite3_bind_parameter_count(st))
        sqlite3_clear_bindings(st);
    return changes;
}
} // namespace

int DbInternal::bindSqliteValue(sqlite3_stmt *statement, int index, const QVariant &value)
{
    return bindAnyVariant(statement, index, value, true);
}

const QList<QByteArray> &DBIO::sqliteSettings()
{
    static const QList<QByteArray> settings{
        // A committed packet must survive a power cut; WAL lets viewers read while the
        // communication instance writes.
        "PRAGMA journal_mode=WAL",
        "PRAGMA synchronous=FULL",
        // A drain's transaction touches thousands of index pages (one place per station in
        // the station-and-time keys): with SQLite's 2 MB default they are spilled and read
        // back within the transaction. 64 MB holds a busy drain and the hot index pages.
        "PRAGMA cache_size=-65536",
        // Checkpoints about every 40 MB of log instead of 4 MB: a page written by every drain
        // is copied back once per checkpoint, not once per drain.
        "PRAGMA wal_autocheckpoint=10000",
    };
    return settings;
}

QVariant DBIO::bindable(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return value.isNull() ? QVariant(QMetaType(QMetaType::QString))
                              : QVariant(TimeRanges::text(value.toDateTime()));
    case QMetaType::QDate:
        return value.isNull() ? QVariant(QMetaType(QMetaType::QString))
                              : QVariant(value.toDate().toString(QStringLiteral("yyyy-MM-dd 00:00:00")));
    default:
        return value;
    }
}

QDateTime DBIO::toDateTime(const QVariant &value)
{
    if (value.isNull())
        return {};
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    const QString s = value.toString().trimmed();
    for (const char *format : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-ddTHH:mm:ss",
                               "yyyy-MM-ddTHH:mm:ss.zzz", "yyyy-MM-dd"}) {
        const QDateTime t = QDateTime::fromString(s, QString::fromLatin1(format));
        if (t.isValid())
            return t;
    }
    return {};
}

bool DBIO::OpenDatabase()
{
    if (isOpen())
        return true;
    if (!DbConfig::exists()) {
        UserMessages::current().information(QStringLiteral("没有发现数据库配置文件!"));
        return false;
    }
    try {
        QSqlDatabase db = connect(kShared);
        if (!ensureSchema(db))
            throw DbError(db.lastError().text(), db.lastError().nativeErrorCode());
        if (GetValue(QStringLiteral("select count(*) from users"), {}, db).toInt() == 0) {
            // Without the administrator nobody could sign in: the program ends, and the next
            // start asks again.
            const QString password = UserMessages::current().askNewAdminPassword();
            QString refusal;
            if (password.isEmpty())
                refusal = QStringLiteral("管理员账户尚未设置，程序退出。下次启动时将再次要求设置管理员密码。");
            else if (!clsRC4::canStore(password))
                refusal = clsRC4::refusalText() + QStringLiteral("管理员账户尚未设置，程序退出。");
            else if (!ensureAdministrator(password, db))
                refusal = QStringLiteral("管理员账户未能保存，程序退出。");
            if (!refusal.isEmpty()) {
                UserMessages::current().information(refusal);
                db = QSqlDatabase();
                closeConnection(kShared);
                return false;
            }
        }
        return true;
    } catch (const DbError &e) {
        UserMessages::current().information(QStringLiteral("连接数据库不成功,请检查数据库配置是否正确!"));
        UserMessages::current().information(e.code() + QLatin1Char(':') + e.text());
        QSqlDatabase::removeDatabase(kShared);
        return false;
    }
}

void DBIO::CloseDatabase(QSqlDatabase db)
{
    const QString name = db.isValid() ? db.connectionName() : kShared;
    db = QSqlDatabase(); // this copy must not keep the connection in use
    closeConnection(name);
}

void DBIO::closeConnection(const QString &name)
{
    if (!QSqlDatabase::contains(name))
        return;
    // Statements this layer prepared on the handle go first: SQLite keeps a connection with
    // statements open (and its WAL lock) after Qt closed it.
    forgetConnection(name);
    {
        QSqlDatabase d = QSqlDatabase::database(name, false);
        d.close();
    }
    QSqlDatabase::removeDatabase(name);
}

bool DBIO::isOpen()
{
    return QSqlDatabase::contains(kShared) && QSqlDatabase::database(kShared, false).isOpen();
}

QSqlDatabase DBIO::shared()
{
    if (!QSqlDatabase::contains(kShared)) {
        OpenDatabase();
    } else if (!isOpen()) {
        // A PostgreSQL session that was lost (a server restart) is re-established quietly, at
        // most once a second; every caller meanwhile meets a closed connection.
        static qint64 lastTryMs = 0;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (now - lastTryMs >= 1000) {
            lastTryMs = now;
            if (!repair(QSqlDatabase::database(kShared, false)) && !pgHandle(QSqlDatabase::database(kShared, false)))
                OpenDatabase(); // not a lost session: opened as before
        }
    }
    return QSqlDatabase::contains(kShared) ? QSqlDatabase::database(kShared, false) : QSqlDatabase();
}

QSqlDatabase DBIO::openConnection(const QString &name)
{
    return connect(name);
}

QVariant DBIO::GetValue(const QString &sql, const QVariantList &params, QSqlDatabase db)
{
    db = resolve(db);
    if (!db.isOpen())
        return QString();
    Run run(db, sql, params);
    if (!run.ok() || !run.query().next())
        return QString();
    const QVariant v = run.query().value(0);
    return v.isNull() ? QVariant(QString()) : v;
}

Records DBIO::GetRecords(const QString &sql, const QVariantList &params, QSqlDatabase db)
{
    db = resolve(db);
    Records rows;
    if (!db.isOpen())
        return rows;
    Run run(db, sql, params);
    if (!run.ok())
        return rows;
    QSqlQuery &q = run.query();
    const int n = q.record().count();
    while (q.next()) {
        Row row(n);
        for (int c = 0; c < n; ++c)
            row[c] = q.value(c);
        rows.append(std::move(row));
    }
    return rows;
}

Records DBIO::ReadRecords(const QString &sql, const QVariantList &params, QSqlDatabase db)
{
    db = resolve(db);
    if (!db.isOpen())
        throw DbError(QStringLiteral("no database connection"), QStringLiteral("-1"));
    Run run(db, sql, params);
    if (!run.ok())
        throw run.error();
    QSqlQuery &q = run.query();
    const int n = q.record().count();
    Records rows;
    while (q.next()) {
        Row row(n);
        for (int c = 0; c < n; ++c)
            row[c] = q.value(c);
        rows.append(std::move(row));
    }
    // next() is false at the end and on an error while stepping.
    if (q.lastError().isValid())
        throw DbError(q.lastError().text(), q.lastError().nativeErrorCode());
    return rows;
}

int DBIO::ExecuteSQL(const QString &sql, const QVariantList &params, QSqlDatabase db)
{
    db = resolve(db);
    if (!db.isOpen())
        throw DbError(QStringLiteral("no database connection"), QStringLiteral("-1"));
    if (!params.isEmpty() && isSqlite(db))
        return executeOnSqlite(db, sql, params.constData(), params.size(), bindVariant);
    Run run(db, sql, params);
    if (!run.ok())
        throw run.error();
    return run.query().numRowsAffected();
}

int DBIO::ExecuteValues(const QString &sql, const DbValue *values, qsizetype count, const QSqlDatabase &given)
{
    // The shared connection only when none is given: a given one is not copied.
    const QSqlDatabase shared = given.isValid() ? QSqlDatabase() : DBIO::shared();
    const QSqlDatabase &db = given.isValid() ? given : shared;
    if (!db.isOpen())
        throw DbError(QStringLiteral("no database connection"), QStringLiteral("-1"));
    if (count > 0 && isSqlite(db))
        return executeOnSqlite(db, sql, values, count, bindValue);
    QVariantList params;
    params.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const DbValue &v = values[i];
        switch (v.kind) {
        case DbValue::Kind::Text:
            params << v.text.toString();
            break;
        case DbValue::Kind::Real:
            params << v.real;
            break;
        case DbValue::Kind::Integer:
            params << v.integer;
            break;
        case DbValue::Kind::Null:
            params << QVariant();
            break;
        }
    }
    return ExecuteSQL(sql, params, db);
}

bool DBIO::ExecuteBatch(const QList<SqlStatement> &statements, QSqlDatabase db)
{
    if (statements.isEmpty())
        return true;
    db = resolve(db);
    try {
        DbTransaction tx(db);
        if (!tx.active())
            throw DbError(db.lastError().text(), db.lastError().nativeErrorCode());
        for (const SqlStatement &s : statements)
            ExecuteSQL(s.sql, s.params, db);
        if (!tx.commit())
            throw DbError(db.lastError().text(), db.lastError().nativeErrorCode());
        return true;
    } catch (const DbError &e) {
        StatusHook::write(e.text());
        return false;
    }
}

PGconn *DBIO::pgHandle(const QSqlDatabase &db)
{
    // Qt's PostgreSQL driver reads a lost session as closed: its handle is still the one to
    // repair, so it is given whenever the driver has one.
    if (!db.isValid() || !db.driver() || isSqlite(db))
        return nullptr;
    const QVariant handle = db.driver()->handle();
    const char *type = handle.typeName();
    if (!type || (qstrcmp(type, "pg_conn*") != 0 && qstrcmp(type, "PGconn*") != 0))
        return nullptr;
    return *static_cast<PGconn *const *>(handle.data());
}

QString DBIO::localFolder()
{
    bool known = true;
    const Backend backend = SqlDialect::fromSetting(DbConfig::read(QStringLiteral("backend")), &known);
    return QFileInfo(backend == Backend::SQLite ? sqliteFile() : DbConfig::path()).absolutePath();
}

bool DBIO::isFault(const DbError &error, QSqlDatabase db)
{
    db = resolve(db);
    if (!db.isOpen())
        return true;
    const QString code = error.code();
    if (isSqlite(db)) {
        bool ok = false;
        const int primary = code.toInt(&ok) & 0xff;
        if (!ok)
            return false;
        switch (primary) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_NOMEM:
        case SQLITE_READONLY:
        case SQLITE_IOERR:
        case SQLITE_FULL:
        case SQLITE_CANTOPEN:
        case SQLITE_PROTOCOL:
            return true;
        default:
            return false;
        }
    }
    if (code == QLatin1String("-1"))
        return true;
    PGconn *conn = pgHandle(db);
    if (!conn || PQstatus(conn) != CONNECTION_OK)
        return true;
    return DbInternal::isPgFaultState(code);
}

bool DbInternal::isPgFaultState(const QString &code)
{
    return code.startsWith(QLatin1String("08")) || code.startsWith(QLatin1String("53")) ||
           code.startsWith(QLatin1String("57P")) || code.startsWith(QLatin1String("58")) ||
           code.startsWith(QLatin1String("40"));
}

bool DBIO::repair(QSqlDatabase db)
{
    // Not through shared(): that would open a missing connection with its messages.
    if (!db.isValid())
        db = QSqlDatabase::contains(kShared) ? QSqlDatabase::database(kShared, false) : QSqlDatabase();
    if (!db.isValid())
        return false;
    PGconn *conn = pgHandle(db);
    if (!conn)
        return db.isOpen();
    // A connection that is still there may be left in a transaction the failure aborted.
    if (PQstatus(conn) == CONNECTION_OK) {
        if (PQtransactionStatus(conn) == PQTRANS_INERROR || PQtransactionStatus(conn) == PQTRANS_INTRANS)
            PQclear(PQexec(conn, "ROLLBACK"));
        return PQstatus(conn) == CONNECTION_OK;
    }
    // The statements prepared on the old session are gone with it.
    forgetConnection(db.connectionName());
    PQreset(conn);
    if (PQstatus(conn) != CONNECTION_OK)
        return false;
    applySessionSettings(db, Backend::PostgreSQL);
    return true;
}

SqlDialect DBIO::dialect(QSqlDatabase db)
{
    db = resolve(db);
    return SqlDialect(db.driverName() == QLatin1String("QPSQL") ? Backend::PostgreSQL : Backend::SQLite);
}

QStringList DBIO::columns(const QString &table, QSqlDatabase db)
{
    db = resolve(db);
    const QString key = db.connectionName() + QLatin1Char('/') + table.toLower();
    auto &cache = columnCache();
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    QStringList names;
    const QSqlRecord rec = db.record(dialect(db).backend() == Backend::PostgreSQL ? table.toLower() : table);
    for (int i = 0; i < rec.count(); ++i)
        names << rec.fieldName(i).toLower();
    if (!names.isEmpty())
        cache.insert(key, names);
    return names;
}

DbTransaction::DbTransaction(QSqlDatabase db) : m_db(resolve(db))
{
    m_active = m_db.isOpen() && m_db.transaction();
}

DbTransaction::~DbTransaction()
{
    if (m_active)
        rollback();
}

bool DbTransaction::commit()
{
    if (!m_active)
        return false;
    m_active = false;
    if (m_db.commit())
        return true;
    m_db.rollback();
    return false;
}

void DbTransaction::rollback()
{
    if (!m_active)
        return;
    m_active = false;
    m_db.rollback();
}

DbSavepoint::DbSavepoint(QSqlDatabase db) : m_db(resolve(db)), m_sqlite(m_db.driverName() == QLatin1String("QSQLITE"))
{
    m_savepoint = run(QStringLiteral("SAVEPOINT tarvel_group"));
    if (!m_savepoint)
        m_tx = std::make_unique<DbTransaction>(m_db);
}

DbSavepoint::~DbSavepoint()
{
    finish(false);
}

void DbSavepoint::finish(bool keep)
{
    if (m_done)
        return;
    m_done = true;
    if (m_savepoint) {
        if (!keep)
            run(QStringLiteral("ROLLBACK TO SAVEPOINT tarvel_group"));
        run(QStringLiteral("RELEASE SAVEPOINT tarvel_group"));
    } else if (keep) {
        m_tx->commit();
    } else {
        m_tx->rollback();
    }
}

// The storage of every packet runs these: on SQLite they stay prepared on the handle.
// PostgreSQL cannot prepare them.
bool DbSavepoint::run(const QString &sql)
{
    if (!m_sqlite)
        return QSqlQuery(m_db).exec(sql);
    try {
        executeOnSqlite(m_db, sql, static_cast<const DbValue *>(nullptr), 0, bindValue);
        return true;
    } catch (const DbError &) {
        return false;
    }
}
