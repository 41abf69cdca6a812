/*
 * Starts the weekly backup as a BackupJob, with at most one running at a time. g_running is a
 * QPointer, so it becomes null once the finished job is deleted, and the next call may then start
 * again.
 */
#include "AutoBackup.h"

#include "BackupJob.h"
#include "BackupSession.h"
#include "Clock.h"
#include "StatusLog.h"
#include "UserMessages.h"

#include <QCoreApplication>
#include <QPointer>

namespace
{
QPointer<BackupJob> g_running;
}

QString AutoBackup::fileFor(const QDate &date)
{
    const BackupServer server = BackupStore::configured();
    return BackupSession::proposedFile(BackupSession::folder(), server.configuredDatabase, date, server.backend);
}

BackupJob *AutoBackup::AutoBackupData()
{
    // While a job is alive, nothing starts and nullptr is returned.
    if (g_running)
        return nullptr;
    WriteCenterLogQuietly(6, QStringLiteral("启动自动备份!"));
    const BackupServer server = BackupStore::configured();
    const QString file = fileFor(Clock::now().date());
    // Parented to the application object, so it outlives the caller.
    auto *job = new BackupJob(QCoreApplication::instance());
    g_running = job;
    // Success and failure are both written to the centre log, and a failure's text also goes to
    // UserMessages. The job deletes itself after reporting.
    QObject::connect(job, &BackupJob::finished, job, [job](bool ok, const BackupError &error) {
        if (ok) {
            WriteCenterLogQuietly(6, QStringLiteral("自动备份成功!"));
        } else {
            UserMessages::current().information(error.text);
            WriteCenterLogQuietly(6, QStringLiteral("自动备份失败!"));
        }
        job->deleteLater();
    });
    job->start(BackupJob::Kind::Backup, server, server.configuredDatabase, file);
    return job;
}
