#include "StreamSink.h"

#include <QStringConverter>
#include <QStringView>
#include <QTimer>

void StreamSink::lineAppended(const QString &line, bool)
{
    QStringView text(line);
    if (text.startsWith(QLatin1String("\r\n")))
        text = text.mid(2);
    if (m_bytes.size() < text.size() * 3 + 1)
        m_bytes.resize(text.size() * 3 + 1);
    // A shown block keeps its line breaks, without the CR.
    QStringEncoder utf8(QStringEncoder::Utf8);
    char *end = m_bytes.data();
    qsizetype from = 0;
    for (qsizetype cr = text.indexOf(u'\r'); cr >= 0; cr = text.indexOf(u'\r', cr + 1))
        if (cr + 1 < text.size() && text[cr + 1] == u'\n') {
            end = utf8.appendToBuffer(end, text.mid(from, cr - from));
            from = cr + 1; // the LF goes with the next piece
        }
    end = utf8.appendToBuffer(end, text.mid(from));
    *end++ = '\n';
    std::fwrite(m_bytes.constData(), 1, size_t(end - m_bytes.constData()), m_stream);
    // One flush when the current event is done: a drain writes thousands of lines.
    if (!m_flushPending) {
        m_flushPending = true;
        QTimer::singleShot(0, [this] {
            std::fflush(m_stream);
            m_flushPending = false;
        });
    }
}
