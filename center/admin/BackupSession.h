#pragma once
// What the backup window (frmBackRest) does, without widgets: the connection to the database
// server with the window's login, the list of databases, the proposed file, and the backup
// and restore jobs with their status lines, progress and centre-log entries.
// The window's "服务器：" "." means the server of dbconfig.sys, any other text host[:port];
// "用Windows验证" uses the login of dbconfig.sys, "SQL Server验证" the typed one. SQLite has
// one catalog and no login.
// Threading: user-interface thread (the jobs run on their own).
#include "BackupJob.h"
#include "LeaseStore.h"

#include <QDate>
#include <QObject>
#include <QStringList>

#include <functional>

class BackupSession : public QObject
{
    Q_OBJECT
public:
    struct Login {
        QString server = QStringLiteral(".");
        bool windowsLogin = true;
        QString user, password;
    };
    // Around a restore: `before` closes what holds the catalog (the program's connection,
    // the service's duties); `after` opens it again and rebuilds the station tree.
    struct RestoreHooks {
        std::function<void()> before;
        std::function<void()> after;
    };

    explicit BackupSession(QObject *parent = nullptr);

    // "连接": false (and an "错误 " status line) when the server cannot be reached.
    bool connectServer(const Login &login);
    void disconnectServer();
    bool isConnected() const { return m_connected; }
    QStringList databases() const { return m_databases; }
    Backend backend() const { return m_server.backend; }
    bool busy() const { return m_job.running(); }
    BackupJob &job() { return m_job; }

    // The folder of "BackupPath" when it exists, else the current folder.
    static QString folder();
    // Folder + database name + year, month and day without leading zeros + the extension.
    static QString proposedFile(const QString &folder, const QString &database, const QDate &date, Backend backend);

    // "备份" and "恢复"; false when nothing was started (a job runs, or the file was refused).
    bool startBackup(const QString &database, const QString &file);
    bool startRestore(const QString &database, const QString &file, const RestoreHooks &hooks);

Q_SIGNALS:
    void statusLine(const QString &text);
    void progress(int percent);
    void finished(bool ok);

private:
    void onProgress(int percent);
    void onFinished(bool ok, const BackupError &error);

    BackupServer m_server;
    bool m_connected = false;
    QStringList m_databases;
    BackupJob m_job;
    BackupJob::Kind m_kind = BackupJob::Kind::Backup;
    QString m_file, m_database;
    RestoreHooks m_hooks;
    // Who held the communication role when the restore began: the restored catalog names the
    // holder of the backup's time.
    std::optional<LeaseHolder> m_lease;
    bool m_ownCatalog = false;
    int m_lastTenth = -1;
};
