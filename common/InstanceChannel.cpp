/*
 * Keeps one copy per user and configuration file. claim() takes a lock file in the temp folder and
 * then listens on a local socket under the same name. A second copy uses request() or
 * requestQuitAndWait() to write one line and wait for the "ok" reply. requestQuitAndWait() then
 * waits for the running copy to drop the connection, which happens when it ends. If nobody
 * answers, it checks the lock to tell a dead copy from a running one.
 */
#include "InstanceChannel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <unistd.h>

namespace
{
QString lockPath(const QString &name)
{
    return QDir(QDir::tempPath()).filePath(name + QStringLiteral(".lock"));
}
} // namespace

QString InstanceChannel::nameFor(const QString &program, const QString &configFile)
{
    const QFileInfo info(configFile);
    // The canonical path lets a relative path and a symlink to the same file give one name; a file
    // that doesn't exist yet uses its cleaned absolute path.
    const QString path = info.exists() ? info.canonicalFilePath() : QDir::cleanPath(info.absoluteFilePath());
    const QByteArray hash = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    // The user id keeps the channels of different users apart, and the first 16 hex characters of
    // the SHA-1 keep the name short.
    return QStringLiteral("tarvel-%1-%2-%3").arg(program).arg(::getuid()).arg(QString::fromLatin1(hash));
}

InstanceChannel::InstanceChannel(const QString &name, QObject *parent) : QObject(parent), m_name(name) {}

InstanceChannel::~InstanceChannel()
{
    if (m_server)
        m_server->close();
}

bool InstanceChannel::claim()
{
    if (m_server)
        return true;
    // The lock decides; a lock left by a copy that died is taken over (QLockFile checks its
    // process), and so is the socket file it left.
    auto lock = std::make_unique<QLockFile>(lockPath(m_name));
    // A stale time of 0 leaves the decision to whether the holder's process still lives, not to
    // the lock's age.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return false;
    // The old socket file is removed only after the lock is held, so a live copy's socket is never
    // removed.
    QLocalServer::removeServer(m_name);
    auto *server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_name)) {
        delete server;
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, &InstanceChannel::onConnection);
    m_lock = std::move(lock);
    m_server = server;
    return true;
}

void InstanceChannel::onConnection()
{
    // The socket becomes a child of the channel and is deleted after it disconnects. A line that
    // came in before readyRead was connected is handled at once.
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->canReadLine())
            onReadable(socket);
    }
}

void InstanceChannel::onReadable(QLocalSocket *socket)
{
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine().trimmed();
        // The reply is sent before the signal, so a "quit" asker gets its answer before this copy
        // starts to end.
        socket->write("ok\n");
        socket->flush();
        if (line == "show") {
            Q_EMIT showRequested();
        } else if (line == "quit") {
            // The asker's connection stays open until this copy has ended.
            Q_EMIT quitRequested();
        }
    }
}

namespace
{
// A connection to the running copy with the request sent and taken; nullptr when none took it.
std::unique_ptr<QLocalSocket> sendRequest(const QString &name, const QByteArray &request, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(name);
    if (!socket->waitForConnected(timeoutMs))
        return nullptr;
    socket->write(request + '\n');
    // Each wait gets only what is left of the total time, at least 1 ms, so a spent budget still
    // gives a short finite wait.
    if (!socket->waitForBytesWritten(int(qMax<qint64>(1, timeoutMs - clock.elapsed()))))
        return nullptr;
    while (!socket->canReadLine()) {
        if (!socket->waitForReadyRead(int(qMax<qint64>(1, timeoutMs - clock.elapsed()))))
            return nullptr;
    }
    // The reply line is read and thrown away; only its arrival counts.
    socket->readLine();
    return socket;
}
} // namespace

bool InstanceChannel::request(const QString &name, const QByteArray &request, int timeoutMs)
{
    return sendRequest(name, request, timeoutMs) != nullptr;
}

bool InstanceChannel::requestQuitAndWait(const QString &name, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // Sending is capped at 2 s; the rest of timeoutMs is spent waiting for the end.
    std::unique_ptr<QLocalSocket> socket = sendRequest(name, "quit", qMin(timeoutMs, 2000));
    if (!socket) {
        // Nobody took the request: either no copy runs, or one that no longer answers.
        QLockFile lock(lockPath(name));
        lock.setStaleLockTime(0);
        // tryLock succeeds only when no living process holds the lock, so true means no copy runs.
        // The lock is released again when it goes out of scope.
        return lock.tryLock(0);
    }
    if (socket->state() == QLocalSocket::ConnectedState) {
        QEventLoop loop;
        QObject::connect(socket.get(), &QLocalSocket::disconnected, &loop, &QEventLoop::quit);
        QTimer::singleShot(int(qMax<qint64>(0, timeoutMs - clock.elapsed())), &loop, &QEventLoop::quit);
        // The state is checked again after connecting, so a disconnect that came first doesn't
        // leave the loop waiting for the timer.
        if (socket->state() == QLocalSocket::ConnectedState)
            loop.exec();
    }
    return socket->state() != QLocalSocket::ConnectedState;
}
