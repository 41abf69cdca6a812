/*
 * Runs one select and hands its rows over one at a time through a backend picked from the Qt
 * driver's native handle: the SQLite C API, libpq in single-row mode, or QSqlQuery for any other
 * driver. Each backend prepares, binds and starts its statement in its constructor and writes any
 * failure into the shared `error` field, which RowCursor checks before every step, so a failed
 * statement reads as no rows. Column kinds, numbers and text are then read from the current row
 * only, and finish() or the end of the rows frees the connection for its next statement.
 */
#include "RowCursor.h"

#include "DBIO.h"
#include "DbInternal.h"
#include "StatementLog.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <charconv>
#include <vector>

#include <libpq-fe.h>
#include <sqlite3.h>

// The interface every backend implements; kind(), real(), integer() and text() read the row the
// last successful next() produced.
class RowCursor::Impl
{
public:
    virtual ~Impl() = default;
    virtual bool next() = 0;
    virtual void finish() = 0;
    virtual int columnCount() const = 0;
    virtual Kind kind(int column) const = 0;
    virtual double real(int column) const = 0;
    virtual qint64 integer(int column) const = 0;
    virtual QByteArrayView text(int column) const = 0;
    // Only the libpq backend returns true: there every value arrives as the server's text.
    virtual bool numbersAsText() const { return false; }

    // Empty while all is well; once set, RowCursor::next() returns false without calling the
    // backend again.
    QString error;
};

namespace
{

// Text of a value bound to a statement: dates in the form the tables store.
QByteArray boundText(const QVariant &value)
{
    // Booleans go out as "1" and "0" rather than QVariant's "true" and "false"; everything else
    // goes out as its string form after DBIO::bindable.
    const QVariant v = DBIO::bindable(value);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QByteArrayLiteral("1") : QByteArrayLiteral("0");
    return v.toString().toUtf8();
}

// Prepares and binds in the constructor; a failed prepare or bind finalizes the statement at once,
// so next() then returns false without stepping.
class SqliteCursor final : public RowCursor::Impl
{
public:
    SqliteCursor(sqlite3 *handle, const QString &sql, const QVariantList &params) : m_handle(handle)
    {
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(handle, text.constData(), int(text.size()), &m_st, nullptr) != SQLITE_OK) {
            fail();
            return;
        }
        for (int i = 0; i < params.size(); ++i) {
            // SQLite numbers its parameters from 1, so list entry i goes to parameter i + 1.
            const int rc = DbInternal::bindSqliteValue(m_st, i + 1, params[i]);
            if (rc != SQLITE_OK) {
                fail();
                return;
            }
        }
        // Stays 0 when prepare or bind failed, because the constructor returned before this line.
        m_columns = sqlite3_column_count(m_st);
    }
    ~SqliteCursor() override { finish(); }

    bool next() override
    {
        if (!m_st)
            return false;
        const int rc = sqlite3_step(m_st);
        if (rc == SQLITE_ROW) {
            ++m_rows;
            return true;
        }
        // Any result besides SQLITE_ROW and SQLITE_DONE is an error whose message is kept; on both
        // paths the statement is finalized so the connection is free.
        if (rc != SQLITE_DONE)
            fail();
        finish();
        return false;
    }
    void finish() override
    {
        // Safe to call twice: the handle is nulled after finalizing, and m_rows is reset once
        // memory is released.
        if (m_st)
            sqlite3_finalize(m_st);
        m_st = nullptr;
        // After a read of hundreds of thousands of rows (a year of one station) the page cache
        // holds that station's pages, worth nothing to the next statement: its memory goes
        // back rather than sit beside the grid that was filled.
        if (m_rows >= kLargeRead) {
            // With kLargeRead at 100000, a read of 150000 rows releases the cache here, while one
            // of 99999 rows does not.
            sqlite3_db_release_memory(m_handle);
            m_rows = 0;
        }
    }
    int columnCount() const override { return m_columns; }
    RowCursor::Kind kind(int column) const override
    {
        // SQLITE_TEXT and SQLITE_BLOB both come out as Text.
        switch (sqlite3_column_type(m_st, column)) {
        case SQLITE_INTEGER:
            return RowCursor::Kind::Integer;
        case SQLITE_FLOAT:
            return RowCursor::Kind::Real;
        case SQLITE_NULL:
            return RowCursor::Kind::Null;
        default:
            return RowCursor::Kind::Text;
        }
    }
    double real(int column) const override { return sqlite3_column_double(m_st, column); }
    qint64 integer(int column) const override { return sqlite3_column_int64(m_st, column); }
    QByteArrayView text(int column) const override
    {
        // sqlite3_column_text gives a null pointer for a NULL value; the view is then empty with
        // length 0.
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_st, column));
        return QByteArrayView(bytes, bytes ? sqlite3_column_bytes(m_st, column) : 0);
    }

