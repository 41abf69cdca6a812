#include "StreamSink.h"

#include <QStringView>
#include <QTimer>

#include <string_view>

void StreamSink::lineAppended(const QString &line, bool)
{
    QStringView text(line);
    if (text.startsWith(QLatin1String("\r\n")))
        text = text.mid(2);
    m_bytes.clear();
    // A shown block keeps its line breaks, without the CR.
    const auto nextBreak = [](QStringView v) {
        const size_t at = std::u16string_view(reinterpret_cast<const char16_t *>(v.utf16()), size_t(v.size())).find(u"\r\n");
        return at == std::u16string_view::npos ? qsizetype(-1) : qsizetype(at);
    };
    for (qsizetype crlf = nextBreak(text); crlf >= 0; crlf = nextBreak(text)) {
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
