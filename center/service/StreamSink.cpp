#include "StreamSink.h"

#include <QStringView>
#include <QTimer>

void StreamSink::lineAppended(const QString &line, bool)
{
    QStringView text(line);
    if (text.startsWith(QLatin1String("\r\n")))
        text = text.mid(2);
    m_bytes.clear();
    // A shown block keeps its line breaks, without the CR.
    for (qsizetype crlf = text.indexOf(QLatin1String("\r\n")); crlf >= 0;
         crlf = text.indexOf(QLatin1String("\r\n"))) {
        m_bytes += text.left(crlf).toUtf8();
        m_bytes += '\n';
        text = text.mid(crlf + 2);
    }
    m_bytes += text.toUtf8();
    m_bytes += '\n';
    std::fwrite(m_bytes.constData(), 1, size_t(m_bytes.size()), m_stream);
    // One flush when the current event is done: a drain writes thousands of lines.
    if (!m_flushPending) {
        m_flushPending = true;
        QTimer::singleShot(0, [this] {
            std::fflush(m_stream);
            m_flushPending = false;
        });
    }
}