private:
    void fail()
    {
        // The message is read before finish() finalizes the statement, so it belongs to the call
        // that failed.
        error = QString::fromUtf8(sqlite3_errmsg(m_handle));
        finish();
    }
    static constexpr qint64 kLargeRead = 100000;
    sqlite3 *m_handle;
    sqlite3_stmt *m_st = nullptr;
    int m_columns = 0;
    qint64 m_rows = 0;
};

// libpq in single-row mode: one row in memory at a time, values as the server's text.
class PgCursor final : public RowCursor::Impl
{
public:
    bool numbersAsText() const override { return true; }
    PgCursor(PGconn *conn, const QString &sql, const QVariantList &params) : m_conn(conn)
    {
        // `texts` owns the bytes that `values` points into; it is reserved up front so it never
        // reallocates while those pointers exist.
        std::vector<QByteArray> texts;
        std::vector<const char *> values;
        texts.reserve(size_t(params.size()));
        for (const QVariant &p : params) {
            // A null parameter goes out as a null pointer, which libpq sends as SQL NULL.
            const bool null = DBIO::bindable(p).isNull();
            texts.push_back(null ? QByteArray() : boundText(p));
            values.push_back(null ? nullptr : texts.back().constData());
        }
        const QByteArray statement = numberedPlaceholders(sql).toUtf8();
        // Qt's driver leaves the rest of a finished query on the connection until its next
        // query; like the driver, take it off before sending.
        while (PGresult *pending = PQgetResult(conn))
            PQclear(pending);
        // With no parameter types or formats given, the server infers the types, every parameter
        // is sent as text, and the final 0 asks for text results.
        if (!PQsendQueryParams(conn, statement.constData(), int(values.size()), nullptr, values.data(), nullptr,
                               nullptr, 0)) {
            error = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
            return;
        }
        m_running = true;
        // Single-row mode has to be set right after the query is sent and before the first
        // PQgetResult; until then m_running keeps next() from reading.
        PQsetSingleRowMode(conn);
    }
    ~PgCursor() override { finish(); }

