/*
 * Keeps one StatusLog per process and sends each line to its sink as a per-second stamp plus the
 * text with its control characters escaped, filtered when a filter is given. ShowStatus empties
 * the pane once its length passes PaneLimit. WriteCenterLog never empties it and also writes a
 * centerlog row under the signed-in user. The process's single Session is defined here too.
 */
#include "StatusLog.h"

#include "LogStore.h"

#include "Clock.h"
#include "DBIO.h"
#include "Session.h"
#include "TimeRange.h"
#include "UserMessages.h"
#include "VisibleText.h"

#include <QStringBuilder>

Session &Session::current()
{
    static Session session;
    return session;
}

StatusLog &StatusLog::instance()
{
    // The hook is installed on the first call to instance(), so errors of the shared layers reach
    // the pane only once something has asked for the log.
    static StatusLog log = [] {
        // Errors that the shared layers report (a failed batch) become pane lines.
        StatusHook::install([](const QString &line) { ::ShowStatus(line); });
        return StatusLog();
    }();
    return log;
}

const QString &StatusLog::stampNow()
{
    // The stamp changes once a second; a busy drain writes thousands of lines in one.
    static qint64 second = -1;
    static QString stamp;
    const qint64 now = Clock::msecsSinceEpoch() / 1000;
    if (now != second) {
        second = now;
        // Calls at 1000200 ms and 1000900 ms share second 1000 and get the same stamp string back.
        stamp = QStringLiteral("\r\n") + TimeRanges::text(QDateTime::fromSecsSinceEpoch(now)) + QStringLiteral("  ");
    }
    return stamp;
}

void StatusLog::setKeepsText(bool keep)
{
    m_keepsText = keep;
    if (!keep)
        m_text.clear();
}

void StatusLog::clear()
{
    m_text.clear();
    m_length = 0;
    if (m_sink)
        m_sink->paneCleared();
}

void StatusLog::append(const QString &stamp, const QString &raw, bool cleared, TextFilter filter)
{
    const QString text = VisibleText(raw);
    if (cleared) {
        m_text.clear();
        m_length = 0;
    }
    // The length counts the escaped text before any filter, and it grows even when nothing is
    // kept, so the emptying rule still works for a sink-only program.
    m_length += stamp.size() + text.size();
    if (!m_keepsText && m_sink) {
        // Nothing keeps the whole line here: the sink gets its parts.
        m_sink->partsAppended(stamp, text, cleared, filter);
        return;
    }
    const QString line = stamp % (filter ? filter(text) : text);
    if (m_keepsText)
        m_text += line;
    if (m_sink)
        m_sink->lineAppended(line, cleared);
}

void StatusLog::ShowStatus(const QString &text)
{
    if (text.isEmpty())
        return;
    // Emptying is decided on the length before this line: a pane of 5001 characters is cleared and
    // then holds only this line.
    append(stampNow(), text, m_length > PaneLimit);
}

void StatusLog::ShowStatus(const QString &text, TextFilter filter)
{
    if (text.isEmpty())
        return;
    append(stampNow(), text, m_length > PaneLimit, filter);
}

void StatusLog::WriteCenterLog(int category, const QString &text)
{
    append(stampNow(), text, false);
    writeCenterLogRow(Clock::now(), category, VisibleText(text));
}

void StatusLog::writeCenterLogRow(const QDateTime &time, int category, const QString &text)
{
    LogStore::writeCenterLogRow(time, category, text, Session::current().CurrentUserName);
}

void ShowStatus(const QString &text)
{
    StatusLog::instance().ShowStatus(text);
}

void ShowStatus(const QString &text, TextFilter filter)
{
    StatusLog::instance().ShowStatus(text, filter);
}

void WriteCenterLog(int category, const QString &text)
{
    StatusLog::instance().WriteCenterLog(category, text);
}

void WriteCenterLogQuietly(int category, const QString &text)
{
    try {
        StatusLog::instance().WriteCenterLog(category, text);
    } catch (const DbError &) {
        // The row is lost, the pane line stays.
    }
}
