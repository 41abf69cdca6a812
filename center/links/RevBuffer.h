#pragma once
// One received block (complete CR LF-terminated lines from one connection) or one queued
// outgoing frame with its send state. Plain value; the queues own them.
#include <QByteArray>
#include <QDateTime>
#include <QString>

class RevBuffer
{
public:
    void setSockIndex(int index) { m_sockIndex = index; }
    int getSockIndex() const { return m_sockIndex; }
    void setBuff(const QByteArray &bytes) { m_buff = bytes; }
    const QByteArray &getBuff() const { return m_buff; }
    void setLenBuffer(int length) { m_lenBuffer = length; }
    int getLenBuffer() const { return m_lenBuffer; }

    // Send queue only.
    int nodeIndex = -1;       // station's index in the site list
    int stopwait = 0;         // the station's stopwait when queued
    int SendStatus = 0;       // 0 not yet sent, 1 sent and waiting for the reply
    int resendtime = 0;       // send attempts made so far
    int overtime = 0;         // ticks waited for the reply so far
    bool lastRefused = false; // the last attempt's write was refused

    // Receive queue only: when the bytes arrived (monotonic ms, for delay measurements).
    qint64 arrivedMs = 0;
    // Receive queue only: the connection closed before the block was handled; its data is
    // stored but binds nothing. `peer` is the address it came from.
    bool fromClosedConnection = false;
    QString peer;
    // Receive queue only: where the block lies in the receive journal (file number, and the
    // record's first byte and the byte after it); -1 before it was written there.
    qint64 journalFile = -1;
    qint64 journalStart = -1;
    qint64 journalEnd = -1;

private:
    int m_sockIndex = -1;
    QByteArray m_buff;
    int m_lenBuffer = 0;
};
