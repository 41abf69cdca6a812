/*
 * Builds the main window's three columns (station tree, view tabs, device and alarm panes) above a
 * status pane and a status bar. load then fills the window for the signed-in user: the menu, the
 * tray, the backup setting, and the CommunicationService, whose site list sits behind the tree. A
 * static registry maps keys to commands. It holds menu keys that have no built-in handling, plus
 * the hooks MainWindowLoaded, SelectStation, RefreshViews and AutoBackupData that other parts
 * register. Selecting a station updates the site list, the tree, the station panel and both panes,
 * and service signals about the selected station redraw the panes. The close box only hides or
 * minimises the window; requestExit and the destructor stop the service, and m_unloading lets
 * closeEvent accept.
 */
#include "frmMain.h"

#include "AppInfo.h"
#include "Ask.h"
#include "Clock.h"
#include "CommandBuilder.h"
#include "CommunicationService.h"
#include "DBIO.h"
#include "DtuService.h"
#include "MainMenu.h"
#include "RunLamp.h"
#include "Session.h"
#include "Skins.h"
#include "SmsLauncher.h"
#include "StationPanes.h"
#include "StationTreeModel.h"
#include "StatusLog.h"
#include "StatusPane.h"

#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

namespace
{
// A function-local static, so the registry exists before any part registers, whatever the order of
// static initialisation; every frmMain shares it.
QHash<QString, frmMain::Command> &commands()
{
    static QHash<QString, frmMain::Command> registry;
    return registry;
}
quint16 g_port = 2000;

// Captions, and also object names, of the view tab pages, in tab order.
const char *const kViewTabs[] = {"实时数据", "历史数据", "报警信息", "数据曲线", "统计报表", "数据比较", "站点比较"};
} // namespace

void frmMain::registerCommand(const QString &key, Command command)
{
    // An empty std::function removes the key, which is how uninstall passes {}. A second command
    // for the same key replaces the first, because QHash::insert overwrites.
    if (command)
        commands().insert(key, std::move(command));
    else
        commands().remove(key);
}

void frmMain::setListenPort(quint16 port)
{
    // Read only when load starts the service, so a change after load does not move the running
    // listener.
    g_port = port;
}

// The service exists from construction, so buildWindow can connect its signals; it starts only in
// load.
frmMain::frmMain(QWidget *parent) : QMainWindow(parent), m_service(std::make_unique<CommunicationService>())
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/app.png")));
    buildWindow();
}

frmMain::~frmMain()
{
    // shutdown has already saved the place and set m_unloading, so the place is saved here only
    // for a window destroyed without shutdown.
    if (!m_unloading)
        saveWindowPlace(); // a user switch unloads the window
    m_unloading = true;
    // Unloading drops every station connection and empties the queues.
    m_service->stop();
    // The tree and its proxy let go of the service's site list first, because the unique_ptr
    // destroys the service after this body, before the child widgets go.
    m_tree->setModel(nullptr);
    if (m_treeModel)
        m_treeModel->setSourceModel(nullptr);
}

