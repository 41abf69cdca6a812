#pragma once
// The one database access layer of both programs. Every statement is SQL text with
// "?" placeholders and its values as a list, so values never change what a statement
// does. GetValue and GetRecords never raise: a failed query reads as an empty result;
// ReadRecords tells a failure from nothing found. ExecuteSQL reports its error to the
// caller; a batch runs in one transaction.
// Threading: the shared connection belongs to the thread that opened it; other threads
// open their own with openConnection().
#include "SqlDialect.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringView>
#include <QVariant>
#include <QVector>

#include <memory>
#include <stdexcept>

struct pg_conn; // libpq

using Row = QVector<QVariant>;
using Records = QVector<Row>; // empty: nothing found

struct SqlStatement {
    QString sql;
    QVariantList params;
};

class DbError : public std::runtime_error
{
public:
    DbError(const QString &text, const QString &nativeCode)
        : std::runtime_error(text.toStdString()), m_text(text), m_code(nativeCode)
    {
    }
    QString text() const { return m_text; }
    QString code() const { return m_code; }

private:
    QString m_text;
    QString m_code;
};

// A value to bind without a QVariant, for statements run thousands of times a second.
// Text is a view: what it shows must stay valid until the statement has run.
struct DbValue {
    enum class Kind { Null, Text, Real, Integer };
    Kind kind = Kind::Null;
    QStringView text;
    double real = 0;
    qint64 integer = 0;
    static DbValue ofText(QStringView t) { return {Kind::Text, t, 0, 0}; }
    static DbValue ofReal(double v) { return {Kind::Real, {}, v, 0}; }
    static DbValue ofInteger(qint64 v) { return {Kind::Integer, {}, 0, v}; }
};

class DBIO
{
public:
    static constexpr const char *Catalog = "tarvel_center";

    // Reads dbconfig.sys and opens the shared connection; on an empty catalog installs the
    // schema and asks for the administrator's first password. Messages go to UserMessages.
    static bool OpenDatabase();
    static void CloseDatabase(QSqlDatabase db = {});
    static bool isOpen();
    // The shared connection, opened on first use (invalid when that fails).
    static QSqlDatabase shared();
    // A further connection under its own name with the settings of dbconfig.sys, for another
    // thread or a benchmark. Throws DbError when it cannot be opened.
    static QSqlDatabase openConnection(const QString &name);
    // Closes and removes a connection opened with openConnection, with the statements this
    // layer keeps for it. Closing such a connection with QSqlDatabase::close alone leaves it
    // open underneath.
    static void closeConnection(const QString &name);
    // The settings every SQLite connection of the programs gets, in order (also for tools
    // that write the catalog themselves and must behave like the centre).
    static const QList<QByteArray> &sqliteSettings();

    static QVariant GetValue(const QString &sql, const QVariantList &params = {}, QSqlDatabase db = {});
    static Records GetRecords(const QString &sql, const QVariantList &params = {}, QSqlDatabase db = {});
    // The same rows, but a read that fails (no connection, a refused statement, an error
    // while reading) throws DbError instead of reading as nothing found.
    static Records ReadRecords(const QString &sql, const QVariantList &params = {}, QSqlDatabase db = {});
    // Returns the number of rows affected; throws DbError.
    static int ExecuteSQL(const QString &sql, const QVariantList &params = {}, QSqlDatabase db = {});
    // The same with typed values (the receive path's inserts).
    static int ExecuteValues(const QString &sql, const DbValue *values, qsizetype count, const QSqlDatabase &db = {});
    // All statements in one transaction; on the first error rolls back, writes the error to
    // the status pane and returns false. An empty list is true without a transaction.
    static bool ExecuteBatch(const QList<SqlStatement> &statements, QSqlDatabase db = {});

    static QString GetCenterProperty(const QString &name);
    static void SetCenterProperty(const QString &name, const QString &value);
    static QString GetSiteProperty(const QString &siteName, const QString &name);
    static void SetSiteProperty(const QString &siteName, const QString &name, const QString &value);
    // A column of the station's site row; the column must be one of the site table's.
    static QVariant GetSiteField(const QString &siteName, const QString &column);

    // True when an error is the database's, not the statement's: the connection is lost, the
    // server is shutting down, the file is locked past the busy timeout, the disk is full, an
    // I/O error. Work refused for such a reason is to be done again later, not given up.
    static bool isFault(const DbError &error, QSqlDatabase db = {});
    // Re-establishes a PostgreSQL connection that broke, with this layer's session settings
    // and without its prepared statements; true when the connection is usable (SQLite's
    // always is). Asks no questions and shows nothing.
    static bool repair(QSqlDatabase db = {});
    // The libpq connection of a PostgreSQL connection (nullptr for SQLite or a closed one).
    static pg_conn *pgHandle(const QSqlDatabase &db);

    // The folder beside the database where the programs keep files of their own: the SQLite
    // catalog's, or dbconfig.sys's for PostgreSQL.
    static QString localFolder();

    static SqlDialect dialect(QSqlDatabase db = {});
    // Column names of a table as the database reports them (lower case), cached per table.
    static QStringList columns(const QString &table, QSqlDatabase db = {});

    // Values as the statements expect them: QDateTime/QDate become local "yyyy-MM-dd HH:mm:ss".
    static QVariant bindable(const QVariant &value);
    // A stored date-time, whatever form the driver returns it in.
    static QDateTime toDateTime(const QVariant &value);

    // Installs the schema into an empty catalog. Returns false when it fails.
    static bool ensureSchema(QSqlDatabase db);
    // Creates the administrator account "管理员" with the given password when missing.
    static bool ensureAdministrator(const QString &password, QSqlDatabase db = {});
};

// A transaction on a connection, rolled back unless committed.
class DbTransaction
{
public:
    explicit DbTransaction(QSqlDatabase db = {});
    ~DbTransaction();
    DbTransaction(const DbTransaction &) = delete;
    DbTransaction &operator=(const DbTransaction &) = delete;
    bool active() const { return m_active; }
    bool commit();
    void rollback();

private:
    QSqlDatabase m_db;
    bool m_active = false;
};

// Makes a group of statements stand or fall together, rolled back unless kept. Inside the
// caller's transaction it is a savepoint, so a failing statement does not cost the others
// (PostgreSQL aborts the whole transaction otherwise); without one it is a transaction of
// its own (SQLite starts one on a savepoint outside a transaction; PostgreSQL refuses it).
class DbSavepoint
{
public:
    explicit DbSavepoint(QSqlDatabase db = {});
    ~DbSavepoint();
    DbSavepoint(const DbSavepoint &) = delete;
    DbSavepoint &operator=(const DbSavepoint &) = delete;
    void keep() { finish(true); }
    void discard() { finish(false); }

private:
    void finish(bool keep);
    bool run(const QString &sql);
    QSqlDatabase m_db;
    bool m_sqlite;
    bool m_savepoint = false;
    bool m_done = false;
    std::unique_ptr<DbTransaction> m_tx;
};
