#include "StatusPane.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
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
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("lblNewLines"));
    m_note->setStyleSheet(QStringLiteral("QLabel { background: palette(highlight); color: palette(highlighted-text); "
                                         "padding: 2px 6px; border-radius: 3px; }"));
    m_note->hide();
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (m_waiting > 0 && atEnd())
            catchUp();
    });
    catchUp();
    StatusLog::instance().setSink(this);
}

QString StatusPane::shownForm(QString text)
{
    // A zero-width space after the separators offers a break there; a word joiner after "-"
    // keeps "011-Rtd" together.
    text.replace(QLatin1Char(';'), QStringLiteral(";\u200B"));
    text.replace(QLatin1Char(','), QStringLiteral(",\u200B"));
    text.replace(QLatin1Char('-'), QStringLiteral("-\u2060"));
    return text;
}

QMimeData *StatusPane::createMimeDataFromSelection() const
{
    // What is copied is the text as it was written, without the break marks.
    QMimeData *data = QPlainTextEdit::createMimeDataFromSelection();
    data->setText(withoutMarks(data->text()));
    return data;
}

QString StatusPane::withoutMarks(QString text)
{
    return text.remove(QChar(0x200B)).remove(QChar(0x2060));
}

bool StatusPane::atEnd() const
{
    return verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

// The pane shows the log as it stands now (the 5000-character rule may have emptied it
// meanwhile), from its end.
void StatusPane::catchUp()
{
    if (m_catchingUp)
        return; // the scroll bar moves while the text is replaced
    m_catchingUp = true;
    QString text = StatusLog::instance().text();
    if (text.startsWith(QLatin1String("\r\n")))
        text.remove(0, 2);
    setPlainText(shownForm(text.replace(QLatin1String("\r\n"), QLatin1String("\n"))));
    moveCursor(QTextCursor::End);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    m_waiting = 0;
    m_note->hide();
    m_catchingUp = false;
}

QString StatusPane::waitingNote() const
{
    return m_note->isVisible() ? m_note->text() : QString();
}

void StatusPane::placeNote()
{
    m_note->adjustSize();
    const QRect area = viewport()->geometry();
    m_note->move(area.right() - m_note->width() - 6, area.bottom() - m_note->height() - 6);
    m_note->raise();
}

void StatusPane::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    placeNote();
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
    catchUp(); // the newest lines, in either size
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
    if (m_waiting > 0 || (!atEnd() && !document()->isEmpty())) {
        // The person reads further up: the view stays, the note counts.
        ++m_waiting;
        m_note->setText(QStringLiteral("▼ 新信息%1条").arg(m_waiting));
        m_note->show();
        placeNote();
        return;
    }
    if (cleared)
        clear();
    // The log's lines start with CR LF; the widget keeps one paragraph per line.
    QString text = line;
    if (text.startsWith(QLatin1String("\r\n")))
        text.remove(0, 2);
    text = shownForm(text.replace(QLatin1String("\r\n"), QLatin1String("\n")));
    if (document()->isEmpty())
        setPlainText(text);
    else
        appendPlainText(text);
    moveCursor(QTextCursor::End);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void StatusPane::paneCleared()
{
    catchUp();
}