    bool next() override
    {
        // Freeing the previous row first means a view that text() returned earlier is no longer
        // valid.
        clearRow();
        if (!m_running)
            return false;
        m_row = PQgetResult(m_conn);
        if (!m_row) {
            m_running = false;
            return false;
        }
        const ExecStatusType status = PQresultStatus(m_row);
        // Each row arrives as a PGRES_SINGLE_TUPLE result; column kinds are read from the first
        // such row and kept for the rest.
        if (status == PGRES_SINGLE_TUPLE) {
            if (m_kinds.empty())
                readKinds();
            return true;
        }
        // After the last row libpq sends a PGRES_TUPLES_OK result with no rows (PGRES_COMMAND_OK
        // for a statement that returns none); any other status is an error whose message is kept.
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
            error = QString::fromUtf8(PQresultErrorMessage(m_row)).trimmed();
        clearRow();
        drain();
        return false;
    }
    void finish() override
    {
        clearRow();
        if (!m_running)
            return;
        // Rows still coming are not wanted: cancel, then take what is on its way.
        if (PGcancel *cancel = PQgetCancel(m_conn)) {
            // PQcancel writes its own failure text here; the text is not read.
            char message[256];
            PQcancel(cancel, message, int(sizeof message));
            PQfreeCancel(cancel);
        }
        drain();
    }
    // The kinds are read from the first row, so this is 0 before the first next() and for a result
    // with no rows.
    int columnCount() const override { return int(m_kinds.size()); }
    RowCursor::Kind kind(int column) const override
    {
        if (!m_row || PQgetisnull(m_row, 0, column))
            return RowCursor::Kind::Null;
        return m_kinds[size_t(column)];
    }
    double real(int column) const override
    {
        // An integer column reads as its double; a Text column reads as 0; a Real column is parsed
        // from text, "12.5" giving 12.5, and a parse that fails leaves 0.
        if (kind(column) == RowCursor::Kind::Integer)
            return double(integer(column));
        if (kind(column) != RowCursor::Kind::Real)
            return 0;
        const QByteArrayView t = text(column);
        double v = 0;
        std::from_chars(t.data(), t.data() + t.size(), v);
        return v;
    }
    qint64 integer(int column) const override
    {
        // A Real value is truncated by the cast: "3.7" gives 3.
        if (kind(column) == RowCursor::Kind::Real)
            return qint64(real(column));
        if (kind(column) != RowCursor::Kind::Integer)
            return 0;
        const QByteArrayView t = text(column);
        qint64 v = 0;
        std::from_chars(t.data(), t.data() + t.size(), v);
        return v;
    }
    QByteArrayView text(int column) const override
    {
        if (!m_row)
            return {};
        // The bytes belong to m_row and stay valid until clearRow() runs on the next call.
        return QByteArrayView(PQgetvalue(m_row, 0, column), PQgetlength(m_row, 0, column));
    }

private:
    // "?" to "$1", "$2"..., outside quoted text.
    static QString numberedPlaceholders(const QString &sql)
    {
        // Traced on "select ?, 'a?b', ?": the first mark becomes $1, the one inside quotes is
        // copied as it is, and the last becomes $2.
        QString out;
        out.reserve(sql.size() + 16);
        bool quoted = false;
        int n = 0;
        for (const QChar c : sql) {
            // Every single quote flips the state, so a doubled quote inside a literal flips it
            // twice and leaves it unchanged.
            if (c == QLatin1Char('\''))
                quoted = !quoted;
            if (c == QLatin1Char('?') && !quoted)
                out += QLatin1Char('$') + QString::number(++n);
            else
                out += c;
        }
        return out;
    }
    // Maps the column type OIDs; every other type, booleans and timestamps among them, reads as
    // Text.
    void readKinds()
    {
        const int n = PQnfields(m_row);
        m_kinds.resize(size_t(n));
        for (int c = 0; c < n; ++c) {
            switch (PQftype(m_row, c)) {
            case 20: // int8
            case 21: // int2
            case 23: // int4
                m_kinds[size_t(c)] = RowCursor::Kind::Integer;
                break;
            case 700:  // float4
            case 701:  // float8
            case 1700: // numeric
                m_kinds[size_t(c)] = RowCursor::Kind::Real;
                break;
            default:
                m_kinds[size_t(c)] = RowCursor::Kind::Text;
            }
        }
    }
    void clearRow()
    {
        if (m_row)
            PQclear(m_row);
        m_row = nullptr;
    }
    void drain()
    {
        // Reads results until libpq returns null, so the connection can take a new query; only the
        // first fatal error is kept, and only when none was recorded before.
        while (PGresult *r = PQgetResult(m_conn)) {
            if (error.isEmpty() && PQresultStatus(r) == PGRES_FATAL_ERROR)
                error = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
            PQclear(r);
        }
        m_running = false;
    }
    PGconn *m_conn;
    PGresult *m_row = nullptr;
    bool m_running = false;
    std::vector<RowCursor::Kind> m_kinds;
};

// Any other driver: through QSqlQuery.
class QtCursor final : public RowCursor::Impl
{
public:
    QtCursor(QSqlDatabase db, const QString &sql, const QVariantList &params) : m_query(db)
    {
        // Forward-only, so QSqlQuery does not keep rows it has already handed over.
        m_query.setForwardOnly(true);
        bool ok = m_query.prepare(sql);
        for (int i = 0; ok && i < params.size(); ++i)
            m_query.bindValue(i, DBIO::bindable(params[i]));
        // bindValue reports nothing, so `ok` here depends only on prepare() and exec().
        ok = ok && m_query.exec();
        if (!ok)
            error = m_query.lastError().text();
        m_columns = ok ? m_query.record().count() : 0;
    }
    bool next() override
    {
        // At the end of the rows, or after a failure, the query is finished so the connection is
        // free.
        if (!m_query.isActive() || !m_query.next()) {
            finish();
            return false;
        }
        // Each row is copied into values together with its UTF-8 text, so text() can return views
        // that stay valid until the next row; a null value keeps an empty array.
        m_values.resize(m_columns);
        m_texts.resize(m_columns);
        for (int c = 0; c < m_columns; ++c) {
            m_values[c] = m_query.value(c);
            m_texts[c] = m_values[c].isNull() ? QByteArray() : m_values[c].toString().toUtf8();
        }
        return true;
    }
    void finish() override { m_query.finish(); }
    int columnCount() const override { return m_columns; }
    RowCursor::Kind kind(int column) const override
    {
        const QVariant &v = m_values[column];
        if (v.isNull())
            return RowCursor::Kind::Null;
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        // Booleans read as Integer, matching the "1"/"0" they are bound as.
        case QMetaType::Bool:
            return RowCursor::Kind::Integer;
        case QMetaType::Double:
        case QMetaType::Float:
            return RowCursor::Kind::Real;
        default:
            return RowCursor::Kind::Text;
        }
    }
    double real(int column) const override { return m_values[column].toDouble(); }
    qint64 integer(int column) const override { return m_values[column].toLongLong(); }
    QByteArrayView text(int column) const override { return m_texts[column]; }

