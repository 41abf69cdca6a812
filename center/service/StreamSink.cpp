#include "StreamSink.h"

#include <QAbstractEventDispatcher>
#include <QStringConverter>
#include <QStringView>

#include <chrono>
#include <condition_variable>
#include <iterator>
#include <mutex>

struct StreamSink::Shared {
    Shared(std::FILE *s, std::FILE *e) : stream(s), errors(e) {}
    std::FILE *stream;
    std::FILE *errors;
    std::mutex mutex;
    std::condition_variable wake;  // lines waiting, or stop
    std::condition_variable state; // all written, or ended
    std::vector<Line> waiting;
    size_t dropped = 0;    // in all
    size_t droppedNow = 0; // since the last count line was queued
    bool writing = false;
    bool stop = false;
    bool ended = false;
    bool flushWanted = false;
    bool broken = false; // writer thread only
    QByteArray bytes;    // writer thread only

    void run();
    void write(const Line &line);
    void writeBytes(const char *data, size_t size);
    void noteBroken();
};

StreamSink::StreamSink(std::FILE *stream, std::FILE *errors) : m_shared(std::make_shared<Shared>(stream, errors))
{
    m_staged.reserve(StageAt);
    m_thread = std::thread([shared = m_shared] { shared->run(); });
    if (QAbstractEventDispatcher *loop = QAbstractEventDispatcher::instance())
        m_aboutToBlock = QObject::connect(loop, &QAbstractEventDispatcher::aboutToBlock, [this] { handOver(); });
}

StreamSink::~StreamSink()
{
    QObject::disconnect(m_aboutToBlock);
    handOver();
    Shared &s = *m_shared;
    bool ended = false;
    {
        std::unique_lock lock(s.mutex);
        s.stop = true;
        s.wake.notify_one();
        ended = s.state.wait_for(lock, std::chrono::milliseconds(EndWaitMs), [&s] { return s.ended; });
    }
    // A reader that stalls for good must not hold up the end: the thread keeps what it shares
    // and ends with the process.
    if (ended)
        m_thread.join();
    else
        m_thread.detach();
}

void StreamSink::lineAppended(const QString &line, bool)
{
    add({QString(), line});
}

void StreamSink::partsAppended(const QString &stamp, const QString &text, bool, TextFilter filter)
{
    add({stamp, text, filter});
}

void StreamSink::add(Line line)
{
    m_staged.push_back(std::move(line));
    if (m_staged.size() >= StageAt)
        handOver();
}

void StreamSink::handOver()
{
    if (m_staged.empty())
        return;
    Shared &s = *m_shared;
    std::lock_guard lock(s.mutex);
    const size_t before = s.waiting.size();
    if (before >= MaxWaiting) {
        // The reader is far behind: these lines are dropped and counted, one count line
        // stands where they would have been.
        if (s.droppedNow == 0)
            s.waiting.push_back({});
        s.droppedNow += m_staged.size();
        s.dropped += m_staged.size();
        s.waiting.back().dropped = s.droppedNow;
        m_staged.clear();
        return;
    }
    s.droppedNow = 0;
    if (s.waiting.empty())
        s.waiting.swap(m_staged);
    else
        std::move(m_staged.begin(), m_staged.end(), std::back_inserter(s.waiting));
    m_staged.clear();
    // The writer looks every WriteDelayMs by itself; waking it for each hand-over would cost
    // more than the lines.
    if (before < WakeAt && s.waiting.size() >= WakeAt)
        s.wake.notify_one();
}

size_t StreamSink::dropped() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->dropped;
}

void StreamSink::flush(int waitMs)
{
    handOver();
    Shared &s = *m_shared;
    std::unique_lock lock(s.mutex);
    s.flushWanted = true;
    s.wake.notify_one();
    s.state.wait_for(lock, std::chrono::milliseconds(waitMs), [&s] { return s.waiting.empty() && !s.writing; });
    s.flushWanted = false;
}

void StreamSink::Shared::run()
{
    std::vector<Line> batch;
    for (;;) {
        {
            std::unique_lock lock(mutex);
            wake.wait_for(lock, std::chrono::milliseconds(WriteDelayMs),
                          [this] { return stop || flushWanted || waiting.size() >= WakeAt; });
            if (waiting.empty()) {
                if (stop) {
                    ended = true;
                    state.notify_all();
                    return; // everything is written
                }
                continue;
            }
            batch.swap(waiting);
            droppedNow = 0; // a later drop starts a count line of its own
            writing = true;
        }
        for (const Line &line : batch)
            write(line);
        batch.clear();
        if (!broken && std::fflush(stream) != 0)
            noteBroken();
        {
            std::lock_guard lock(mutex);
            writing = false;
        }
        state.notify_all();
    }
}

void StreamSink::Shared::write(const Line &line)
{
    if (broken)
        return;
    if (line.dropped > 0) {
        const QByteArray text =
            QByteArray::number(qulonglong(line.dropped)) + QStringLiteral("条状态信息未显示").toUtf8() + '\n';
        writeBytes(text.constData(), size_t(text.size()));
        return;
    }
    const QString filtered = line.filter ? line.filter(line.text) : QString();
    QStringView stamp(line.stamp);
    QStringView text(line.filter ? filtered : line.text);
    if (stamp.isEmpty() && text.startsWith(QLatin1String("\r\n")))
        text = text.mid(2);
    if (stamp.startsWith(QLatin1String("\r\n")))
        stamp = stamp.mid(2);
    const qsizetype room = (stamp.size() + text.size()) * 3 + 1;
    if (bytes.size() < room)
        bytes.resize(room);
    QStringEncoder utf8(QStringEncoder::Utf8);
    char *end = utf8.appendToBuffer(bytes.data(), stamp);
    // A shown block keeps its line breaks, without the CR.
    qsizetype from = 0;
    for (qsizetype cr = text.indexOf(u'\r'); cr >= 0; cr = text.indexOf(u'\r', cr + 1))
        if (cr + 1 < text.size() && text[cr + 1] == u'\n') {
            end = utf8.appendToBuffer(end, text.mid(from, cr - from));
            from = cr + 1; // the LF goes with the next piece
        }
    end = utf8.appendToBuffer(end, text.mid(from));
    *end++ = '\n';
    writeBytes(bytes.constData(), size_t(end - bytes.constData()));
}

void StreamSink::Shared::writeBytes(const char *data, size_t size)
{
    if (std::fwrite(data, 1, size, stream) != size)
        noteBroken();
}

void StreamSink::Shared::noteBroken()
{
    // The reader has gone (EPIPE; SIGPIPE is ignored by the service): noted once, no more
    // writing. The centre log rows do not depend on this stream.
    broken = true;
    if (errors) {
        std::fputs(QStringLiteral("状态信息的输出已关闭，此后的状态信息不再输出。\n").toUtf8().constData(), errors);
        std::fflush(errors);
    }
}
