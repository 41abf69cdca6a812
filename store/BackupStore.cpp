/*
 * Backs up, checks and restores a centre catalog on either backend. For SQLite it opens the files
 * directly with the sqlite3 library and copies pages with its backup API. For PostgreSQL it
 * connects through Qt SQL only to list databases and count tables, and runs pg_dump or pg_restore
 * as child processes. The verbose standard error lines of those tools drive the progress callback.
 * Errors are thrown as BackupError through fail. A backup is written to a ".part" file first and
 * is renamed over the target only once it is complete.
 */
#include "BackupStore.h"

#include "DBIO.h"
#include "DbConfig.h"
#include "clsRC4.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QThread>
#include <QUuid>

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <set>

namespace
{
// The tables every centre catalog has; a backup without them is not one of ours.
const char *const kCentreTables[] = {"site",      "siteproperty",   "centerproperty", "variable", "sitevariables",
                                     "rtdatanew", "historydatanew", "users",          "usersite", "centerlog"};

// Callers that catch BackupError can rewrite its text and call this again, as the file checks
// below do.
[[noreturn]] void fail(const QString &code, const QString &text)
{
    throw BackupError{code, text};
}

// --- SQLite ------------------------------------------------------------------------------

struct SqliteHandle {
    sqlite3 *db = nullptr;
    // sqlite3_close_v2 accepts a null handle, so a handle whose open never allocated one is closed
    // without effect. This also runs when an exception leaves the scope.
    ~SqliteHandle() { sqlite3_close_v2(db); }
    QString error() const { return QString::fromUtf8(sqlite3_errmsg(db)); }
    QString code() const { return QString::number(sqlite3_extended_errcode(db)); }
};

void openSqlite(SqliteHandle &h, const QString &file, int flags)
{
    // sqlite3_open_v2 can return a handle even when it fails, and that handle carries the error.
    // The handle is null only when allocation itself failed.
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &h.db, flags, nullptr) != SQLITE_OK)
        fail(h.db ? h.code() : QStringLiteral("-1"), h.db ? h.error() : QStringLiteral("out of memory"));
    // Waits up to 10 seconds on a lock held by a writer of the live catalog before a call reports
    // busy.
    sqlite3_busy_timeout(h.db, 10000);
}

void execSqlite(SqliteHandle &h, const char *sql)
{
    char *message = nullptr;
    if (sqlite3_exec(h.db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const QString text = message ? QString::fromUtf8(message) : h.error();
        // SQLite allocated the message, so it must be freed before fail throws.
        sqlite3_free(message);
        fail(h.code(), text);
    }
}

QStringList sqliteColumn(SqliteHandle &h, const char *sql)
{
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(h.db, sql, -1, &st, nullptr) != SQLITE_OK)
        fail(h.code(), h.error());
    QStringList values;
    int rc;
    // Collects the first column of every row; a NULL value becomes an empty string.
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        values << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    // The statement is finalized before the result code is checked, so it is released on the error
    // path too.
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        fail(h.code(), h.error());
    return values;
}

// Copies every page of `from` into `to`, a step at a time. The source is read in the read
// transaction its caller holds (one snapshot: writers of the live catalog go on meanwhile).
void copyPages(SqliteHandle &to, SqliteHandle &from, const BackupStore::Progress &progress)
{
    sqlite3_backup *b = sqlite3_backup_init(to.db, "main", from.db, "main");
    if (!b)
        fail(to.code(), to.error());
    int rc;
    int last = 0;
    if (progress)
        progress(0);
    do {
        // Copies 512 pages per step, so a busy source can be retried between steps instead of
        // failing the whole copy. Example: with 2000 pages, 976 remain after two steps, which
        // gives 100 * 1024 / 2000 = 51 percent.
        rc = sqlite3_backup_step(b, 512);
        const int total = sqlite3_backup_pagecount(b);
        const int percent = total > 0 ? int(100LL * (total - sqlite3_backup_remaining(b)) / total) : 100;
        // Reports only a changed percentage, and never at SQLITE_DONE, because 100 is reported
        // once after the copy has finished.
        if (progress && percent != last && rc != SQLITE_DONE)
            progress(percent);
        last = percent;
        // Busy or locked is not fatal: after a short sleep the loop steps again.
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
            QThread::msleep(20);
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    // finish runs on every path, so the backup object is freed before any failure is thrown.
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE)
        fail(QString::number(rc), QString::fromUtf8(sqlite3_errstr(rc)));
    if (progress)
        progress(100);
}

