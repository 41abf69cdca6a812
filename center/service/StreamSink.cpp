#include "StreamSink.h"

#include <QAbstractEventDispatcher>
#include <QStringConverter>

#include <iterator>
#include <QStringView>

StreamSink::StreamSink(std::FILE *stream) : m_stream(stream), m_thread([this] { run(); })
{
    m_staged.reserve(StageAt);
    if (QAbstractEventDispatcher *loop = QAbstractEventDispatcher::instance())
        m_aboutToBlock = QObject::connect(loop, &QAbstractEventDispatcher::aboutToBlock, [this] { handOver(); });
}

StreamSink::~StreamSink()
{
    QObject::disconnect(m_aboutToBlock);
    handOver();
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void StreamSink::lineAppended(const QString &line, bool) { add({QString(), line}); }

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
    std::unique_lock lock(m_mutex);
    m_state.wait(lock, [this] { return m_waiting.size() < MaxWaiting; });
    const size_t before = m_waiting.size();
    if (m_waiting.empty())
        m_waiting.swap(m_staged);
    else
        std::move(m_staged.begin(), m_staged.end(), std::back_inserter(m_waiting));
    m_staged.clear();
    // The writer looks every WriteDelayMs by itself; waking it for each hand-over would cost
    // more than the lines.
    if (before < WakeAt && m_waiting.size() >= WakeAt)
        m_wake.notify_one();
}

void StreamSink::flush()
{
    handOver();
    std::unique_lock lock(m_mutex);
    m_flushWanted = true;
    m_wake.notify_one();
    m_state.wait(lock, [this] { return m_waiting.empty() && !m_writing; });
    m_flushWanted = false;
}

void StreamSink::run()
{
    std::vector<Line> batch;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait_for(lock, std::chrono::milliseconds(WriteDelayMs),
                            [this] { return m_stop || m_flushWanted || m_waiting.size() >= WakeAt; });
            if (m_waiting.empty()) {
                if (m_stop)
                    return; // everything is written
                continue;
            }
            batch.swap(m_waiting);
            m_writing = true;
        }
        m_state.notify_all(); // room again
        for (const Line &line : batch)
            write(line);
        batch.clear();
        std::fflush(m_stream);
        {
            std::lock_guard lock(m_mutex);
            m_writing = false;
        }
        m_state.notify_all();
    }
}

void StreamSink::write(const Line &line)
{
    const QString filtered = line.filter ? line.filter(line.text) : QString();
    QStringView stamp(line.stamp);
    QStringView text(line.filter ? filtered : line.text);
    if (stamp.isEmpty() && text.startsWith(QLatin1String("\r\n")))
        text = text.mid(2);
    if (stamp.startsWith(QLatin1String("\r\n")))
        stamp = stamp.mid(2);
    const qsizetype room = (stamp.size() + text.size()) * 3 + 1;
    if (m_bytes.size() < room)
        m_bytes.resize(room);
    QStringEncoder utf8(QStringEncoder::Utf8);
    char *end = utf8.appendToBuffer(m_bytes.data(), stamp);
    // A shown block keeps its line breaks, without the CR.
    qsizetype from = 0;
    for (qsizetype cr = text.indexOf(u'\r'); cr >= 0; cr = text.indexOf(u'\r', cr + 1))
        if (cr + 1 < text.size() && text[cr + 1] == u'\n') {
            end = utf8.appendToBuffer(end, text.mid(from, cr - from));
            from = cr + 1; // the LF goes with the next piece
        }
    end = utf8.appendToBuffer(end, text.mid(from));
    *end++ = '\n';
    std::fwrite(m_bytes.constData(), 1, size_t(end - m_bytes.constData()), m_stream);
}