void frmMain::buildWindow()
{
    auto *central = new QWidget;
    setCentralWidget(central);
    // In the outer column the splitter takes all spare height, and the status pane slot below
    // keeps a fixed height.
    auto *outer = new QVBoxLayout(central);
    outer->setContentsMargins(4, 4, 4, 4);

    auto *top = new QSplitter(Qt::Horizontal);
    outer->addWidget(top, 1);

    // Left: the station tree.
    auto *left = new QWidget;
    // Wide enough for a station's name and each line of the empty tree's hint.
    left->setMinimumWidth(150);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    m_tree = new QTreeView;
    m_tree->setObjectName(QStringLiteral("tvTreeView"));
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(true);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    // Keeps the selected station drawn in the active highlight colours while focus is in another
    // widget, so the current station stays visible.
    m_tree->setStyleSheet(QStringLiteral(
        "QTreeView::item:selected:!active { background: palette(highlight); color: palette(highlighted-text); }"));
    connect(m_tree, &QTreeView::customContextMenuRequested, this, &frmMain::showStationMenu);
    // The clicked row is used as the site's index in the list; the index's column and parent are
    // ignored.
    connect(m_tree, &QTreeView::clicked, this, [this](const QModelIndex &index) { SelectStation(index.row()); });
    leftLayout->addWidget(m_tree, 1);
    // Shown by updateEmptyTreeHint only while the site list is empty.
    m_emptyHint = new QLabel;
    m_emptyHint->setObjectName(QStringLiteral("lblEmptyTree"));
    m_emptyHint->setWordWrap(true);
    m_emptyHint->hide();
    leftLayout->addWidget(m_emptyHint);
    top->addWidget(left);

    // Middle: the view tabs; the views of other parts replace these pages.
    m_tabs = new QTabWidget;
    m_tabs->setObjectName(QStringLiteral("SSTab1"));
    // Each page's object name is its caption, so findChild can find a page by caption.
    for (const char *caption : kViewTabs) {
        auto *page = new QWidget;
        page->setObjectName(QString::fromUtf8(caption));
        m_tabs->addTab(page, QString::fromUtf8(caption));
    }
    top->addWidget(m_tabs);

    // Right: the station panes.
    auto *right = new QWidget;
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    auto *device = new QGroupBox(QStringLiteral("设备状态"));
    device->setObjectName(QStringLiteral("fraDevice"));
    auto *deviceLayout = new QVBoxLayout(device);
    auto *lampRow = new QHBoxLayout;
    m_lamp = new RunLamp;
    m_lastDataTime = new QLabel;
    m_lastDataTime->setObjectName(QStringLiteral("lblLastDataTime"));
    m_lastDataTime->setWordWrap(true);
    lampRow->addWidget(m_lamp);
    lampRow->addWidget(m_lastDataTime, 1);
    deviceLayout->addLayout(lampRow);
    m_getStatus = new QPushButton(QStringLiteral("获取设备当前状态"));
    m_getStatus->setObjectName(QStringLiteral("cmdGetStatus"));
    connect(m_getStatus, &QPushButton::clicked, this, &frmMain::GetDeviceStatus);
    deviceLayout->addWidget(m_getStatus);
    rightLayout->addWidget(device);
    auto *alarms = new QGroupBox(QStringLiteral("最新超标报警"));
    alarms->setObjectName(QStringLiteral("fraAlarm"));
    auto *alarmLayout = new QVBoxLayout(alarms);
    m_alarm = new QLabel;
    m_alarm->setObjectName(QStringLiteral("lblAlarm"));
    m_alarm->setWordWrap(true);
    m_alarm->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_alarm->setTextInteractionFlags(Qt::TextSelectableByMouse);
    alarmLayout->addWidget(m_alarm, 1);
    rightLayout->addWidget(alarms, 1);
    top->addWidget(right);
    top->setStretchFactor(0, 0);
    top->setStretchFactor(1, 1);
    top->setStretchFactor(2, 0);
    // Starting widths for tree, tabs and panes; only the tabs stretch when the window grows.
    top->setSizes({220, 760, 260});

    // Bottom: the status pane over its placeholder, so it can grow over the panes above.
    auto *paneSlot = new QWidget;
    // The slot reserves 140 pixels in the layout. The pane itself is a child of the central
    // widget, outside the layout, and attachTo ties it to the slot.
    paneSlot->setFixedHeight(140);
    outer->addWidget(paneSlot);
    m_pane = new StatusPane(central);
    m_pane->attachTo(paneSlot);

    // Panel 0 holds the title and role, panel 1 the current station, panel 2 the current user.
    // Only panel 0 has stretch 0; the other two share the remaining width.
    for (int i = 0; i < 3; ++i) {
        m_panels[i] = new QLabel;
        m_panels[i]->setObjectName(QStringLiteral("StatusBar1Panel%1").arg(i + 1));
        statusBar()->addWidget(m_panels[i], i == 0 ? 0 : 1);
    }
    m_panels[0]->setMinimumWidth(400);
    m_panels[0]->setText(AppInfo::title());

    connect(m_service.get(), &CommunicationService::weeklyBackupDue, this, &frmMain::AutoBackupData);
    connect(m_service.get(), &CommunicationService::secondElapsed, this, &frmMain::blinkLamp);
    connect(m_service.get(), &CommunicationService::viewsNeedRefresh, this, &frmMain::refreshViews);
    connect(m_service.get(), &CommunicationService::roleChanged, this,
            [this] { m_panels[0]->setText(AppInfo::title() + QStringLiteral("  ") + m_service->roleHolderText()); });
}

