/*
 * The window of the SMS alarm service. It builds the status pane and a row of buttons, wires each
 * button to a notifier operation or a local dialog, and mirrors the notifier's StatusText into the
 * pane through lineAppended and textCleared. The constructor registers the form as the notifier's
 * prompter, so questions from a failed modem start are answered here; the destructor removes it.
 * startUp must follow construction, and closing is refused until endProgram has set m_ending.
 */
#include "Form1.h"

#include "SmsAsk.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

Form1::Form1(AlarmNotifier &notifier, QWidget *parent) : QWidget(parent), m_notifier(notifier)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("短信报警服务器(B)"));
    resize(600, 400);

    auto *frame = new QGroupBox(this);
    m_txtServerStatus = new QPlainTextEdit(frame);
    m_txtServerStatus->setObjectName(QStringLiteral("txtServerStatus"));
    m_txtServerStatus->setReadOnly(true);
    m_txtServerStatus->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_txtServerStatus->setLineWrapMode(QPlainTextEdit::WidgetWidth);

    auto *buttons = new QHBoxLayout;
    // Each button's connection uses `this` as its context, so it is dropped when the form is
    // destroyed; m_buttons keeps creation order for button().
    const auto addButton = [&](const QString &caption, auto action) {
        auto *b = new QPushButton(caption, frame);
        connect(b, &QPushButton::clicked, this, action);
        buttons->addWidget(b);
        m_buttons << b;
    };
    addButton(QStringLiteral("检测设备"), [this] { m_notifier.CheckDevice(); });
    addButton(QStringLiteral("启动服务"), [this] { m_notifier.StartService(); });
    addButton(QStringLiteral("停止服务"), [this] { m_notifier.StopService(); });
    addButton(QStringLiteral("短信设置"), [this] { editSettings(); });
    // Clearing goes through the notifier's StatusText, not the pane; the textCleared connection
    // then empties the pane.
    addButton(QStringLiteral(" 清空"), [this] { m_notifier.status().clear(); });
    addButton(QStringLiteral("  关闭"), [this] { hideWindow(); });

    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->addWidget(m_txtServerStatus);
    frameLayout->addLayout(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(frame);

    m_mnuTray = new QMenu(QStringLiteral("托盘"), this);
    m_mnuTray->setObjectName(QStringLiteral("mnuTray"));
    QAction *mnuExit = m_mnuTray->addAction(QStringLiteral("退出"));
    mnuExit->setObjectName(QStringLiteral("mnuExit"));
    connect(mnuExit, &QAction::triggered, this, &Form1::requestExit);

    // Text logged before the window existed is shown first, with "\r\n" normalised to "\n" as
    // showLine does for later lines.
    QString text = m_notifier.status().text();
    m_txtServerStatus->setPlainText(text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    connect(&m_notifier.status(), &StatusText::lineAppended, this, &Form1::showLine);
    connect(&m_notifier.status(), &StatusText::textCleared, m_txtServerStatus, &QPlainTextEdit::clear);
    m_notifier.setPrompter(this);
}

Form1::~Form1()
{
    // Without this the notifier, which outlives the form in main's scope, could ask questions of a
    // destroyed window.
    m_notifier.setPrompter(nullptr);
}

QPushButton *Form1::button(const QString &caption) const
{
    // Exact match on the shown caption, first hit wins: button("关闭") returns nullptr because the
    // caption is "  关闭".
    for (QPushButton *b : m_buttons) {
        if (b->text() == caption)
            return b;
    }
    return nullptr;
}

void Form1::startUp(int scanIntervalMs)
{
    // The tray is built before hideWindow runs, because hideWindow hides only when a tray icon is
    // visible and otherwise minimises.
    buildTray();
    m_notifier.startUp(scanIntervalMs);
    centreOnScreen();
    hideWindow();
}

void Form1::buildTray()
{
    // A second call makes no second icon; with no system tray m_tray stays null and the window is
    // minimised instead of hidden.
    if (m_tray || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_tray = new QSystemTrayIcon(windowIcon(), this);
    m_tray->setToolTip(QStringLiteral("短信报警服务器"));
    m_tray->setContextMenu(m_mnuTray);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Context) {
            // The menu opens over a window brought to the front.
            if (isVisible()) {
                raise();
                activateWindow();
            }
            return;
        }
        // Only a plain click toggles the window; other activation reasons are ignored.
        if (reason != QSystemTrayIcon::Trigger)
            return;
        // A visible, unminimised window is hidden; a hidden or minimised one is restored and
        // brought forward.
        if (isVisible() && !isMinimized())
            hide();
        else
            bringToFront();
    });
    m_tray->show();
}

