/*
 * Runs one BackupStore backup or restore on a QThread created per call to start(), while the
 * object itself stays on the thread that owns it. The worker posts progress and its result back
 * through queued calls, guarded by a QPointer so nothing is delivered once the object is gone.
 * done() runs on the owning thread: it joins and deletes the thread and then emits finished().
 * Only one job runs at a time, and m_thread being non-null is what marks a job as running.
 */
#include "BackupJob.h"

#include <QCoreApplication>
#include <QElapsedTimer>

BackupJob::BackupJob(QObject *parent) : QObject(parent)
{
    // Registered so BackupError can be carried by queued signal connections, for example
    // finished() reaching a receiver on another thread.
    qRegisterMetaType<BackupError>("BackupError");
}

BackupJob::~BackupJob()
{
    // A job still running at destruction is joined here; its queued calls find the guard null and
    // do nothing.
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

bool BackupJob::start(Kind kind, const BackupServer &server, const QString &database, const QString &file)
{
    if (m_thread)
        return false;
    QPointer<BackupJob> self(this);
    m_thread = QThread::create([self, kind, server, database, file] {
        const auto report = [self](int percent) {
            if (self)
                QMetaObject::invokeMethod(
                    self.data(),
                    [self, percent] {
                        if (self)
                            Q_EMIT self->progress(percent);
                    },
                    Qt::QueuedConnection);
        };
        bool ok = true;
        BackupError error;
        try {
            if (kind == Kind::Backup)
                BackupStore::backup(server, database, file, report);
            else
                BackupStore::restore(server, database, file, report);
        } catch (const BackupError &e) {
            ok = false;
            error = e;
        } catch (const std::exception &e) {
            ok = false;
            // Any other exception becomes a BackupError with code "-1" and the exception's
            // message.
            error = {QStringLiteral("-1"), QString::fromLocal8Bit(e.what())};
        }
        if (self)
            QMetaObject::invokeMethod(
                self.data(),
                [self, ok, error] {
                    if (self)
                        self->done(ok, error);
                },
                Qt::QueuedConnection);
    });
    m_thread->start();
    return true;
}

void BackupJob::done(bool ok, const BackupError &error)
{
    // The worker's lambda has already posted this call and only returns afterwards, so this wait
    // is short. m_thread is cleared before finished() is emitted, so a slot connected to
    // finished() can start the next job at once.
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    }
    Q_EMIT finished(ok, error);
}

bool BackupJob::wait(int ms)
{
    QElapsedTimer t;
    t.start();
    while (m_thread) {
        // A negative ms means no time limit.
        if (ms >= 0 && t.elapsed() > ms)
            return false;
        // Running events lets the queued done() execute here, and done() is what clears m_thread
        // and ends this loop.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}