void frmMain::load()
{
    const Session &session = Session::current();
    // This value is passed to start; later code asks the service through isCommunicationInstance
    // instead.
    const bool communication = session.wantsCommunicationRole();

    setWindowTitle(AppInfo::caption());
    placeWindow();
    Skins::applyStored();
    buildTray();

    // The menu is built with the level the session holds at load; User_Login applies the rights
    // again.
    m_menu = new MainMenu(menuBar(), session.CurrentUserLevel, this);
    connect(m_menu, &MainMenu::command, this, &frmMain::runCommand);

    // The backupway property is read as an integer, so a missing or non-numeric value gives 0 and
    // no weekly backup.
    m_service->setBackupway(DBIO::GetCenterProperty(QStringLiteral("backupway")).toInt());
    WriteCenterLogQuietly(2, QStringLiteral("程序启动！"));

    // Loads the site list and, in the communication instance, listens for the stations.
    m_service->start(communication, g_port);
    // The proxy is made after start, so it wraps the site list that start loaded.
    m_treeModel = new StationTreeModel(this);
    m_treeModel->setSourceModel(&m_service->sites());
    m_tree->setModel(m_treeModel);
    // Data stored for other stations is ignored; only the selected station's panes are redrawn.
    connect(m_service.get(), &CommunicationService::runStatusStored, this, [this](const QString &sid) {
        if (sid == m_service->sites().selected().sid)
            ShowRunStatus();
    });
    connect(m_service.get(), &CommunicationService::alarmsStored, this, [this](const QString &sid) {
        if (sid == m_service->sites().selected().sid)
            ShowLatestAlarms();
    });
    connect(m_service.get(), &CommunicationService::sitesReloaded, this,
            [this](bool selectionMoved) { SitesChanged(selectionMoved); });
    // Reselects the row whose name matches the list's selected name, otherwise row 0; with
    // duplicate names the last match wins. Example: three sites with the second one's name
    // selected gives row 1.
    SiteList &sites = m_service->sites();
    if (sites.size() > 0) {
        int row = 0;
        for (int i = 0; i < sites.size(); ++i)
            if (sites.hasSelection() && sites.record(i).siteName == sites.selectedName())
                row = i;
        SelectStation(row);
    }
    // Runs even with no sites, so the hint and its status message appear.
    updateEmptyTreeHint();

    SmsLauncher::StartSMSServer(m_service->isCommunicationInstance(), QCoreApplication::applicationDirPath());

    // The views and windows of other parts add their pages and connections here.
    if (commands().contains(QStringLiteral("MainWindowLoaded")))
        commands().value(QStringLiteral("MainWindowLoaded"))(*this);
}

void frmMain::User_Login()
{
    const Session &session = Session::current();
    // Level 1 counts as administrator here: only that level may request device status.
    const bool admin = session.CurrentUserLevel == 1;
    WriteCenterLogQuietly(2, session.CurrentUserName + QStringLiteral("登陆系统！"));
    // m_menu exists only after load, so a call before load skips the menu rights.
    if (m_menu)
        m_menu->applyRights(session.CurrentUserLevel);
    m_getStatus->setEnabled(admin);
    m_panels[2]->setText(QStringLiteral("当前用户:") + session.CurrentUserName);
}

void frmMain::updateEmptyTreeHint()
{
    const bool empty = m_service->sites().size() == 0;
    m_emptyHint->setVisible(empty);
    if (!empty)
        return;
    // Broken into short lines by hand: Chinese text wraps after any character, which left a
    // lone "点。" on the last line of the narrow tree.
    const QStringList lines =
        Session::current().CurrentUserLevel == 1
            ? QStringList{QStringLiteral("还没有站点。"), QStringLiteral("添加站点：菜单"),
                          QStringLiteral("“基站”→“新建”，"), QStringLiteral("或在站点树上右击，"),
                          QStringLiteral("选“新建站点”。")}
            : QStringList{QStringLiteral("没有可以查看的站点。"), QStringLiteral("请系统管理员用"),
                          QStringLiteral("“用户”→“分配站点”"), QStringLiteral("为您分配站点。")};
    // The label gets the hand-broken lines; the status pane gets them joined without separators,
    // as one sentence.
    m_emptyHint->setText(lines.join(QLatin1Char('\n')));
    ShowStatus(lines.join(QString()));
}