void Form1::hideWindow()
{
    if (m_tray && m_tray->isVisible())
        hide();
    else
        showMinimized();
}

void Form1::centreOnScreen()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // frameGeometry includes the title bar, so the whole frame, not just the client area, is
    // centred on the screen's available area.
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

void Form1::bringToFront()
{
    // showNormal restores from both the hidden and the minimised state before the window is
    // raised.
    showNormal();
    raise();
    activateWindow();
}

bool Form1::requestExit()
{
    if (!SmsAsk::question(this, QStringLiteral("真的退出短信报警服务器程序吗？")))
        return false;
    endProgram();
    return true;
}

void Form1::endProgram()
{
    // The guard stops re-entry: close() below calls closeEvent, and both the exit menu and a quit
    // request from another copy can reach here.
    if (m_ending)
        return;
    m_ending = true;
    if (m_tray)
        m_tray->hide();
    // shutdown blocks until the modem thread has ended, so send results are handled before
    // exitRequested.
    m_notifier.shutdown();
    close();
    // main connects this to quit with a queued connection, so the event loop ends after this call
    // returns.
    Q_EMIT exitRequested();
}

void Form1::closeEvent(QCloseEvent *event)
{
    if (m_ending) {
        event->accept();
        return;
    }
    // The close is refused so the window only hides and can be reopened from the tray.
    event->ignore();
    hideWindow();
}

void Form1::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        // A right click on the form's own area opens the same menu as the tray, so exit stays
        // reachable without a tray.
        m_mnuTray->popup(event->globalPosition().toPoint());
        return;
    }
    QWidget::mousePressEvent(event);
}

void Form1::editSettings()
{
    ModemSettings settings = m_notifier.settings();
    // Settings are written only when the dialog returns OK.
    if (SmsAsk::editSettings(this, settings))
        m_notifier.saveSettings(settings);
}

bool Form1::portUnavailable(const QString &port)
{
    // True only when the user answers Yes, accepts the dialog and the save succeeds; the notifier
    // then retries the start with the new settings.
    if (!SmsAsk::question(this, QStringLiteral("无法打开端口") + port + QStringLiteral("! 现在设置吗?")))
        return false;
    ModemSettings settings = m_notifier.settings();
    return SmsAsk::editSettings(this, settings) && m_notifier.saveSettings(settings);
}

bool Form1::serviceCentreMissing()
{
    // No question is asked first; the dialog opens directly.
    ModemSettings settings = m_notifier.settings();
    return SmsAsk::editSettings(this, settings) && m_notifier.saveSettings(settings);
}

void Form1::showLine(const QString &line, bool cleared)
{
    if (cleared)
        m_txtServerStatus->clear();
    // The text is inserted at the document's end through a separate cursor, and the caret is then
    // moved there too.
    QTextCursor cursor(m_txtServerStatus->document());
    cursor.movePosition(QTextCursor::End);
    QString shown = line;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    cursor.insertText(shown);
    // The caret at the end, so the newest line is in view.
    m_txtServerStatus->moveCursor(QTextCursor::End);
    m_txtServerStatus->ensureCursorVisible();
    // Forcing the scroll bar to its maximum keeps the newest line in view.
    m_txtServerStatus->verticalScrollBar()->setValue(m_txtServerStatus->verticalScrollBar()->maximum());
}
