/*
 * Runs the station listener on its own thread with one asio io_context: each accepted connection
 * gets an element number in a slot table shared with the user-interface thread, its bytes are cut
 * at CR LF and appended to the ReceiveQueue, and outgoing frames are queued per connection and
 * written one at a time. Public methods on the user-interface thread read the slots under the
 * mutex and post the socket work to the socket thread. Socket events reach the user-interface
 * thread as queued calls that are dropped when the generation changed, so a stopped run's events
 * are ignored. A periodic sweep closes stale connections, and a ceiling refuses new ones.
 */
#include "StationServer.h"

#include "Hj212.h"
#include "StationQueues.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <asio.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using asio::ip::tcp;

namespace
{

// One read buffer serves every connection of the socket thread, so a larger one than the
// old 4097 bytes costs nothing per connection.
constexpr size_t ReadBufferSize = 64 * 1024;
// Reads per readiness event before other connections get their turn.
constexpr int ReadsPerEvent = 8;
// Anything shorter cannot be a packet.
constexpr int MinBlockLength = 7;

// A socket error in the words Qt's translations give it where they have them (the number is
// shown beside it), else the system's.
QString errorText(const std::error_code &ec)
{
    if (ec == asio::error::address_in_use)
        return QCoreApplication::translate("QNativeSocketEngine", "The bound address is already in use");
    if (ec == asio::error::access_denied)
        return QCoreApplication::translate("QNativeSocketEngine", "The address is protected");
    return QString::fromLocal8Bit(ec.message().c_str());
}

// Steady time, so clock changes never shorten or stretch the idle and partial-packet timers; only
// differences of these values are used.
qint64 monotonicMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

// Socket-thread state plus the element table shared with the user-interface thread; members marked
// socket thread only are never touched under the mutex.
struct StationServer::Impl {
    // Touched on the socket thread only, apart from the shared pointer itself.
    struct Connection {
        Connection(tcp::socket s, QString peerAddress) : socket(std::move(s)), peer(std::move(peerAddress)) {}
        tcp::socket socket;
        QString peer;
        // Element number in elements, passed to RevBuffer.setSockIndex and to the accepted and
        // disconnected signals.
        int index = 0;
        LineFramer framer;         // keeps the bytes after the last CR LF for the next read
        qint64 lastReadMs = 0;     // last bytes received (or the acceptance)
        qint64 partialSinceMs = 0; // an incomplete packet waits since then; 0: none
        std::deque<QByteArray> outbox;
        // True while an async_write is outstanding, so send never starts a second one and frames
        // go out in their order.
        bool writing = false;
        // Set once by closeConnection; handlers still queued for this connection check it first
        // and do nothing.
        bool closed = false;
    };
    using ConnectionPtr = std::shared_ptr<Connection>;

    // One element of the Sockets array as the user-interface thread sees it.
    struct Slot {
        ConnectionPtr conn;
        QString peer;       // the last peer, kept after the close
        bool open = false;  // connection alive on the socket thread
        bool inUse = false; // not free until the user-interface thread has seen the close
    };

    Impl(StationServer *server, ReceiveQueue &receiveQueue) : q(server), queue(receiveQueue) {}

    // Runs f later in the event loop of the thread q lives in, so f must capture copies, not
    // socket-thread state by reference.
    template <class F> void toUi(F f) { QMetaObject::invokeMethod(q, std::move(f), Qt::QueuedConnection); }
    void status(const QString &text)
    {
        toUi([this, text] { Q_EMIT q->statusLine(text); });
    }

    void acceptNext();
    void onAccepted(tcp::socket socket);
    void onReadable(const ConnectionPtr &c);
    void waitReadable(const ConnectionPtr &c);
    void send(const ConnectionPtr &c, QByteArray bytes);
    void writeNext(const ConnectionPtr &c);
    void closeConnection(const ConnectionPtr &c, bool notify);
    void closeAll();
    void sweep();
    void armSweep();
    void keepAlive(tcp::socket &socket);

    StationServer *q;
    ReceiveQueue &queue;
    asio::io_context io{1};
    // Keeps io.run from returning while nothing is pending; stop resets it so run can end.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    tcp::acceptor acceptor{io};
    asio::steady_timer retryTimer{io};
    asio::steady_timer sweepTimer{io};
    ConnectionLimits limits;       // guarded by mutex
    int openCount = 0;             // socket thread only
    qint64 refusedSinceLine = 0;   // socket thread only
    qint64 lastRefusedLineMs = -1; // socket thread only
    std::thread thread;
    // One buffer for all connections, used only inside onReadable on the socket thread.
    std::vector<char> readBuffer = std::vector<char>(ReadBufferSize);
    std::atomic<quint16> port{0};
    // Collapses many appends into one queued blocksArrived until the user-interface thread has run
    // it.
    std::atomic<bool> blocksPending{false};
    std::atomic<bool> stopping{false};