void checkSqliteFile(const QString &file)
{
    if (!QFileInfo(file).isFile())
        fail(QStringLiteral("-1"), QStringLiteral("备份文件不存在：") + file);
    SqliteHandle h;
    openSqlite(h, file, SQLITE_OPEN_READONLY);
    QStringList tables;
    try {
        // A file that opens but is not a SQLite database fails here, and the text is rewritten to
        // say it is not a centre backup.
        tables = sqliteColumn(h, "select lower(name) from sqlite_master where type='table'");
    } catch (const BackupError &e) {
        fail(e.code, QStringLiteral("不是中心数据库的备份文件（") + e.text + QStringLiteral("）"));
    }
    // The query lowered the names, so a table created as Site still counts.
    for (const char *t : kCentreTables)
        if (!tables.contains(QLatin1String(t)))
            fail(QStringLiteral("-1"), QStringLiteral("不是中心数据库的备份文件（缺少表 %1）").arg(QLatin1String(t)));
    const QStringList check = sqliteColumn(h, "PRAGMA integrity_check");
    // A sound file gives exactly one row, "ok"; any other result lists the problems found.
    if (check != QStringList{QStringLiteral("ok")})
        fail(QStringLiteral("-1"),
             QStringLiteral("备份文件已损坏（") + check.join(QStringLiteral("; ")) + QStringLiteral("）"));
}

