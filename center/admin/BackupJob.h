#pragma once
// One backup or restore of BackupStore on a worker thread of its own, so the window thread
// (and with it the stations' receive drain) never waits for it. Progress and the end come
// back as signals on the thread that started the job.
// Threading: created and started on the user-interface thread.
#include "BackupStore.h"

#include <QObject>
#include <QPointer>
#include <QThread>

class BackupJob : public QObject
{
    Q_OBJECT
public:
    enum class Kind { Backup, Restore };

    explicit BackupJob(QObject *parent = nullptr);
    ~BackupJob() override;

    // False when a job of this object still runs.
    bool start(Kind kind, const BackupServer &server, const QString &database, const QString &file);
    bool running() const { return m_thread != nullptr; }
    // Waits for a running job and delivers its signals (tests, and the end of the program).
    bool wait(int ms = -1);

Q_SIGNALS:
    void progress(int percent);
    // ok false: `error` says why.
    void finished(bool ok, const BackupError &error);

private:
    void done(bool ok, const BackupError &error);
    QThread *m_thread = nullptr;
};