void frmMain::SitesChanged(bool selectFirst)
{
    SiteList &sites = m_service->sites();
    // selectFirst picks row 0; when no site remains, it clears the station panel and both panes
    // instead.
    if (selectFirst) {
        if (sites.size() > 0) {
            SelectStation(0);
        } else {
            m_panels[1]->setText(QString());
            m_lastDataTime->clear();
            m_alarm->clear();
        }
    } else if (!sites.hasSelection() && sites.size() > 0) {
        // A list that lost its selection but still has sites falls back to the first one.
        SelectStation(0);
    } else if (m_treeModel && sites.hasSelection() && sites.selected().index < sites.size()) {
        // Otherwise the selection is kept: the tree is pointed at its current row, without
        // re-reading the panes or running the hook.
        m_tree->setCurrentIndex(m_treeModel->index(sites.selected().index, 0));
        m_panels[1]->setText(QStringLiteral("当前站点:") + sites.selectedName());
    }
    updateEmptyTreeHint();
}

void frmMain::SelectStation(int row)
{
    SiteList &sites = m_service->sites();
    // Out-of-range rows, including every row of an empty list, are ignored.
    if (row < 0 || row >= sites.size())
        return;
    sites.select(row);
    if (m_treeModel)
        m_tree->setCurrentIndex(m_treeModel->index(row, 0));
    m_panels[1]->setText(QStringLiteral("当前站点:") + sites.selectedName());
    // The hook runs after the list's selection is set, so the views read the new station; the
    // panes are redrawn after it.
    if (commands().contains(QStringLiteral("SelectStation")))
        commands().value(QStringLiteral("SelectStation"))(*this);
    ShowRunStatus();
    ShowLatestAlarms();
}

void frmMain::ShowRunStatus()
{
    const SiteRecord &station = m_service->sites().selected();
    const StationPanes::RunStatus r = StationPanes::ReadRunStatus(station.sid, station.siteName);
    m_lastDataTime->setText(r.label);
    // When ReadRunStatus gives no colour, the lamp keeps the one it has.
    if (r.lamp)
        m_lamp->setColor(*r.lamp);
    ShowStatus(r.statusLine);
}

void frmMain::ShowLatestAlarms()
{
    m_alarm->setText(StationPanes::ReadLatestAlarms(m_service->sites().selected().sid));
}

void frmMain::GetDeviceStatus()
{
    // Every press gets an answer in the status pane: queued, or why not.
    const SiteRecord &station = m_service->sites().selected();
    if (!m_service->sites().hasSelection()) {
        ShowStatus(QStringLiteral("请先在站点树中选择站点。"));
        return;
    }
    // The checks run in this order, so the status pane names the first reason that applies: no
    // selection, no link, not the communication instance, or an unsupported connection method.
    if (!CheckStationLink(station)) {
        ShowStatus(station.siteName + QStringLiteral("没有连接，无法获取设备当前状态。"));
        return;
    }
    if (!m_service->isCommunicationInstance()) {
        // The binary frame travels only from the copy that holds the station's connection.
        ShowStatus(QStringLiteral("本程序不是通信实例，无法向") + station.siteName +
                   QStringLiteral("发送获取设备当前状态的命令。"));
        return;
    }
    // Connection methods above 4 get no frame.
    if (station.connectMethod > 4) {
        ShowStatus(station.siteName + QStringLiteral("的连接方式不支持获取设备当前状态。"));
        return;
    }
    // The frame is only queued; sending it is left to the service.
    BuildBinaryCommand(station, 'C', 36, m_service->sendQueue());
    ShowStatus(station.siteName + QStringLiteral("获取设备当前状态的命令已加入发送队列。"));
}

void frmMain::showStationMenu(const QPoint &pos)
{
    // A right click on a station selects it before the menu opens, so the menu acts on that
    // station; a click on empty space keeps the current station.
    const QModelIndex index = m_tree->indexAt(pos);
    if (index.isValid())
        SelectStation(index.row());
    if (m_menu)
        m_menu->stationMenu()->popup(m_tree->viewport()->mapToGlobal(pos));
}

