/*
 * Keeps the status pane's text and reports each change through signals for the window to show.
 */
#include "StatusText.h"

#include "Clock.h"
#include "TimeRange.h"

void StatusText::AppendStatusLine(const QString &text)
{
    if (text.isEmpty())
        return;
    // Checked before appending, so the text can exceed PaneLimit by its last line.
    const bool cleared = m_text.size() > PaneLimit;
    if (cleared)
        m_text.clear();
    const QString line = QStringLiteral("\r\n") + TimeRanges::text(Clock::now()) + QStringLiteral("  ") + text;
    m_text += line;
    Q_EMIT lineAppended(line, cleared);
}

void StatusText::clear()
{
    m_text.clear();
    Q_EMIT textCleared();
}