private:
    QSqlQuery m_query;
    int m_columns = 0;
    QVector<QVariant> m_values;
    QVector<QByteArray> m_texts;
};

} // namespace

// Passes the statement to StatementLog before resolving the connection, so a statement that cannot
// run is noted too. The checks go in order: SQLite handle, libpq handle, any other open driver,
// and last a closed connection.
RowCursor::RowCursor(const QString &sql, const QVariantList &params, QSqlDatabase db)
{
    StatementLog::note(sql, params, false);
    db = DbInternal::resolve(db);
    // The driver handle is only read from an open connection; otherwise the type name is empty and
    // no native branch matches.
    const QVariant handle = db.isOpen() ? db.driver()->handle() : QVariant();
    const char *type = handle.isValid() ? handle.typeName() : "";
    // The drivers' handles: "sqlite3*", and libpq's PGconn, which Qt names by its struct.
    if (qstrcmp(type, "sqlite3*") == 0 && *static_cast<sqlite3 *const *>(handle.data()))
        d = std::make_unique<SqliteCursor>(*static_cast<sqlite3 *const *>(handle.data()), sql, params);
    else if ((qstrcmp(type, "pg_conn*") == 0 || qstrcmp(type, "PGconn*") == 0) &&
             *static_cast<PGconn *const *>(handle.data()))
        d = std::make_unique<PgCursor>(*static_cast<PGconn *const *>(handle.data()), sql, params);
    else if (db.isOpen())
        d = std::make_unique<QtCursor>(db, sql, params);
    else {
        // A cursor with no statement, whose own error text is replaced on the next line, so next()
        // is false and failed() is true.
        d = std::make_unique<QtCursor>(db, QString(), QVariantList());
        d->error = QStringLiteral("no database connection");
    }
}

// A moved-from cursor holds a null d, which next(), failed(), error(), columnCount(),
// numbersAsText() and finish() all allow.
RowCursor::RowCursor(RowCursor &&other) noexcept = default;
RowCursor &RowCursor::operator=(RowCursor &&other) noexcept = default;
RowCursor::~RowCursor() = default;

bool RowCursor::next()
{
    // The error is checked first, so a statement that failed in its constructor is never stepped.
    return d && d->error.isEmpty() && d->next();
}
bool RowCursor::failed() const
{
    return d && !d->error.isEmpty();
}
QString RowCursor::error() const
{
    return d ? d->error : QString();
}
int RowCursor::columnCount() const
{
    return d ? d->columnCount() : 0;
}
// These four go straight to d, so they need a cursor that was not moved from and a row from a
// next() that returned true.
RowCursor::Kind RowCursor::kind(int column) const
{
    return d->kind(column);
}
double RowCursor::real(int column) const
{
    return d->real(column);
}
qint64 RowCursor::integer(int column) const
{
    return d->integer(column);
}
QByteArrayView RowCursor::text(int column) const
{
    return d->text(column);
}

bool RowCursor::numbersAsText() const
{
    return d && d->numbersAsText();
}

// Integer gives a qint64 and Real a double, as returned by integer() and real().
QVariant RowCursor::value(int column) const
{
    switch (kind(column)) {
    case Kind::Null:
        return QVariant();
    case Kind::Integer:
        return integer(column);
    case Kind::Real:
        return real(column);
    case Kind::Text:
        break;
    }
    return QString::fromUtf8(text(column));
}

void RowCursor::finish()
{
    if (d)
        d->finish();
}
