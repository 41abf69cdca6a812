#pragma once
// The TCP server of the station links: an Asio (epoll) loop on a thread of its own accepts
// stations onto the Sockets array (element 0 listens; elements from 1 are reused when free),
// reads, keeps per connection the bytes after the last CR LF for the next read, and appends
// every read that completed one or more lines to the receive queue as one RevBuffer.
// Connection events reach the user-interface thread as queued signals.
// Threading: construct, call and destroy on the user-interface thread.
#include "StationTransport.h"

#include <QObject>

#include <memory>

class ReceiveQueue;

// What the server tolerates of a connection. Checked every sweepMs on the socket thread.
struct ConnectionLimits {
    int partialMs = 2 * 60 * 1000;   // an incomplete packet not completed within this is closed
    qint64 idleMs = 2 * 3600 * 1000; // nothing received for this long closes it; 0: never
    int maxConnections = 20000;      // open station connections; further ones are refused
    int sweepMs = 5000;
    int refusedLineMs = 60 * 1000; // at most one status line about refusals this often
    int keepAliveSeconds = 180;    // a link dead without a close is found within this; 0: off
};

class StationServer : public QObject, public StationTransport
{
    Q_OBJECT
public:
    explicit StationServer(ReceiveQueue &queue, QObject *parent = nullptr);
    ~StationServer() override;

    // Takes effect for the checks that follow; call before or after StartListening.
    void setLimits(const ConnectionLimits &limits);
    // Listens on all addresses with a backlog of at least 1024. The program always uses 2000;
    // tests pass 0 for any free port. On failure *error holds "code:description".
    bool StartListening(quint16 port, QString *error = nullptr);
    quint16 port() const;
    // Closes the listening socket and every connection; the thread ends.
    void stop();
    int connectionCount() const;
    // Closes one connection from the centre's side (disconnected() follows).
    void closeSocket(int socketIndex);

    // StationTransport
    int SendToSocket(int socketIndex, int length, const QByteArray &bytes) override;
    bool socketExists(int socketIndex) const override;
    QString peerAddress(int socketIndex) const override;

Q_SIGNALS:
    void accepted(int socketIndex, const QString &peerAddress);
    void disconnected(int socketIndex);
    // New blocks wait in the receive queue (coalesced: one signal for many reads).
    void blocksArrived();
    // A line for the status pane from the socket thread (read errors, dropped carry-over).
    void statusLine(const QString &text);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Raises the soft limit of open files to the hard limit, for many thousands of stations.
void RaiseOpenFileLimit();
