#pragma once
// txtCenterStatus, the status pane: shows the StatusLog text, toggles between its normal and
// an enlarged size on double-click, and offers "清除信息" on the right button. While the
// person has scrolled away from the end, new lines do not move the view (as in a terminal): a
// note at the bottom counts them, and the pane catches up with the log once the view is back
// at the end. Long packets wrap at their separators (";" ",") rather than inside a token.
// The pane sits over a placeholder that the layout sizes (attachTo); enlarged, it keeps the
// placeholder's bottom and width and reaches up to the top of the parent.
// Threading: user-interface thread only.
#include "StatusLog.h"

#include <QPlainTextEdit>
#include <QPointer>

class QMenu;

class StatusPane : public QPlainTextEdit, public StatusSink
{
    Q_OBJECT
public:
    // Top of the enlarged pane in its parent.
    static constexpr int EnlargedTop = 24;

    explicit StatusPane(QWidget *parent = nullptr);
    ~StatusPane() override;

    // Follows the placeholder's place and size; the pane must share its parent.
    void attachTo(QWidget *placeholder);
    bool isEnlarged() const { return m_enlarged; }
    void toggleSize();
    QMenu *paneMenu() const { return m_menu; }
    // Lines that arrived while the view was away from the end (shown in the note).
    int waitingLines() const { return m_waiting; }
    QString waitingNote() const;
    // The text as shown, with the invisible break marks that steer wrapping.
    static QString shownForm(QString text);
    // The pane's text as written, without those marks.
    QString text() const { return withoutMarks(toPlainText()); }
    static QString withoutMarks(QString text);

    // StatusSink
    void lineAppended(const QString &line, bool paneCleared) override;
    void paneCleared() override;

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    QMimeData *createMimeDataFromSelection() const override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    bool atEnd() const;
    void catchUp();
    void placeNote();
    class QLabel *m_note = nullptr;
    int m_waiting = 0;
    bool m_catchingUp = false;
    QPointer<QWidget> m_placeholder;
    QMenu *m_menu = nullptr;
    bool m_enlarged = false;
};
