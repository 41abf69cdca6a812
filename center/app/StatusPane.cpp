#include "StatusPane.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTextCursor>

StatusPane::StatusPane(QWidget *parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("txtCenterStatus"));
    setReadOnly(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setToolTip(QStringLiteral("鼠标双击可放大或缩小此窗口！"));
    m_menu = new QMenu(this);
    QAction *clear = m_menu->addAction(QStringLiteral("清除信息"));
    clear->setObjectName(QStringLiteral("mnuClearStatus"));
    connect(clear, &QAction::triggered, this, [] { StatusLog::instance().clear(); });
    // Show what was written before this pane existed (start-up lines, the window before a
    // user switch), one paragraph per line.
    QString earlier = StatusLog::instance().text();
    if (earlier.startsWith(QLatin1String("\r\n")))
        earlier.remove(0, 2);
    setPlainText(earlier.replace(QLatin1String("\r\n"), QLatin1String("\n")));
    moveCursor(QTextCursor::End);
    StatusLog::instance().setSink(this);
}

StatusPane::~StatusPane()
{
    StatusLog::instance().setSink(nullptr);
}

void StatusPane::attachTo(QWidget *placeholder)
{
    m_placeholder = placeholder;
    placeholder->installEventFilter(this);
    place();
}

void StatusPane::place()
{
    if (!m_placeholder)
        return;
    const QRect normal = m_placeholder->geometry();
    if (!m_enlarged) {
        setGeometry(normal);
        return;
    }
    const int top = qMin(EnlargedTop, normal.top());
    setGeometry(QRect(QPoint(normal.left(), top), normal.bottomRight()));
    raise();
}

void StatusPane::toggleSize()
{
    m_enlarged = !m_enlarged;
    place();
}

bool StatusPane::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_placeholder && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        place();
    return QPlainTextEdit::eventFilter(watched, event);
}

void StatusPane::mouseDoubleClickEvent(QMouseEvent *)
{
    toggleSize();
}

void StatusPane::contextMenuEvent(QContextMenuEvent *event)
{
    // The pane's own menu replaces the text box's copy/select menu.
    m_menu->popup(event->globalPos());
}

void StatusPane::lineAppended(const QString &line, bool cleared)
{
    if (cleared)
        clear();
    // The log's lines start with CR LF; the widget keeps one paragraph per line.
    QString text = line;
    if (text.startsWith(QLatin1String("\r\n")))
        text.remove(0, 2);
    if (document()->isEmpty())
        setPlainText(text);
    else
        appendPlainText(text);
    moveCursor(QTextCursor::End);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void StatusPane::paneCleared()
{
    clear();
}
