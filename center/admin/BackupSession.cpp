/*
 * Drives one backup or restore for the backup window through a BackupJob. connectServer() builds
 * the BackupServer from the configured one and the window's login, then lists its databases. Both
 * start calls use that server and refuse while unconnected or busy. The job's progress is relayed
 * and thinned to one status line per ten percent. When the job finishes, onFinished() writes
 * status and centre-log lines, and for a restore it also puts the lease back and runs the after
 * hook.
 */
#include "BackupSession.h"

#include "DBIO.h"
#include "StatusLog.h"

#include <QDir>

BackupSession::BackupSession(QObject *parent) : QObject(parent)
{
    connect(&m_job, &BackupJob::progress, this, &BackupSession::onProgress);
    connect(&m_job, &BackupJob::finished, this, &BackupSession::onFinished);
}

bool BackupSession::connectServer(const Login &login)
{
    BackupServer s = BackupStore::configured();
    const QString server = login.server.trimmed();
    // Only a PostgreSQL server takes its host and port from the typed text. The last colon splits
    // them: "db1:5433" gives host "db1" and port 5433, while "db1" keeps port 5432. A leading
    // colon (colon == 0) makes the whole text the host.
    if (s.backend == Backend::PostgreSQL && !server.isEmpty() && server != QLatin1String(".")) {
        const int colon = server.lastIndexOf(QLatin1Char(':'));
        s.host = colon > 0 ? server.left(colon) : server;
        s.port = colon > 0 ? server.mid(colon + 1).toInt() : 5432;
    }
    if (!login.windowsLogin) {
        s.user = login.user;
        s.password = login.password;
    }
    // The server and the connected flag change only after the database list was read, so a failed
    // attempt leaves an earlier connection in place.
    try {
        m_databases = BackupStore::databases(s);
    } catch (const BackupError &e) {
        Q_EMIT statusLine(QStringLiteral("错误 ") + e.text);
        return false;
    }
    m_server = s;
    m_connected = true;
    return true;
}

void BackupSession::disconnectServer()
{
    m_connected = false;
    m_databases.clear();
    m_server = BackupServer();
}

QString BackupSession::folder()
{
    const QString path = DBIO::GetCenterProperty(QStringLiteral("BackupPath"));
    return !path.isEmpty() && QDir(path).exists() ? path : QDir::currentPath();
}

QString BackupSession::proposedFile(const QString &folder, const QString &database, const QDate &date, Backend backend)
{
    return QDir(folder).filePath(database + QString::number(date.year()) + QString::number(date.month()) +
                                 QString::number(date.day()) + BackupStore::extension(backend));
}

bool BackupSession::startBackup(const QString &database, const QString &file)
{
    if (!m_connected || m_job.running())
        return false;
    m_kind = BackupJob::Kind::Backup;
    m_file = file;
    m_database = database;
    // Resetting to -1 makes the first progress report, even 0%, produce a status line.
    m_lastTenth = -1;
    return m_job.start(m_kind, m_server, database, file);
}

bool BackupSession::startRestore(const QString &database, const QString &file, const RestoreHooks &hooks)
{
    if (!m_connected || m_job.running())
        return false;
    // The file is checked before anything is closed: a wrong file costs nothing.
    try {
        BackupStore::checkBackup(m_server, file);
    } catch (const BackupError &e) {
        WriteCenterLogQuietly(6, QStringLiteral("恢复数据库失败!"));
        Q_EMIT statusLine(QStringLiteral("错误 ") + e.code + QLatin1Char(':') + e.text);
        Q_EMIT finished(false);
        return false;
    }
    // The lease holder is remembered only when the restored database is the program's own catalog,
    // because only then does the restore overwrite the lease and need it put back.
    m_ownCatalog = database == BackupStore::configured().configuredDatabase;
    m_lease = m_ownCatalog ? LeaseStore::holder() : std::nullopt;
    m_kind = BackupJob::Kind::Restore;
    m_file = file;
    m_database = database;
    m_hooks = hooks;
    m_lastTenth = -1;
    // `before` runs only after the file check has passed and just before the job starts.
    if (m_hooks.before)
        m_hooks.before();
    return m_job.start(m_kind, m_server, database, file);
}

void BackupSession::onProgress(int percent)
{
    Q_EMIT progress(percent);
    // A line every ten percent, as the server's own progress events came.
    const int tenth = percent / 10;
    // For example 37% gives tenth 3 and is skipped when 30% was already written. 100% is left to
    // onFinished(), which writes the completion line.
    if (tenth == m_lastTenth || percent >= 100)
        return;
    m_lastTenth = tenth;
    const QString event = m_kind == BackupJob::Kind::Backup ? QStringLiteral("oBackupEvent_PercentComplete -- ")
                                                            : QStringLiteral("oRestoreEvent_PercentComplete -- ");
    Q_EMIT statusLine(event + QStringLiteral("已处理%1%").arg(tenth * 10) + QLatin1Char(' ') +
                      QString::number(tenth * 10));
}

void BackupSession::onFinished(bool ok, const BackupError &error)
{
    if (m_kind == BackupJob::Kind::Backup) {
        if (ok) {
            Q_EMIT progress(100);
            Q_EMIT statusLine(QStringLiteral("oBackupEvent_Complete -- 已将数据库") + m_database +
                              QStringLiteral("备份到") + m_file);
            WriteCenterLogQuietly(6, QStringLiteral("备份数据库成功!"));
        } else {
            Q_EMIT statusLine(QStringLiteral("错误 ") + error.text);
            WriteCenterLogQuietly(6, QStringLiteral("备份数据库失败!"));
        }
        Q_EMIT finished(ok);
        return;
    }
    // The catalog is open again before anything is written to it.
    if (m_ownCatalog) {
        // The lease is put back whether the restore succeeded or failed. A failure is shown in the
        // status pane and does not stop the after hook.
        try {
            LeaseStore::ensureTable(DBIO::shared());
            LeaseStore::putBack(m_lease);
        } catch (const DbError &e) {
            ShowStatus(e.text());
        }
    }
    if (m_hooks.after)
        m_hooks.after();
    // Clearing the hooks drops the callables and whatever they capture, so nothing is kept until
    // the next restore.
    m_hooks = {};
    if (ok) {
        Q_EMIT progress(100);
        Q_EMIT statusLine(QStringLiteral("oRestoreEvent_Complete -- 已从") + m_file + QStringLiteral("恢复数据库") +
                          m_database);
        WriteCenterLogQuietly(6, QStringLiteral("恢复数据库成功!"));
    } else {
        WriteCenterLogQuietly(6, QStringLiteral("恢复数据库失败!"));
        Q_EMIT statusLine(QStringLiteral("错误 ") + error.code + QLatin1Char(':') + error.text);
    }
    Q_EMIT finished(ok);
}
