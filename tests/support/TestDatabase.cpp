/*
 * Builds a throwaway database for one test and tears it down again. For SQLite it writes a
 * configuration naming the temporary folder. For PostgreSQL it works through one admin connection
 * to the postgres catalog and copies a template carrying the schema into a catalog named after the
 * process and a counter. It then writes a configuration naming that catalog. Either way the
 * programs' configuration path is then pointed at the written dbconfig.sys and the shared
 * connection opened, and the destructor undoes these steps. The outage methods cut the test
 * catalog off and restore it while the object lives.
 */
#include "TestDatabase.h"

#include "DBIO.h"
#include "DbConfig.h"
#include "UserMessages.h"
#include "clsRC4.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>
#include <stdexcept>
#include <utility>

namespace
{
// Numbers the catalogs made by this process; with the pid each name is unique, e.g. the third test
// in process 4321 gets tarvel_t4321_3.
std::atomic<int> g_counter{0};

// Empty when no PostgreSQL server was started for the tests.
QString pgPort()
{
    return qEnvironmentVariable("TARVEL_TEST_PG_PORT");
}

// The first PostgreSQL test builds a template catalog with the schema; every test then
// copies it, which takes a fraction of installing the schema again.
QString pgAdminValue(const QString &sql);
void pgAdmin(const QString &sql)
{
    pgAdminValue(sql);
}

// First 12 hex digits of the SHA-1 of the schema script in the resources, so any change to the
// script yields a different template name.
QString schemaHash()
{
    QFile script(QStringLiteral(":/sql/schema-postgresql.sql"));
    script.open(QIODevice::ReadOnly);
    return QString::fromLatin1(QCryptographicHash::hash(script.readAll(), QCryptographicHash::Sha1).toHex().left(12));
}

// Runs one statement and returns the first column of its first row, or an empty string when there
// is none; failing to connect or to execute throws with the server's error text.
QString pgAdminValue(const QString &sql)
{
    const QString name = QStringLiteral("tarvel_test_admin");
    {
        // The connection is reused by name across calls, which keeps the session-level advisory
        // lock and its unlock on the same session.
        QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name)
                                                       : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(pgPort().toInt());
        db.setUserName(QStringLiteral("postgres"));
        db.setDatabaseName(QStringLiteral("postgres"));
        if (!db.isOpen() && !db.open())
            throw std::runtime_error(db.lastError().text().toStdString());
        QSqlQuery q(db);
        if (!q.exec(sql))
            throw std::runtime_error((sql + QStringLiteral(": ") + q.lastError().text()).toStdString());
        return q.next() ? q.value(0).toString() : QString();
    }
}

// Installed while a test runs: information is dropped, and any request for a new admin password is
// answered with TestDatabase::AdminPassword, so the tests know that password.
class QuietMessages final : public UserMessages
{
public:
    void information(const QString &) override {}
    QString askNewAdminPassword() override { return QString::fromLatin1(TestDatabase::AdminPassword); }
};
QuietMessages g_quiet;

// Truncates and rewrites the file, so the second write in the PostgreSQL path replaces the
// template-setup configuration.
void writeConfig(const QString &path, const QStringList &lines)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write dbconfig.sys");
    f.write("[tarvel_center]\n");
    for (const QString &l : lines)
        f.write(l.toUtf8() + "\n");
}
} // namespace

std::vector<Backend> TestDatabase::backends()
{
    std::vector<Backend> list{Backend::SQLite};
    // TARVEL_TEST_PG_REQUIRED adds PostgreSQL even without a port; the constructor then throws, so
    // the tests fail instead of quietly running on SQLite only.
    if (!pgPort().isEmpty() || qEnvironmentVariableIsSet("TARVEL_TEST_PG_REQUIRED"))
        list.push_back(Backend::PostgreSQL);
    return list;
}

std::string TestDatabase::name(Backend backend)
{
    return backend == Backend::SQLite ? "SQLite" : "PostgreSQL";
}

QString TestDatabase::configPath() const
{
    return m_dir.filePath(QStringLiteral("dbconfig.sys"));
}

