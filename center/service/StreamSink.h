#pragma once
// Status lines written to a stream (the service's standard output), one per line, as the
// pane shows them: the leading CR LF dropped, a shown block's CR LF turned into LF.
// Threading: user-interface thread (the thread that writes status lines).
#include "StatusLog.h"

#include <QByteArray>

#include <cstdio>

class StreamSink final : public StatusSink
{
public:
    explicit StreamSink(std::FILE *stream) : m_stream(stream) {}
    void lineAppended(const QString &line, bool cleared) override;

private:
    std::FILE *m_stream;
    QByteArray m_bytes; // reused: a drain writes thousands of lines
    bool m_flushPending = false;
};
