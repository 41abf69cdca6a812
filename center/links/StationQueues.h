#pragma once
// The receive queue (blocks from the socket thread) and the send queue (frames for the
// stations), first in, first out.
// Threading: ReceiveQueue is filled by the socket thread and drained by the user-interface
// thread (mutex inside); SendQueue is user-interface thread only.
#include "RevBuffer.h"

#include <QMutex>

#include <deque>
#include <functional>
#include <utility>
#include <vector>

class ReceiveQueue
{
public:
    void append(RevBuffer block);
    // Takes every waiting block, oldest first.
    std::deque<RevBuffer> takeAll();
    // Returns blocks taken but not handled to the front of the queue.
    void putBack(std::deque<RevBuffer> blocks);
    size_t size() const;
    void clear();
    // The waiting blocks of this element came over a connection that has closed.
    void markClosed(int socketIndex, const QString &peer);

    // While on, appended blocks wait for the journal: takeAll leaves them until they come
    // back through addJournaled (in order, behind the blocks already there).
    void holdForJournal(bool on);
    std::deque<RevBuffer> takeUnjournaled();
    void addJournaled(std::deque<RevBuffer> blocks);

private:
    mutable QMutex m_mutex;
    std::deque<RevBuffer> m_blocks;
    std::deque<RevBuffer> m_unjournaled;
    bool m_hold = false;
    // Closes while blocks taken by takeUnjournaled are being written: marked on their return.
    std::vector<std::pair<int, QString>> m_closedMeanwhile;
};

class SiteList;
class StationTransport;

class SendQueue
{
public:
    void append(RevBuffer frame) { m_frames.push_back(std::move(frame)); }
    bool isEmpty() const { return m_frames.empty(); }
    size_t size() const { return m_frames.size(); }
    const RevBuffer &head() const { return m_frames.front(); }
    void clear() { m_frames.clear(); }
    // Drops every frame for this socket element (its connection closed).
    void removeSocket(int socketIndex);

    // One step of the queue: stop-and-wait, repeats and time-outs by the station's settings.
    void step(const SiteList &sites, StationTransport &transport);

private:
    std::deque<RevBuffer> m_frames;
};
