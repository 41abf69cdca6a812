/*
 * ReceiveQueue carries blocks from the socket thread to the user-interface thread under one mutex,
 * and SendQueue holds outgoing frames that step sends one head frame per call. While the journal
 * hold is on, appended blocks wait in a side deque; takeUnjournaled hands them to the journal
 * writer, and addJournaled puts them behind the ready blocks. Closes seen while blocks are out
 * with the writer are recorded so the returned blocks are marked as well. step reads the head
 * frame's station settings (resendtime, overtime, stopwait) from the SiteList by the frame's
 * nodeIndex.
 */
#include "StationQueues.h"

#include "SiteList.h"
#include "StationTransport.h"
#include "StatusLog.h"

#include <QMutexLocker>

#include <algorithm>

void ReceiveQueue::append(RevBuffer block)
{
    QMutexLocker lock(&m_mutex);
    (m_hold ? m_unjournaled : m_blocks).push_back(std::move(block));
}

void ReceiveQueue::holdForJournal(bool on)
{
    QMutexLocker lock(&m_mutex);
    m_hold = on;
    // Turning the hold off moves the waiting blocks behind the ready ones; blocks out with the
    // journal writer at that moment come back only through addJournaled.
    if (!on) {
        m_blocks.insert(m_blocks.end(), std::make_move_iterator(m_unjournaled.begin()),
                        std::make_move_iterator(m_unjournaled.end()));
        m_unjournaled.clear();
    }
}

std::deque<RevBuffer> ReceiveQueue::takeUnjournaled()
{
    QMutexLocker lock(&m_mutex);
    std::deque<RevBuffer> all;
    all.swap(m_unjournaled);
    // Closes recorded before this take already marked the blocks in m_unjournaled, so only closes
    // after it must be applied on their return.
    m_closedMeanwhile.clear();
    return all;
}

void ReceiveQueue::addJournaled(std::deque<RevBuffer> blocks)
{
    QMutexLocker lock(&m_mutex);
    // A block already marked keeps the peer of its first close.
    for (const auto &[socketIndex, peer] : m_closedMeanwhile)
        for (RevBuffer &b : blocks)
            if (b.getSockIndex() == socketIndex && !b.fromClosedConnection) {
                b.fromClosedConnection = true;
                b.peer = peer;
            }
    m_closedMeanwhile.clear();
    m_blocks.insert(m_blocks.end(), std::make_move_iterator(blocks.begin()), std::make_move_iterator(blocks.end()));
}

std::deque<RevBuffer> ReceiveQueue::takeAll()
{
    QMutexLocker lock(&m_mutex);
    std::deque<RevBuffer> all;
    all.swap(m_blocks);
    return all;
}

void ReceiveQueue::putBack(std::deque<RevBuffer> blocks)
{
    if (blocks.empty())
        return;
    QMutexLocker lock(&m_mutex);
    // In front of what arrived meanwhile, in their own order.
    blocks.insert(blocks.end(), std::make_move_iterator(m_blocks.begin()), std::make_move_iterator(m_blocks.end()));
    // The swap leaves the joined deque in m_blocks; returned [a, b] with [c] arrived meanwhile
    // gives [a, b, c].
    m_blocks.swap(blocks);
}

size_t ReceiveQueue::size() const
{
    QMutexLocker lock(&m_mutex);
    // Held blocks count, blocks out with the journal writer do not.
    return m_blocks.size() + m_unjournaled.size();
}

void ReceiveQueue::markClosed(int socketIndex, const QString &peer)
{
    QMutexLocker lock(&m_mutex);
    // Recorded only while holding, since only then can blocks be out through takeUnjournaled.
    if (m_hold)
        m_closedMeanwhile.emplace_back(socketIndex, peer);
    for (auto *blocks : {&m_blocks, &m_unjournaled})
        for (RevBuffer &b : *blocks)
            if (b.getSockIndex() == socketIndex && !b.fromClosedConnection) {
                b.fromClosedConnection = true;
                b.peer = peer;
            }
}

void ReceiveQueue::clear()
{
    QMutexLocker lock(&m_mutex);
    m_blocks.clear();
    m_unjournaled.clear();
}

void SendQueue::removeSocket(int socketIndex)
{
    // The erase-remove keeps the other frames in their order.
    m_frames.erase(std::remove_if(m_frames.begin(), m_frames.end(),
                                  [socketIndex](const RevBuffer &f) { return f.getSockIndex() == socketIndex; }),
                   m_frames.end());
}

void SendQueue::step(const SiteList &sites, StationTransport &transport)
{
    if (m_frames.empty())
        return;
    RevBuffer &frame = m_frames.front();
    // A frame whose station left the list is dropped without a message.
    if (frame.nodeIndex < 0 || frame.nodeIndex >= sites.size()) {
        m_frames.pop_front();
        return;
    }
    const SiteRecord &station = sites.record(frame.nodeIndex);
    const int sock = frame.getSockIndex();
    // A negative element or one the transport no longer has means the frame cannot be sent.
    const bool socketMissing = sock < 0 || !transport.socketExists(sock);

    if (station.stopwait != 0) {
        // Stop-and-wait: send, wait `overtime` ticks for the reply, send again, until the
        // attempts are used up. Only the exhausted frame leaves the head.
        if (frame.SendStatus == 0) {
            // Compared before the increment, so with station resendtime 3 the frame is still sent
            // while its counter is 3 and drops once it is 4.
            if (frame.resendtime > station.resendtime) {
                // A frame whose attempts all failed was never sent: say so.
                if (frame.lastRefused)
                    ShowStatus(QStringLiteral("发送命令不成功！"));
                m_frames.pop_front();
                return;
            }
            if (frame.lastRefused)
                ShowStatus(QStringLiteral("发送错误，重复发送！"));
            ++frame.resendtime;
            // The attempt is counted even when a missing socket then drops the frame.
            if (socketMissing) {
                m_frames.pop_front();
                return;
            }
            // A result below 1 counts as refused and the frame stays at SendStatus 0, so the next
            // tick reports the repeat and tries again.
            frame.lastRefused = transport.SendToSocket(sock, frame.getLenBuffer(), frame.getBuff()) < 1;
            if (frame.lastRefused)
                return; // the next tick tries with the next attempt
            frame.SendStatus = 1;
        } else if (frame.overtime == station.overtime) {
            frame.SendStatus = 0;
            frame.overtime = 0;
        } else {
            ++frame.overtime;
        }
        return;
    }

    // Send once and forget; a refused write is tried again on the next ticks.
    if (socketMissing) {
        m_frames.pop_front();
        return;
    }
    if (frame.lastRefused)
        ShowStatus(QStringLiteral("发送错误，重复发送！"));
    // Any positive count means the transport took the frame, and it leaves the queue.
    if (transport.SendToSocket(sock, frame.getLenBuffer(), frame.getBuff()) > 0) {
        m_frames.pop_front();
        return;
    }
    frame.lastRefused = true;
    // With station resendtime 3, a refusal at counter 3 raises it to 4 and the next refusal drops
    // the frame with a message.
    if (frame.resendtime > station.resendtime) {
        ShowStatus(QStringLiteral("发送命令不成功！"));
        m_frames.pop_front();
    } else {
        ++frame.resendtime;
    }
}
