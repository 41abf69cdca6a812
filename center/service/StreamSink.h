#pragma once
// Status lines written to a stream (the service's standard output), one per line, as the
// pane shows them: the leading CR LF dropped, a shown block's CR LF turned into LF.
// A thread of its own encodes and writes them, so a flood of stations costs the drain only
// the hand-over; the order of the lines is kept. The thread writes what has come every
// WriteDelayMs (sooner when many lines wait) and then flushes the stream. When the reader
// falls far behind, the thread that hands lines over waits for it. A line's filter (masking
// a shown block's password) runs on the writer thread too.
// The thread that hands lines over gathers StageAt of them before it takes the lock, and
// hands over what it has gathered whenever its event loop is about to wait (and on flush).
// Threading: construction, lineAppended/partsAppended/flush on the user-interface thread.
#include "StatusLog.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

class StreamSink final : public StatusSink
{
public:
    explicit StreamSink(std::FILE *stream);
    // Writes what still waits, flushes, and ends the thread.
    ~StreamSink() override;
    StreamSink(const StreamSink &) = delete;
    StreamSink &operator=(const StreamSink &) = delete;

    void lineAppended(const QString &line, bool paneCleared) override;
    void partsAppended(const QString &stamp, const QString &text, bool paneCleared, TextFilter filter) override;
    // Returns once every line handed over so far is written and flushed.
    void flush();
    // Passes the gathered lines to the writer thread.
    void handOver();

    // Lines that may wait before a writer of lines waits for the stream.
    static constexpr size_t MaxWaiting = 100000;
    static constexpr int WriteDelayMs = 20;
    static constexpr size_t WakeAt = 1024;
    static constexpr size_t StageAt = 64;

private:
    struct Line {
        QString stamp; // "\r\n" + date and time + two blanks, or empty when `text` is whole
        QString text;
        TextFilter filter = nullptr; // applied by the writer thread
    };
    void add(Line line);
    void run();
    void write(const Line &line);

    std::FILE *m_stream;
    std::mutex m_mutex;
    std::condition_variable m_wake;  // lines waiting, or stop
    std::condition_variable m_state; // room again, or all written
    std::vector<Line> m_waiting;
    std::vector<Line> m_staged; // user-interface thread only
    QMetaObject::Connection m_aboutToBlock;
    bool m_writing = false;
    bool m_stop = false;
    bool m_flushWanted = false;
    QByteArray m_bytes; // writer thread only
    std::thread m_thread;
};
