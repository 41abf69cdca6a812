#pragma once
// Status lines written to a stream (the service's standard output), one per line, as the
// pane shows them: the leading CR LF dropped, a shown block's CR LF turned into LF.
// A thread of its own encodes and writes them, so a flood of stations costs the drain only
// the hand-over; the order of the lines is kept. The thread writes what has come every
// WriteDelayMs (sooner when many lines wait) and then flushes the stream. Storing never waits
// for the output: when the reader falls MaxWaiting lines behind, further lines are dropped
// and counted, and the count is written as one line ("…条状态信息未显示") where they would
// have stood. A stream that can no longer be written (its reader has gone) is noted once on
// the error stream and written no more. A line's filter (masking a shown block's password)
// runs on the writer thread too.
// The thread that hands lines over gathers StageAt of them before it takes the lock, and
// hands over what it has gathered whenever its event loop is about to wait (and on flush).
// Threading: construction, lineAppended/partsAppended/flush on the user-interface thread.
#include "StatusLog.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

class StreamSink final : public StatusSink
{
public:
    explicit StreamSink(std::FILE *stream, std::FILE *errors = stderr);
    // Writes what still waits and flushes, waiting at most EndWaitMs for a stalled reader.
    ~StreamSink() override;
    StreamSink(const StreamSink &) = delete;
    StreamSink &operator=(const StreamSink &) = delete;

    void lineAppended(const QString &line, bool paneCleared) override;
    void partsAppended(const QString &stamp, const QString &text, bool paneCleared, TextFilter filter) override;
    // Returns once every line handed over so far is written and flushed, or after `waitMs`.
    void flush(int waitMs = EndWaitMs);
    // Passes the gathered lines to the writer thread; never waits.
    void handOver();
    // Lines dropped so far because the reader fell behind.
    size_t dropped() const;

    // Lines that may wait for the writer before further lines are dropped.
    static constexpr size_t MaxWaiting = 100000;
    static constexpr int WriteDelayMs = 20;
    static constexpr size_t WakeAt = 1024;
    static constexpr size_t StageAt = 64;
    static constexpr int EndWaitMs = 2000;

    struct Line {
        QString stamp; // "\r\n" + date and time + two blanks, or empty when `text` is whole
        QString text;
        TextFilter filter = nullptr; // applied by the writer thread
        size_t dropped = 0;          // > 0: the count line of so many dropped lines
    };
    struct Shared; // what the writer thread shares with the sink; it may outlive the sink

private:
    void add(Line line);

    std::shared_ptr<Shared> m_shared;
    std::vector<Line> m_staged; // user-interface thread only
    QMetaObject::Connection m_aboutToBlock;
    std::thread m_thread;
};