    mutable std::mutex mutex;   // guards elements, listening and generation
    std::vector<Slot> elements; // element 0 is the listening socket
    bool listening = false;
    int generation = 0; // events of an earlier run are ignored after a restart
};

void StationServer::Impl::acceptNext()
{
    acceptor.async_accept([this](std::error_code ec, tcp::socket socket) {
        // Aborted means closeAll closed the acceptor; no new accept is armed then.
        if (ec == asio::error::operation_aborted || !acceptor.is_open() || stopping)
            return;
        if (ec) {
            // Out of descriptors or a connection that died while queued: try again shortly
            // rather than spinning.
            retryTimer.expires_after(std::chrono::milliseconds(100));
            retryTimer.async_wait([this](std::error_code e) {
                if (!e)
                    acceptNext();
            });
            return;
        }
        onAccepted(std::move(socket));
        // Each completion arms the next accept, so one accept is outstanding at a time.
        acceptNext();
    });
}

void StationServer::Impl::onAccepted(tcp::socket socket)
{
    std::error_code ec;
    const tcp::endpoint remote = socket.remote_endpoint(ec);
    if (ec)
        return; // gone before we saw it
    int ceiling = 0, lineMs = 0;
    {
        std::lock_guard lock(mutex);
        ceiling = limits.maxConnections;
        lineMs = limits.refusedLineMs;
    }
    // A ceiling of 0 or less means no limit; with ceiling 500 and 500 open, the 501st is closed at
    // once.
    if (ceiling > 0 && openCount >= ceiling) {
        // Refused at once; one line says so now and then, not one per connection.
        socket.close(ec);
        ++refusedSinceLine;
        const qint64 now = monotonicMs();
        // The first refusal always writes a line; later ones at most once per refusedLineMs,
        // counting every refusal since the last line, including this one.
        if (lastRefusedLineMs < 0 || now - lastRefusedLineMs >= lineMs) {
            status(QStringLiteral("站点连接数已达上限%1，拒绝了%2个新连接。").arg(ceiling).arg(refusedSinceLine));
            refusedSinceLine = 0;
            lastRefusedLineMs = now;
        }
        return;
    }
    // Non-blocking, so read_some in onReadable returns would_block instead of waiting.
    socket.non_blocking(true, ec);
    keepAlive(socket);
    auto c = std::make_shared<Connection>(std::move(socket), QString::fromStdString(remote.address().to_string()));
    c->lastReadMs = monotonicMs();
    ++openCount;
    int gen = 0;
    {
        std::lock_guard lock(mutex);
        // Takes the lowest element from 1 up that is not in use, else appends one; an element
        // whose close the user-interface thread has not yet seen is skipped.
        size_t i = 1;
        while (i < elements.size() && elements[i].inUse)
            ++i;
        if (i == elements.size())
            elements.emplace_back();
        Slot &slot = elements[i];
        slot.conn = c;
        slot.peer = c->peer;
        slot.open = true;
        slot.inUse = true;
        c->index = int(i);
        gen = generation;
    }
    toUi([this, index = c->index, peer = c->peer, gen] {
        {
            std::lock_guard lock(mutex);
            // A restart or stop since the accept makes this element number meaningless, so the
            // signal is dropped.
            if (gen != generation)
                return;
        }
        Q_EMIT q->accepted(index, peer);
    });
    onReadable(c); // bytes may already be waiting
}

void StationServer::Impl::waitReadable(const ConnectionPtr &c)
{
    // Waits for readiness rather than reading, so the shared buffer is used only inside
    // onReadable; capturing c keeps the connection alive until the handler runs.
    c->socket.async_wait(tcp::socket::wait_read, [this, c](std::error_code ec) {
        if (c->closed)
            return;
        if (ec) {
            if (ec != asio::error::operation_aborted)
                closeConnection(c, true);
            return;
        }
        onReadable(c);
    });
}

void StationServer::Impl::onReadable(const ConnectionPtr &c)
{
    if (c->closed)
        return;
    bool appended = false;
    bool dropped = false;
    std::error_code failure;
    int reads = 0;
    for (;; ++reads) {
        if (reads == ReadsPerEvent)
            break;
        std::error_code ec;
        const size_t n = c->socket.read_some(asio::buffer(readBuffer), ec);
        if (n > 0) {
            bool tooLong = false;
            // lines holds the received bytes up to the last CR LF; what follows stays in the
            // framer.
            const QByteArray lines = c->framer.feed(readBuffer.data(), n, &tooLong);
            c->lastReadMs = monotonicMs();
            // The start time restarts only when no partial was waiting or this read completed
            // lines; a packet started at 1000 ms that gets more bytes at 5000 ms keeps 1000, so
            // trickling bytes cannot keep it alive.
            if (c->framer.pending() == 0)
                c->partialSinceMs = 0;
            else if (c->partialSinceMs == 0 || !lines.isEmpty())
                c->partialSinceMs = c->lastReadMs; // a new incomplete packet began
            dropped = dropped || tooLong;
            // Shorter text is dropped without a block.
            if (lines.size() >= MinBlockLength) {
                RevBuffer block;
                block.setSockIndex(c->index);
                block.setLenBuffer(int(lines.size()));
                block.setBuff(lines);
                block.arrivedMs = monotonicMs();
                block.peer = c->peer;
                queue.append(std::move(block));
                appended = true;
            }
        }
        // would_block ends the loop normally and leads to waitReadable below.
        if (ec == asio::error::would_block || ec == asio::error::try_again)
            break;
        if (ec) {
            failure = ec;
            break;
        }
    }

    if (dropped)
        status(QStringLiteral("子站") + c->peer + QStringLiteral("数据过长且无包尾，已丢弃。"));
    // exchange returns the old value, so only the first append since the user-interface thread
    // last ran the handler posts one.
    if (appended && !blocksPending.exchange(true)) {
        toUi([this] {
            // Cleared before the emit, so blocks appended while the signal is handled post a new
            // one.
            blocksPending = false;
            Q_EMIT q->blocksArrived();
        });
    }
    if (failure) {
        // End of stream and reset are ordinary hang-ups and write no status line.
        if (failure != asio::error::eof && failure != asio::error::connection_reset)
            status(QStringLiteral("读取数据时出错！"));
        closeConnection(c, true);
        return;
    }
    if (reads == ReadsPerEvent)
        asio::post(io, [this, c] { onReadable(c); }); // more waits; let the others read first
    else
        waitReadable(c);
}

void StationServer::Impl::send(const ConnectionPtr &c, QByteArray bytes)
{
    if (c->closed)
        return;
    // Runs on the socket thread, posted by SendToSocket.
    c->outbox.push_back(std::move(bytes));
    if (!c->writing)
        writeNext(c);
}

void StationServer::Impl::writeNext(const ConnectionPtr &c)
{
    if (c->closed || c->outbox.empty()) {
        c->writing = false;
        return;
    }
    c->writing = true;
    // The front element stays in the deque until its write completes, and push_back on a deque
    // keeps references valid, so the buffer lives through the write.
    const QByteArray &frame = c->outbox.front();
    asio::async_write(c->socket, asio::buffer(frame.constData(), size_t(frame.size())),
                      [this, c](std::error_code ec, size_t) {
                          if (c->closed)
                              return;
                          if (ec) {
                              if (ec != asio::error::operation_aborted) {
                                  status(QStringLiteral("数据发送不成功！[%1]%2")
                                             .arg(ec.value())
                                             .arg(QString::fromLocal8Bit(ec.message().c_str())));
                                  closeConnection(c, true);
                              }
                              return;
                          }
                          // Only a completed write removes its frame, then the next one starts.
                          c->outbox.pop_front();
                          writeNext(c);
                      });
}

void StationServer::Impl::closeConnection(const ConnectionPtr &c, bool notify)
{
    // Idempotent: a second close of the same connection does nothing, so openCount drops once.
    if (c->closed)
        return;
    c->closed = true;
    --openCount;
    c->outbox.clear();
    std::error_code ec;
    c->socket.shutdown(tcp::socket::shutdown_both, ec);
    c->socket.close(ec);
    const int index = c->index;
    int gen = 0;
    {
        std::lock_guard lock(mutex);
        // The slot is changed only if it still belongs to this connection; after stop cleared the
        // table the size check fails.
        if (size_t(index) < elements.size() && elements[index].conn == c) {
            elements[index].conn.reset();
            elements[index].open = false;
            // Without notify no user-interface handler will free the element, so it is freed here
            // at once.
            if (!notify)
                elements[index].inUse = false;
        }
        gen = generation;
    }
    if (!notify)
        return;
    // The element becomes free only once the user-interface thread has handled the close,
    // so a new connection can never be taken for the old one's station.
    toUi([this, index, gen] {
        {
            std::lock_guard lock(mutex);
            if (gen != generation)
                return;
            // Frees the element only if no connection has taken it since.
            if (size_t(index) < elements.size() && !elements[index].open)
                elements[index].inUse = false;
        }
        Q_EMIT q->disconnected(index);
    });
}

void StationServer::Impl::armSweep()
{
    int ms = 0;
    {
        std::lock_guard lock(mutex);
        // Read on every arming, so a sweepMs given to setLimits applies from the next sweep.
        ms = limits.sweepMs;
    }
    sweepTimer.expires_after(std::chrono::milliseconds(ms));
    sweepTimer.async_wait([this](std::error_code ec) {
        if (ec || stopping)
            return;
        sweep();
        armSweep();
    });
}

// A station whose link died without a close (a modem losing power) is found by the system's
// keep-alive probes within about keepAliveSeconds, and its connection ends like a hang-up.
void StationServer::Impl::keepAlive(tcp::socket &socket)
{
    int seconds = 0;
    {
        std::lock_guard lock(mutex);
        seconds = limits.keepAliveSeconds;
    }
    if (seconds <= 0)
        return;
    const int fd = socket.native_handle();
    // With 90 seconds: idle 30, interval 10 and 6 probes, so a dead link ends after 30 + 6 × 10 =
    // 90 seconds.
    const int on = 1, idle = std::max(1, seconds / 3), interval = std::max(1, seconds / 9), probes = 6;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

// Closes connections that hold an incomplete packet too long or have gone silent.
void StationServer::Impl::sweep()
{
    ConnectionLimits l;
    std::vector<ConnectionPtr> open;
    {
        std::lock_guard lock(mutex);
        l = limits;
        // Pointers are copied under the lock and handled after it, because closeConnection takes
        // the mutex itself.
        for (const Slot &s : elements)
            if (s.conn)
                open.push_back(s.conn);
    }
    const qint64 now = monotonicMs();
    for (const ConnectionPtr &c : open) {
        if (c->closed)
            continue;
        // A stale partial packet is checked first; the idle check applies only when idleMs is
        // above 0.
        if (c->partialSinceMs > 0 && now - c->partialSinceMs >= l.partialMs) {
            status(QStringLiteral("子站") + c->peer + QStringLiteral("的数据包长时间没有收完，连接已关闭。"));
            closeConnection(c, true);
        } else if (l.idleMs > 0 && now - c->lastReadMs >= l.idleMs) {
            status(QStringLiteral("子站") + c->peer + QStringLiteral("长时间没有发送数据，连接已关闭。"));
            closeConnection(c, true);
        }
    }
}

void StationServer::Impl::closeAll()
{
    std::error_code ec;
    acceptor.close(ec);
    retryTimer.cancel();
    sweepTimer.cancel();
    std::vector<ConnectionPtr> open;
    {
        std::lock_guard lock(mutex);
        for (const Slot &s : elements)
            if (s.conn)
                open.push_back(s.conn);
    }
    // Closed without notify: the run is ending and the table is cleared by stop.
    for (const ConnectionPtr &c : open)
        closeConnection(c, false);
}

StationServer::StationServer(ReceiveQueue &queue, QObject *parent)
    : QObject(parent), d(std::make_unique<Impl>(this, queue))
{
}

StationServer::~StationServer()
{
    stop();
}

bool StationServer::StartListening(quint16 port, QString *error)
{
    // A running thread means this server already listens.
    if (d->thread.joinable()) {
        if (error)
            *error = QStringLiteral("0:already listening");
        return false;
    }
    std::error_code ec;
    const tcp::endpoint endpoint(tcp::v4(), port);
    // The backlog is at least 1024, more when the system allows more.
    const int backlog = std::max(1024, int(asio::socket_base::max_listen_connections));
    d->acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        d->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec)
        d->acceptor.bind(endpoint, ec);
    if (!ec)
        d->acceptor.listen(backlog, ec);
    if (ec) {
        if (error)
            *error = QStringLiteral("%1:%2").arg(ec.value()).arg(errorText(ec));
        std::error_code ignored;
        d->acceptor.close(ignored);
        return false;
    }
    // Read after bind, so port 0 yields the port the system chose.
    d->port = d->acceptor.local_endpoint(ec).port();
    {
        std::lock_guard lock(d->mutex);
        // The new generation makes queued events of a previous run void; the table restarts with
        // element 0, the listener.
        ++d->generation;
        d->elements.assign(1, Impl::Slot{});
        d->listening = true;
    }
    d->stopping = false;
    // A previous run left the io_context stopped; restart lets run work again.
    d->io.restart();
    d->work.emplace(d->io.get_executor());
    d->openCount = 0;
    // Posted, so the first accept and the sweep timer are armed on the socket thread.
    asio::post(d->io, [this] {
        d->acceptNext();
        d->armSweep();
    });
    d->thread = std::thread([this] {
        for (;;) {
            try {
                d->io.run();
                return;
            } catch (const std::exception &) {
                // A handler that threw loses its connection's read loop only; keep serving.
            }
        }
    });
    return true;
}

void StationServer::setLimits(const ConnectionLimits &limits)
{
    std::lock_guard lock(d->mutex);
    d->limits = limits;
}

quint16 StationServer::port() const
{
    return d->port;
}

void StationServer::stop()
{
    if (!d->thread.joinable())
        return;
    d->stopping = true;
    // closeAll and the work reset run on the socket thread; run then returns once the remaining
    // handlers finish, and join waits for that.
    asio::post(d->io, [this] {
        d->closeAll();
        d->work.reset();
    });
    d->thread.join();
    std::lock_guard lock(d->mutex);
    // Bumped after the join so the user-interface calls still queued from this run are ignored.
    ++d->generation;
    d->elements.clear();
    d->listening = false;
}

int StationServer::connectionCount() const
{
    std::lock_guard lock(d->mutex);
    return int(std::count_if(d->elements.begin(), d->elements.end(), [](const Impl::Slot &s) { return s.open; }));
}

void StationServer::closeSocket(int socketIndex)
{
    Impl::ConnectionPtr c;
    {
        std::lock_guard lock(d->mutex);
        // Element 0 is the listener, and closed elements are ignored.
        if (socketIndex < 1 || size_t(socketIndex) >= d->elements.size() || !d->elements[socketIndex].open)
            return;
        c = d->elements[socketIndex].conn;
    }
    // notify is true, so the user-interface thread gets disconnected and the element is freed
    // then.
    asio::post(d->io, [this, c] { d->closeConnection(c, true); });
}

int StationServer::SendToSocket(int socketIndex, int length, const QByteArray &bytes)
{
    Impl::ConnectionPtr c;
    bool closed = false;
    {
        std::lock_guard lock(d->mutex);
        if (socketIndex < 1 || size_t(socketIndex) >= d->elements.size())
            return -1;
        // The slot keeps its element after a close until the user-interface thread has seen it, so
        // a closed station is told apart from a bad index.
        closed = !d->elements[socketIndex].open;
        c = d->elements[socketIndex].conn;
    }
    if (closed) {
        // The station's connection is gone: this frame cannot be written now.
        Q_EMIT statusLine(QStringLiteral("命令发送超时，请重新发送！"));
        return -1;
    }
    if (length < 0)
        return -1;
    // The frame is exactly length bytes: 5 bytes with length 8 get 3 zero bytes added, longer
    // input is cut.
    QByteArray frame = bytes.left(length);
    if (frame.size() < length)
        frame.append(QByteArray(length - frame.size(), '\0'));
    asio::post(d->io, [this, c, frame = std::move(frame)]() mutable { d->send(c, std::move(frame)); });
    // The return means queued, not written; a later write error shows as a status line and a
    // close.
    return length;
}

bool StationServer::socketExists(int socketIndex) const
{
    std::lock_guard lock(d->mutex);
    if (socketIndex == 0)
        return d->listening;
    // Any element in the table counts, open or not; SendToSocket reports a closed one.
    return socketIndex > 0 && size_t(socketIndex) < d->elements.size();
}

QString StationServer::peerAddress(int socketIndex) const
{
    std::lock_guard lock(d->mutex);
    if (socketIndex < 1 || size_t(socketIndex) >= d->elements.size())
        return QString();
    // The peer is kept after the close, until stop clears the table.
    return d->elements[socketIndex].peer;
}

void RaiseOpenFileLimit()
{
    rlimit limit{};
    // Raises the soft descriptor limit to the hard limit so more connections can be open at once;
    // a failed setrlimit is ignored.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}
