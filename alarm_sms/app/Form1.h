#pragma once
// Form1, the window of alarm_sms: the status pane txtServerStatus, six buttons, the tray icon
// with its menu mnuTray, and the question before the end. The close box and "  关闭" only hide
// the window; where the desktop has no tray the window is minimised instead, so it can always
// be reached again (its right button offers mnuTray as well).
// Threading: user-interface thread only.
#include "AlarmNotifier.h"

#include <QWidget>

class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSystemTrayIcon;

class Form1 : public QWidget, private ModemPrompter
{
    Q_OBJECT
public:
    explicit Form1(AlarmNotifier &notifier, QWidget *parent = nullptr);
    ~Form1() override;

    // Start-up after the database is open: tray icon, Timer1, the service when the centre
    // switched the alarms on, then the window centred and hidden.
    void startUp(int scanIntervalMs = AlarmNotifier::ScanIntervalMs);
    // A second start of the program asked for the window.
    void bringToFront();
    // "退出": asks first; true when the program ends.
    bool requestExit();
    // Ends without asking (the centre restarts the program).
    void endProgram();

    QPlainTextEdit *txtServerStatus() const { return m_txtServerStatus; }
    // The button with this caption (as shown, blanks included).
    QPushButton *button(const QString &caption) const;
    QMenu *mnuTray() const { return m_mnuTray; }
    QSystemTrayIcon *tray() const { return m_tray; }

Q_SIGNALS:
    // The window has ended its work; the program ends.
    void exitRequested();

protected:
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    // ModemPrompter
    bool portUnavailable(const QString &port) override;
    bool serviceCentreMissing() override;

    void buildTray();
    void hideWindow();
    void centreOnScreen();
    void editSettings();
    void showLine(const QString &line, bool cleared);

    AlarmNotifier &m_notifier;
    QPlainTextEdit *m_txtServerStatus = nullptr;
    QList<QPushButton *> m_buttons;
    QMenu *m_mnuTray = nullptr;
    QSystemTrayIcon *m_tray = nullptr;
    bool m_ending = false;
};