TestDatabase::TestDatabase(Backend backend) : m_backend(backend)
{
    // Closes any shared connection left by an earlier test before the configuration changes under
    // it.
    DBIO::CloseDatabase();
    UserMessages::install(&g_quiet);
    if (backend == Backend::SQLite) {
        writeConfig(configPath(), {QStringLiteral("backend=sqlite"), QStringLiteral("server=") + m_dir.path(),
                                   QStringLiteral("uid="), QStringLiteral("pwd="), QStringLiteral("UserName=")});
    } else {
        if (pgPort().isEmpty())
            throw std::runtime_error("TARVEL_TEST_PG_PORT is not set: start the server with tools/run-tests.sh");
        // The first test on a server builds a template catalog with the schema (named after the
        // schema's hash, so a changed schema gets a new one); every test then copies it. Test
        // processes run side by side, so an advisory lock orders the building and the copying.
        static const QString templateName = QStringLiteral("tarvel_template_%1").arg(schemaHash());
        // Held over the check, the build and the copy: PostgreSQL refuses to copy a template while
        // another session is connected to it, so a build in another process must not overlap a
        // copy.
        pgAdmin(QStringLiteral("select pg_advisory_lock(212212)"));
        try {
            // Only the final name counts as built; the schema goes into the _new catalog, which is
            // renamed once the schema is in, so a half-built catalog is never copied.
            if (pgAdminValue(QStringLiteral("select count(*) from pg_database where datname='%1'").arg(templateName)) ==
                QLatin1String("0")) {
                pgAdmin(QStringLiteral("CREATE DATABASE %1_new").arg(templateName));
                writeConfig(configPath(),
                            {QStringLiteral("backend=postgresql"), QStringLiteral("server=127.0.0.1:") + pgPort(),
                             QStringLiteral("uid=postgres"), QStringLiteral("pwd="),
                             QStringLiteral("database=%1_new").arg(templateName)});
                DbConfig::setPath(configPath());
                QSqlDatabase db = DBIO::openConnection(QStringLiteral("tarvel_template_setup"));
                const bool ok = DBIO::ensureSchema(db);
                DBIO::CloseDatabase(db);
                if (!ok)
                    throw std::runtime_error("cannot install the schema on PostgreSQL");
                pgAdmin(QStringLiteral("ALTER DATABASE %1_new RENAME TO %1").arg(templateName));
            }
            m_pgDatabase = QStringLiteral("tarvel_t%1_%2").arg(QCoreApplication::applicationPid()).arg(++g_counter);
            pgAdmin(QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(m_pgDatabase, templateName));
        } catch (...) {
            pgAdmin(QStringLiteral("select pg_advisory_unlock(212212)"));
            throw;
        }
        pgAdmin(QStringLiteral("select pg_advisory_unlock(212212)"));
        writeConfig(configPath(), {QStringLiteral("backend=postgresql"), QStringLiteral("server=127.0.0.1:") + pgPort(),
                                   QStringLiteral("uid=postgres"), QStringLiteral("pwd="),
                                   QStringLiteral("database=") + m_pgDatabase, QStringLiteral("UserName=")});
    }
    DbConfig::setPath(configPath());
    // Opens the shared connection through the configuration just written.
    if (!DBIO::OpenDatabase())
        throw std::runtime_error("cannot open the test database");
}

