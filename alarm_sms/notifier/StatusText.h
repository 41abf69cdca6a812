#pragma once
// The text of the status pane (txtServerStatus) and AppendStatusLine: each line is a line
// break, the date and time, two blanks and the text; a pane that already holds more than
// PaneLimit characters is emptied before the next line.
// Threading: user-interface thread only.
#include <QObject>
#include <QString>

class StatusText : public QObject
{
    Q_OBJECT
public:
    static constexpr int PaneLimit = 5000;

    using QObject::QObject;
    // Ignores an empty text.
    void AppendStatusLine(const QString &text);
    void clear();
    const QString &text() const { return m_text; }

Q_SIGNALS:
    // `line` is what was appended: CR LF, date and time, two blanks and the text; `cleared`
    // when the pane was emptied first.
    void lineAppended(const QString &line, bool cleared);
    void textCleared();

private:
    QString m_text;
};
