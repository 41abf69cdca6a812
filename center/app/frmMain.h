#pragma once
// frmMain: the main window. It loads for the signed-in user (menus for the level, the station
// tree, the role of this copy), shows the selected station's panes, runs the three timers and
// the orderly exit. Windows of other parts plug into its menu keys with registerCommand.
// Threading: user-interface thread only.
#include <QMainWindow>
#include <QTimer>

#include <functional>
#include <memory>

class CommunicationService;
class MainMenu;
class QGroupBox;
class QLabel;
class QPushButton;
class QSystemTrayIcon;
class QTabWidget;
class QTreeView;
class RunLamp;
class StationTreeModel;
class StatusPane;

class frmMain : public QMainWindow
{
    Q_OBJECT
public:
    using Command = std::function<void(frmMain &)>;
    // A window of another part for a menu key ("keyManageUser"...), or one of the hooks
    // "MainWindowLoaded", "SelectStation", "RefreshViews" and "AutoBackupData".
    // An empty command removes it.
    static void registerCommand(const QString &key, Command command);
    // The station port; tests use 0 (any free port).
    static void setListenPort(quint16 port);

    explicit frmMain(QWidget *parent = nullptr);
    ~frmMain() override;

    // The loading steps for the signed-in user, then User_Login applies the sign-in.
    void load();
    void User_Login();

    void SelectStation(int row);
    // After stations were added, deleted or reloaded: the tree shows the selected station
    // (selectFirst: the first one, shown as if clicked) and the hint of an empty tree.
    void SitesChanged(bool selectFirst);
    void ShowRunStatus();
    void ShowLatestAlarms();
    void runCommand(const QString &key);
    // "退出": asks, then shuts down and emits exitRequested. Returns false when declined.
    bool requestExit();

    CommunicationService &service() { return *m_service; }
    MainMenu *mainMenu() const { return m_menu; }
    QTreeView *stationTree() const { return m_tree; }
    QTabWidget *viewTabs() const { return m_tabs; }
    QPushButton *cmdGetStatus() const { return m_getStatus; }
    RunLamp *runLamp() const { return m_lamp; }
    QLabel *lblLastDataTime() const { return m_lastDataTime; }
    QLabel *lblAlarm() const { return m_alarm; }
    QLabel *emptyTreeHint() const { return m_emptyHint; }
    StatusPane *txtCenterStatus() const { return m_pane; }
    QLabel *statusPanel(int i) const { return m_panels[i]; }
    const QTimer &timer1() const;

Q_SIGNALS:
    void switchUserRequested();
    void exitRequested();

protected:
    void closeEvent(QCloseEvent *event) override;

public:
    // Where the first window of a user goes on a screen with this available area, given the
    // size of the window frame.
    static QRect firstGeometry(const QRect &available, const QSize &frame);
    // Whether a window of this geometry (without its frame) can be seen whole there.
    static bool fits(const QRect &geometry, const QRect &available, const QSize &frame);

private:
    void buildWindow();
    void placeWindow();
    void saveWindowPlace();
    void repolish();
    void buildTray();
    void showStationMenu(const QPoint &pos);
    void updateEmptyTreeHint();
    void GetDeviceStatus();
    void applySkin(const QString &key);
    void showAbout();
    void shutdown();

    // What the service's timers report.
    void AutoBackupData();
    void blinkLamp();
    void refreshViews();

    std::unique_ptr<CommunicationService> m_service;
    MainMenu *m_menu = nullptr;
    QTreeView *m_tree = nullptr;
    StationTreeModel *m_treeModel = nullptr;
    QLabel *m_emptyHint = nullptr;
    QTabWidget *m_tabs = nullptr;
    QPushButton *m_getStatus = nullptr;
    RunLamp *m_lamp = nullptr;
    QLabel *m_lastDataTime = nullptr;
    QLabel *m_alarm = nullptr;
    StatusPane *m_pane = nullptr;
    QLabel *m_panels[3] = {};
    QSystemTrayIcon *m_tray = nullptr;
    bool m_unloading = false;
};