void TestDatabase::beginOutage()
{
    m_outage = true;
    if (m_backend == Backend::SQLite) {
        // A second connection to the same file takes SQLite's write lock with BEGIN IMMEDIATE and
        // keeps it until endOutage rolls back.
        QSqlDatabase lock = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tarvel_test_lock"));
        lock.setDatabaseName(m_dir.filePath(QStringLiteral("tarvel_center.db")));
        if (!lock.open() || !QSqlQuery(lock).exec(QStringLiteral("BEGIN IMMEDIATE")))
            throw std::runtime_error("cannot lock the SQLite catalog");
        return;
    }
    // New connections are refused first and open sessions ended second, so none can slip back in
    // between; count() makes the statement return one row. The admin connection is on the postgres
    // catalog and is not ended.
    pgAdmin(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS false").arg(m_pgDatabase));
    pgAdmin(QStringLiteral("select count(pg_terminate_backend(pid)) from pg_stat_activity where datname='%1'")
                .arg(m_pgDatabase));
}

void TestDatabase::endOutage()
{
    // Clears the flag and returns its old value, so a call without an outage, or a second call,
    // does nothing.
    if (!std::exchange(m_outage, false))
        return;
    if (m_backend == Backend::SQLite) {
        {
            // The handle lives only in this scope, so it is gone before removeDatabase, which Qt
            // needs to drop a connection that is no longer in use.
            QSqlDatabase lock = QSqlDatabase::database(QStringLiteral("tarvel_test_lock"), false);
            QSqlQuery(lock).exec(QStringLiteral("ROLLBACK"));
            lock.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("tarvel_test_lock"));
        return;
    }
    pgAdmin(QStringLiteral("ALTER DATABASE %1 ALLOW_CONNECTIONS true").arg(m_pgDatabase));
    // The shared connection was ended during the outage and must be reconnected.
    DBIO::repair();
}

TestDatabase::~TestDatabase()
{
    // Ends a still-running outage first so that the catalog can be closed and dropped.
    endOutage();
    DBIO::CloseDatabase();
    if (!m_pgDatabase.isEmpty()) {
        // A destructor must not throw, so a failed drop is ignored.
        try {
            pgAdmin(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(m_pgDatabase));
        } catch (...) {
        }
    }
    // Undoes the global settings made by the constructor, so the next test starts with none.
    DbConfig::setPath(QString());
    UserMessages::install(nullptr);
}

void TestDatabase::addSite(const QString &name, const QString &sid, const QString &password, int connectMethod)
{
    // The new site takes the index after the rows already there: with two sites it gets 3.
    const int idx = DBIO::GetValue(QStringLiteral("select count(*) from site")).toInt() + 1;
    DBIO::ExecuteSQL(QStringLiteral("insert into site (siteName, sid, password, connectMethod, idx, isconnected) "
                                    "values (?,?,?,?,?,0)"),
                     {name, sid, password, connectMethod, idx});
}

void TestDatabase::refuseRealTimeValue(int value, const QString &message)
{
    const QString condition = QStringLiteral("NEW.FB01_Rtd = %1").arg(value);
    if (m_backend == Backend::SQLite) {
        // An SQLite trigger fires on a single event, so one is made per event, named refuse_INSERT
        // and refuse_UPDATE; RAISE(ABORT) fails the statement with the message.
        for (const char *when : {"INSERT", "UPDATE"})
            DBIO::ExecuteSQL(QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %1 ON rtdatanew WHEN %2 "
                                            "BEGIN SELECT RAISE(ABORT, '%3'); END")
                                 .arg(QLatin1String(when), condition, message));
        return;
    }
    // PostgreSQL needs a trigger function: it raises the message when the condition holds and
    // otherwise returns the row unchanged, and one row-level trigger runs it for both events.
    DBIO::ExecuteSQL(QStringLiteral("CREATE FUNCTION refuse_value() RETURNS trigger AS $$ BEGIN "
                                    "IF %1 THEN RAISE EXCEPTION '%2'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql")
                         .arg(condition, message));
    DBIO::ExecuteSQL(QStringLiteral("CREATE TRIGGER refuse_value BEFORE INSERT OR UPDATE ON rtdatanew "
                                    "FOR EACH ROW EXECUTE FUNCTION refuse_value()"));
}

void TestDatabase::addUser(const QString &name, const QString &password, int level)
{
    // The password is stored as clsRC4::EncryptString of the clear text with
    // DbConfig::passwordKey(), and the account is open (isclosed 0).
    DBIO::ExecuteSQL(QStringLiteral("insert into users (userName, password, description, userlevel, isclosed) "
                                    "values (?,?,'',?,0)"),
                     {name, clsRC4::EncryptString(password, DbConfig::passwordKey()), level});
}