void frmMain::runCommand(const QString &key)
{
    // Built-in keys are checked first, so a registered command under the same key is never
    // reached. Other keys go to the registry, and unknown keys only produce a status message.
    if (key == QLatin1String("keySwitchUser")) {
        Q_EMIT switchUserRequested();
    } else if (key == QLatin1String("keyExit")) {
        requestExit();
    } else if (key == QLatin1String("keyAbout")) {
        showAbout();
    } else if (key.startsWith(QLatin1String("keySkin"))) {
        applySkin(key);
    } else if (commands().contains(key)) {
        commands().value(key)(*this);
    } else {
        // The window of this command belongs to a later part of the program.
        const QAction *a = m_menu ? m_menu->action(key) : nullptr;
        // The menu caption without its accelerator ampersand, or the key itself when no action has
        // that key.
        const QString caption = a ? a->text().remove(QLatin1Char('&')).trimmed() : key;
        ShowStatus(QStringLiteral("“") + caption + QStringLiteral("”的窗口还没有安装到本程序中。"));
    }
}

QRect frmMain::firstGeometry(const QRect &available, const QSize &frame)
{
    // The designed size where the screen allows it; on a small screen the whole window (its
    // frame included) fits the space the desktop leaves, so menus and status bar can be seen.
    const QSize wanted(1240, 760);
    // Example: an available area of 1366×728 with frame 8×38 gives a size of 1240×690, placed at
    // left+59, top+0.
    const QSize size(std::min(wanted.width(), available.width() - frame.width()),
                     std::min(wanted.height(), available.height() - frame.height()));
    const QPoint at(available.left() + (available.width() - size.width() - frame.width()) / 2,
                    available.top() + (available.height() - size.height() - frame.height()) / 2);
    return QRect(at, size);
}

// Intersecting is enough for the place, so a window partly off the screen still passes when its
// size fits.
bool frmMain::fits(const QRect &geometry, const QRect &available, const QSize &frame)
{
    // The size with its frame, and a place on this screen (Qt moves a window that is off it).
    return geometry.width() + frame.width() <= available.width() &&
           geometry.height() + frame.height() <= available.height() && available.intersects(geometry);
}

void frmMain::placeWindow()
{
    // The size and place the signed-in user left it in, when they still fit a screen.
    // The frame is not known before the window is shown: a typical title bar and border.
    const QSize frame(8, 38);
    // Stored under Window/ plus the user name, so each user gets back their own window place.
    const QByteArray saved =
        Skins::settings()->value(QStringLiteral("Window/") + Session::current().CurrentUserName).toByteArray();
    // Qt restores a saved size whatever the screen is now (a laptop after a large desktop):
    // a window that no longer fits gets the first window's place instead.
    if (!saved.isEmpty() && restoreGeometry(saved) &&
        (isMaximized() || !screen() || fits(geometry(), screen()->availableGeometry(), frame)))
        return;
    // Reached when nothing was saved, the restore failed or the saved place no longer fits; with
    // no screen the window keeps its current size.
    QScreen *screen = this->screen();
    if (!screen)
        return;
    const QRect g = firstGeometry(screen->availableGeometry(), frame);
    resize(g.size());
    move(g.topLeft());
}

void frmMain::saveWindowPlace()
{
    if (!Session::current().CurrentUserName.isEmpty())
        Skins::settings()->setValue(QStringLiteral("Window/") + Session::current().CurrentUserName, saveGeometry());
}

void frmMain::applySkin(const QString &key)
{
    if (key == QLatin1String("keySkinMore")) {
        // The dialog opens on the stored custom colour. Cancelling returns an invalid colour and
        // leaves the skin unchanged, but the menu check is still set back to the stored skin.
        const QColor color = QColorDialog::getColor(Skins::storedCustomColor(), this, AppInfo::title());
        if (color.isValid()) {
            Skins::storeCustomColor(color);
            Skins::store(QStringLiteral("Custom"));
            Skins::apply(Skins::customPalette(color));
            repolish();
        }
        m_menu->checkSkin(Skins::stored());
        return;
    }
    // The number follows the prefix, so keySkin3 gives 3; a suffix that is not a number gives 0.
    const int n = key.mid(int(qstrlen("keySkin"))).toInt();
    Skins::store(QString::number(n));
    Skins::applyNumber(n);
    repolish();
}