void sqliteBackup(const QString &source, const QString &file, const BackupStore::Progress &progress)
{
    if (!QFileInfo(source).isFile())
        fail(QStringLiteral("-1"), QStringLiteral("数据库文件不存在：") + source);
    // Writing to a side file leaves an existing backup untouched until the new one is complete.
    const QString part = file + QStringLiteral(".part");
    QFile::remove(part);
    {
        SqliteHandle from, to;
        openSqlite(from, source, SQLITE_OPEN_READWRITE);
        // One snapshot for the whole copy, held across the steps.
        execSqlite(from, "BEGIN; SELECT count(*) FROM sqlite_master;");
        openSqlite(to, part, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        try {
            copyPages(to, from, progress);
        } catch (...) {
            // Ends the read transaction before the copy error is passed on. Its own result is
            // ignored, because the copy error is the one reported.
            sqlite3_exec(from.db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
        execSqlite(from, "COMMIT");
        // A backup is one file of its own.
        execSqlite(to, "PRAGMA journal_mode=DELETE");
    }
    // Both handles were closed at the end of the block above, so the side file is complete before
    // the old file is removed and the side file is renamed.
    QFile::remove(file);
    if (!QFile::rename(part, file)) {
        QFile::remove(part);
        fail(QStringLiteral("-1"), QStringLiteral("无法写入文件 ") + file);
    }
}

void sqliteRestore(const QString &target, const QString &file, const BackupStore::Progress &progress)
{
    SqliteHandle from, to;
    openSqlite(from, file, SQLITE_OPEN_READONLY);
    openSqlite(to, target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // Every page of the target is overwritten with the backup's pages, so the catalog becomes an
    // exact copy of the file. restore has already checked the file.
    copyPages(to, from, progress);
}

// --- PostgreSQL --------------------------------------------------------------------------

QString pgQuoted(const QString &s)
{
    QString e = s;
    // Backslash is escaped before colon; otherwise the backslashes added for colons would be
    // doubled. Example: a:b\c becomes a\:b\\c.
    e.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    e.replace(QLatin1Char(':'), QStringLiteral("\\:"));
    return e;
}

// The environment of a client tool: the password in an owner-only pass file.
struct ToolEnvironment {
    QTemporaryFile passFile;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    explicit ToolEnvironment(const BackupServer &s)
    {
        // Otherwise an inherited PGPASSWORD could be used by the tool instead of the pass file.
        env.remove(QStringLiteral("PGPASSWORD"));
        // Makes a tool give up after 15 seconds on an unreachable server instead of waiting on.
        env.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QStringLiteral("15"));
        // Without a password no pass file is made, and the tool connects with whatever the server
        // allows.
        if (s.password.isEmpty())
            return;
        passFile.setFileTemplate(QDir(QDir::tempPath()).filePath(QStringLiteral("tarvel-pgpass-XXXXXX")));
        if (!passFile.open())
            fail(QStringLiteral("-1"), QStringLiteral("无法建立临时口令文件"));
        // The owner-only permission is set before the password is written. On Unix, libpq ignores
        // a pass file that others can read.
        passFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // One line that matches any host, port, database and user, so whatever the tool connects
        // to uses this password.
        passFile.write((QStringLiteral("*:*:*:*:") + pgQuoted(s.password) + QLatin1Char('\n')).toUtf8());
        // Flushed so the tool reads the whole line. The temporary file is removed when this object
        // is destroyed.
        passFile.flush();
        env.insert(QStringLiteral("PGPASSFILE"), passFile.fileName());
    }
};

QStringList connectionArguments(const BackupServer &s)
{
    // With --no-password a tool fails at once where it would otherwise prompt, since no one can
    // answer a prompt.
    return {QStringLiteral("--host=") + s.host, QStringLiteral("--port=") + QString::number(s.port),
            QStringLiteral("--username=") + s.user, QStringLiteral("--no-password")};
}

// Runs a client tool; each line it writes to standard error goes to `line`.
QByteArray runTool(const BackupServer &s, const QString &name, const QStringList &arguments,
                   const std::function<void(const QString &)> &line = {})
{
    const QString program = BackupStore::clientTool(name);
    if (program.isEmpty())
        fail(QStringLiteral("-1"), QStringLiteral("找不到 PostgreSQL 客户端程序 ") + name);
    // Lives until runTool returns, so the pass file exists for the whole run of the tool.
    ToolEnvironment environment(s);
    QProcess p;
    p.setProcessEnvironment(environment.env);
    p.start(program, arguments);
    // A program that has not started within 15 seconds is reported with Qt's reason.
    if (!p.waitForStarted(15000))
        fail(QStringLiteral("-1"), name + QStringLiteral(": ") + p.errorString());
    QByteArray out, err, pending;
    while (p.state() != QProcess::NotRunning) {
        // Polls every 200 ms. Standard output is collected whole, while standard error is cut into
        // lines as they arrive.
        p.waitForReadyRead(200);
        out += p.readAllStandardOutput();
        pending += p.readAllStandardError();
        qsizetype end;
        // Only complete lines are handed on; a partial line waits in pending for the rest of its
        // bytes.
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString text = QString::fromUtf8(pending.left(end)).trimmed();
            err += pending.left(end + 1);
            pending.remove(0, end + 1);
            if (line)
                line(text);
        }
    }
    // Drains anything the tool wrote between the last poll and its exit.
    p.waitForFinished(-1);
    out += p.readAllStandardOutput();
    err += pending + p.readAllStandardError();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        // The tool's last error lines say why.
        QStringList errors;
        // Example: a failing tool whose standard error has a FATAL line reports that line. When no
        // line has a marker, the last line of standard error is used.
        for (const QByteArray &l : err.split('\n'))
            if (l.contains("error") || l.contains("FATAL") || l.contains("错误"))
                errors << QString::fromUtf8(l).trimmed();
        if (errors.isEmpty())
            errors << QString::fromUtf8(err).trimmed().split(QLatin1Char('\n')).last();
        fail(QString::number(p.exitCode()), errors.join(QStringLiteral(" / ")));
    }
    return out;
}

// A connection of this thread to a database of the server, closed with the object.
class PgConnection
{
public:
    PgConnection(const BackupServer &s, const QString &database)
        : m_name(QStringLiteral("tarvel_backup_") + QUuid::createUuid().toString(QUuid::Id128))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
        db.setHostName(s.host);
        db.setPort(s.port);
        db.setUserName(s.user);
        db.setPassword(s.password);
        db.setDatabaseName(database);
        db.setConnectOptions(QStringLiteral("connect_timeout=15"));
        if (!db.open()) {
            const QSqlError e = db.lastError();
            fail(e.nativeErrorCode().isEmpty() ? QStringLiteral("-1") : e.nativeErrorCode(), e.text());
        }
    }
    ~PgConnection()
    {
        {
            // The handle lives in its own scope, so no QSqlDatabase copy remains when
            // removeDatabase runs.
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    QStringList column(const QString &sql)
    {
        // Runs on this object's named connection and throws with the server's error code on
        // failure.
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        if (!q.exec(sql))
            fail(q.lastError().nativeErrorCode(), q.lastError().text());
        QStringList values;
        while (q.next())
            values << q.value(0).toString();
        return values;
    }

private:
    QString m_name;
};

// The entries of an archive's table of contents ("TABLE public site", "TABLE DATA public site").
QStringList archiveEntries(const BackupServer &s, const QString &file, const QString &kind)
{
    const QByteArray toc = runTool(s, QStringLiteral("pg_restore"), {QStringLiteral("--list"), file});
    // Matching from the end of the line, the last three fields are schema, name and owner; the
    // lazy first group takes the entry kind that is left. Example: "1; 2 3 TABLE DATA public site
    // owner" gives kind TABLE DATA, so that line is not counted when kind is TABLE.
    static const QRegularExpression entry(QStringLiteral("^\\d+; \\d+ \\d+ (.+?) (\\S+) (\\S+) \\S+$"));
    QStringList names;
    for (const QByteArray &raw : toc.split('\n')) {
        const auto m = entry.match(QString::fromUtf8(raw).trimmed());
        if (m.hasMatch() && m.captured(1) == kind)
            names << m.captured(3).toLower();
    }
    return names;
}

void checkPgArchive(const BackupServer &s, const QString &file)
{
    if (!QFileInfo(file).isFile())
        fail(QStringLiteral("-1"), QStringLiteral("备份文件不存在：") + file);
    QStringList tables;
    try {
        tables = archiveEntries(s, file, QStringLiteral("TABLE"));
    } catch (const BackupError &e) {
        fail(e.code, QStringLiteral("不是中心数据库的备份文件（") + e.text + QStringLiteral("）"));
    }
    // Only the archive's list of tables is checked; unlike the SQLite check, no data is read.
    for (const char *t : kCentreTables)
        if (!tables.contains(QLatin1String(t)))
            fail(QStringLiteral("-1"), QStringLiteral("不是中心数据库的备份文件（缺少表 %1）").arg(QLatin1String(t)));
}

// Progress of a tool from its verbose lines: one step per table whose data it handles.
std::function<void(const QString &)> tableSteps(int tables, const BackupStore::Progress &progress,
                                                const QString &marker)
{
    // The counter is shared, so every copy of the returned function advances the same count.
    auto done = std::make_shared<int>(0);
    return [=](const QString &text) {
        if (!progress || !text.contains(marker))
            return;
        ++*done;
        // Capped at 99 because the caller reports 100 after the tool succeeds. With no known
        // tables, each matching line reports 50. Example: with 40 tables, the tenth line gives 100
        // * 10 / 40 = 25.
        progress(tables > 0 ? std::min(99, 100 * *done / tables) : 50);
    };
}
} // namespace

BackupServer BackupStore::configured()
{
    BackupServer s;
    s.backend = SqlDialect::fromSetting(DbConfig::read(QStringLiteral("backend")));
    if (s.backend == Backend::SQLite) {
        // For SQLite the server setting holds the folder of the catalog files.
        s.sqliteFolder = DbConfig::read(QStringLiteral("server")).trimmed();
        if (s.sqliteFolder.isEmpty())
            s.sqliteFolder = QCoreApplication::applicationDirPath();
        s.configuredDatabase = QString::fromLatin1(DBIO::Catalog);
        return s;
    }
    const QString server = DbConfig::read(QStringLiteral("server"), QStringLiteral("127.0.0.1")).trimmed();
    // The text is split at its last colon. Example: "dbhost:5433" gives host dbhost and port 5433;
    // without a colon the port stays 5432.
    const int colon = server.lastIndexOf(QLatin1Char(':'));
    s.host = colon > 0 ? server.left(colon) : server;
    if (colon > 0)
        s.port = server.mid(colon + 1).toInt();
    if (s.host.isEmpty())
        s.host = QStringLiteral("127.0.0.1");
    s.user = DbConfig::read(QStringLiteral("uid"));
    const QString stored = DbConfig::read(QStringLiteral("pwd"));
    if (!stored.isEmpty())
        s.password = clsRC4::DecryptString(stored, DbConfig::passwordKey());
    s.configuredDatabase = DbConfig::read(QStringLiteral("database"), QString::fromLatin1(DBIO::Catalog));
    return s;
}

QString BackupStore::sqliteFile(const BackupServer &server, const QString &database)
{
    return QDir(server.sqliteFolder).filePath(database + QStringLiteral(".db"));
}

QString BackupStore::extension(Backend backend)
{
    return backend == Backend::SQLite ? QStringLiteral(".db") : QStringLiteral(".dump");
}

QStringList BackupStore::databases(const BackupServer &server)
{
    if (server.backend == Backend::SQLite) {
        const QString file = sqliteFile(server, server.configuredDatabase);
        // SQLite offers only the configured catalog, and only when its file exists.
        if (!QFileInfo(file).isFile())
            fail(QStringLiteral("-1"), QStringLiteral("数据库文件不存在：") + file);
        return {server.configuredDatabase};
    }
    const QString sql = QStringLiteral("select datname from pg_database where not datistemplate order by datname");
    try {
        PgConnection c(server, QStringLiteral("postgres"));
        return c.column(sql);
    } catch (const BackupError &) {
        // A login without access to the maintenance database still reaches its own.
        PgConnection c(server, server.configuredDatabase);
        return c.column(sql);
    }
}

void BackupStore::backup(const BackupServer &server, const QString &database, const QString &file,
                         const Progress &progress)
{
    if (server.backend == Backend::SQLite) {
        sqliteBackup(sqliteFile(server, database), file, progress);
        return;
    }
    int tables = 0;
    {
        // This connection only counts tables to size the progress steps, and it closes at the end
        // of the block, before pg_dump runs.
        PgConnection c(server, database);
        tables = c.column(QStringLiteral("select count(*) from pg_tables where schemaname not in "
                                         "('pg_catalog','information_schema')"))
                     .value(0)
                     .toInt();
    }
    const QString part = file + QStringLiteral(".part");
    QFile::remove(part);
    QStringList arguments = connectionArguments(server);
    // pg_restore reads the custom format back. --verbose makes pg_dump write the per-table lines
    // that the progress follows.
    arguments << QStringLiteral("--format=custom") << QStringLiteral("--verbose") << QStringLiteral("--file=") + part
              << QStringLiteral("--dbname=") + database;
    if (progress)
        progress(0);
    try {
        runTool(server, QStringLiteral("pg_dump"), arguments,
                tableSteps(tables, progress, QStringLiteral("dumping contents of table")));
    } catch (...) {
        // A failed dump leaves no side file behind, and an existing backup at the target stays as
        // it was.
        QFile::remove(part);
        throw;
    }
    QFile::remove(file);
    if (!QFile::rename(part, file)) {
        QFile::remove(part);
        fail(QStringLiteral("-1"), QStringLiteral("无法写入文件 ") + file);
    }
    if (progress)
        progress(100);
}

void BackupStore::checkBackup(const BackupServer &server, const QString &file)
{
    if (server.backend == Backend::SQLite)
        checkSqliteFile(file);
    else
        checkPgArchive(server, file);
}

void BackupStore::restore(const BackupServer &server, const QString &database, const QString &file,
                          const Progress &progress)
{
    checkBackup(server, file);
    if (server.backend == Backend::SQLite) {
        sqliteRestore(sqliteFile(server, database), file, progress);
        return;
    }
    // Counts the archive's data entries, which are the steps pg_restore reports with --verbose.
    const int tables = int(archiveEntries(server, file, QStringLiteral("TABLE DATA")).size());
    QStringList arguments = connectionArguments(server);
    // --clean with --if-exists drops existing objects first. --single-transaction with
    // --exit-on-error makes the restore all or nothing, so a failure leaves the database as it
    // was. --no-owner and --no-privileges skip ownership and grants, so the login that restores
    // need not match the original roles.
    arguments << QStringLiteral("--clean") << QStringLiteral("--if-exists") << QStringLiteral("--no-owner")
              << QStringLiteral("--no-privileges") << QStringLiteral("--single-transaction")
              << QStringLiteral("--exit-on-error") << QStringLiteral("--verbose")
              << QStringLiteral("--dbname=") + database << file;
    if (progress)
        progress(0);
    runTool(server, QStringLiteral("pg_restore"), arguments,
            tableSteps(tables, progress, QStringLiteral("processing data for table")));
    if (progress)
        progress(100);
}

QString BackupStore::clientTool(const QString &name)
{
    // A tool found on PATH is used before any installed folder.
    const QString onPath = QStandardPaths::findExecutable(name);
    if (!onPath.isEmpty())
        return onPath;
    // Beside the server's binaries: pg_config's folder, else the newest installed version.
    QProcess config;
    config.start(QStringLiteral("pg_config"), {QStringLiteral("--bindir")});
    if (config.waitForFinished(5000) && config.exitCode() == 0) {
        const QString dir = QString::fromLocal8Bit(config.readAllStandardOutput()).trimmed();
        const QString tool = QDir(dir).filePath(name);
        if (QFileInfo(tool).isExecutable())
            return tool;
    }
    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QStringList found = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Sorts the newest version first by number; a folder name that is not a whole number counts as
    // 0 and comes last.
    std::sort(found.begin(), found.end(), [](const QString &a, const QString &b) { return a.toInt() > b.toInt(); });
    for (const QString &v : found) {
        const QString tool = versions.filePath(v + QStringLiteral("/bin/") + name);
        if (QFileInfo(tool).isExecutable())
            return tool;
    }
    // An empty result makes runTool throw an error that names the tool.
    return {};
}
