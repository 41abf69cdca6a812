#pragma once
// txtCenterStatus, the status pane: shows the StatusLog text, toggles between its normal and
// an enlarged size on double-click, and offers "清除信息" on the right button.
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

    // StatusSink
    void lineAppended(const QString &line, bool paneCleared) override;
    void paneCleared() override;

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    QPointer<QWidget> m_placeholder;
    QMenu *m_menu = nullptr;
    bool m_enlarged = false;
};