void frmMain::repolish()
{
    // Widgets with a style sheet of their own (the station tree) keep the colours they were
    // polished with until they are polished again.
    for (QWidget *w : findChildren<QWidget *>()) {
        if (w->styleSheet().isEmpty())
            continue;
        // Setting the same sheet again makes Qt polish the widget with the new palette.
        w->setStyleSheet(w->styleSheet());
    }
}

void frmMain::showAbout()
{
    Ask::information(this,
                     AppInfo::caption() + QStringLiteral("\n\n水质自动监测站数据采集与管理的中心站程序。\n"
                                                         "按 HJ 212 协议接收子站数据，提供数据浏览、统计报表与报警。"),
                     QStringLiteral("关于") + AppInfo::title());
}

void frmMain::buildTray()
{
    // Built only once; without a system tray there is no icon, and the close box minimises
    // instead.
    if (m_tray || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_tray = new QSystemTrayIcon(windowIcon(), this);
    m_tray->setToolTip(AppInfo::title());
    auto *menu = new QMenu(this);
    connect(menu->addAction(QStringLiteral("显示主界面")), &QAction::triggered, this, [this] {
        showNormal();
        raise();
        activateWindow();
    });
    connect(menu->addAction(QStringLiteral("关于")), &QAction::triggered, this, &frmMain::showAbout);
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("退出系统")), &QAction::triggered, this, &frmMain::requestExit);
    m_tray->setContextMenu(menu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A right click only raises a visible window, and a plain click toggles between hidden and
        // shown. Other activations, such as a double click, do nothing.
        if (reason == QSystemTrayIcon::Context) {
            // The tray menu opens over a window brought to the front.
            if (isVisible())
                raise();
            return;
        }
        if (reason != QSystemTrayIcon::Trigger)
            return;
        if (isVisible() && !isMinimized()) {
            hide();
        } else {
            showNormal();
            raise();
            activateWindow();
        }
    });
    m_tray->show();
}

void frmMain::closeEvent(QCloseEvent *event)
{
    // Set by shutdown or the destructor, so an exit really closes the window.
    if (m_unloading) {
        event->accept();
        return;
    }
    // The close box keeps the program and its connections; the tray brings the window back.
    event->ignore();
    // With a visible tray icon the window hides; without one it only minimises, so it stays
    // reachable from the task bar.
    if (m_tray && m_tray->isVisible())
        hide();
    else
        showMinimized();
}

bool frmMain::requestExit()
{
    if (!Ask::question(this, QStringLiteral("真的退出程序吗？")))
        return false;
    // Shutdown runs before the signal, so whoever handles exitRequested finds the service stopped
    // and the other windows closed.
    shutdown();
    Q_EMIT exitRequested();
    return true;
}

void frmMain::shutdown()
{
    saveWindowPlace();
    // Closes each other visible top-level window, skipping menus, which are top-level too while
    // shown.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w != this && w->isWindow() && w->isVisible() && !qobject_cast<QMenu *>(w))
            w->close();
    }
    m_service->stop(); // its timers with it
    ShowStatus(DtuService::stop(QCoreApplication::applicationDirPath()));
    // Set after the service stops, so the destructor does not save the place again and closeEvent
    // accepts.
    m_unloading = true;
    if (m_tray)
        m_tray->hide();
}

void frmMain::AutoBackupData()
{
    // Nothing happens when no part has registered the AutoBackupData hook.
    if (commands().contains(QStringLiteral("AutoBackupData")))
        commands().value(QStringLiteral("AutoBackupData"))(*this);
}

void frmMain::blinkLamp()
{
    // Each call moves the lamp to the colour Blink gives for its current one.
    m_lamp->setColor(StationPanes::Blink(m_lamp->color()));
}

const QTimer &frmMain::timer1() const
{
    return m_service->timer1();
}

void frmMain::refreshViews()
{
    // With no selected station, neither the hook nor the panes run.
    if (!m_service->sites().hasSelection())
        return;
    if (commands().contains(QStringLiteral("RefreshViews")))
        commands().value(QStringLiteral("RefreshViews"))(*this);
    ShowRunStatus();
    ShowLatestAlarms();
}
