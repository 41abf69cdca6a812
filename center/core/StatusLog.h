#pragma once
// The status pane's text and the two log writers, ShowStatus and WriteCenterLog.
// The pane widget (or the service's standard output) listens through StatusSink.
// Threading: user-interface thread only.
#include <QDateTime>
#include <QString>

// Makes a text fit to be shown (a received block with its password masked).
using TextFilter = QString (*)(QString);

class StatusSink
{
public:
    virtual ~StatusSink() = default;
    // `line` is the appended text: CR LF, date and time, two blanks and the message.
    virtual void lineAppended(const QString &line, bool paneCleared) = 0;
    // The same line in its two parts (CR LF, date and time, two blanks; and the message,
    // still to pass `filter` when that is given). A sink that writes them as they come saves
    // joining them, and one that writes on a thread of its own filters there; by default
    // the text is filtered and the parts joined here.
    virtual void partsAppended(const QString &stamp, const QString &text, bool paneCleared, TextFilter filter)
    {
        lineAppended(stamp + (filter ? filter(text) : text), paneCleared);
    }
    virtual void paneCleared() {}
};

class StatusLog
{
public:
    // The pane is emptied before a ShowStatus line once it holds more than this.
    static constexpr int PaneLimit = 5000;

    static StatusLog &instance();

    void setSink(StatusSink *sink) { m_sink = sink; }
    // The pane's text; empty when the text is not kept (see setKeepsText).
    const QString &text() const { return m_text; }
    // A program whose sink writes the lines elsewhere (the service) need not keep the pane's
    // text: only its length counts then, for the emptying rule.
    void setKeepsText(bool keep);
    void clear();

    // Every line's text is shown with its control characters escaped (VisibleText): what a
    // station or a server wrote cannot steer the terminal or forge a line.
    void ShowStatus(const QString &text);
    // The line shows filter(text); a sink that takes the parts applies the filter itself.
    void ShowStatus(const QString &text, TextFilter filter);
    // Appends the line whatever its length or the pane's, and adds a centerlog row tagged
    // with the category and the signed-in user. A failing insert throws DbError.
    void WriteCenterLog(int category, const QString &text);
    // Only the centerlog row of such a line, written at `time` (for lines shown earlier).
    // A failing insert throws DbError.
    static void writeCenterLogRow(const QDateTime &time, int category, const QString &text);

    // The first part of a pane line at the current time: CR LF, date and time, two blanks.
    static const QString &stampNow();

private:
    void append(const QString &stamp, const QString &text, bool cleared, TextFilter filter = nullptr);
    QString m_text;
    qsizetype m_length = 0; // of the pane's text, kept or not
    bool m_keepsText = true;
    StatusSink *m_sink = nullptr;
};

void ShowStatus(const QString &text);
void ShowStatus(const QString &text, TextFilter filter);
void WriteCenterLog(int category, const QString &text);
// WriteCenterLog for callers that go on when the row cannot be written.
void WriteCenterLogQuietly(int category, const QString &text);
