/*
 * Builds the main window's menu bar and a separate station pop-up menu for one user level, where
 * level 1 is the administrator. Every item, in either menu, emits command with a string key, so
 * one handler serves both. The bar items are kept by key and the pop-up items by object name.
 * Administrator-only bar items are left out for other levels, and applyRights enables or disables
 * items and changes captions.
 */
#include "MainMenu.h"

#include "Skins.h"

#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>

MainMenu::MainMenu(QMenuBar *bar, int userLevel, QObject *parent) : QObject(parent)
{
    const bool admin = userLevel == 1;
    // The bar is emptied first, so building again for a new user does not duplicate the menus.
    bar->clear();

    QMenu *user = bar->addMenu(QStringLiteral("用户(&U)  "));
    if (admin)
        add(user, QStringLiteral("用户管理    "), QStringLiteral("keyManageUser"), QStringLiteral("Ctrl+M"));
    add(user, QStringLiteral("用户切换    "), QStringLiteral("keySwitchUser"), QStringLiteral("Ctrl+S"));
    if (admin) {
        QAction *assign =
            add(user, QStringLiteral("分配站点    "), QStringLiteral("keyUserSite"), QStringLiteral("Ctrl+S"));
        // Both items show Ctrl+S; in the window the key belongs to the first one, the user switch.
        assign->setShortcutContext(Qt::WidgetShortcut);
    }
    user->addSeparator();
    add(user, QStringLiteral("退出  "), QStringLiteral("keyExit"), QStringLiteral("Alt+Q"));

    QMenu *site = bar->addMenu(QStringLiteral("基站(&S)  "));
    if (admin)
        add(site, QStringLiteral("新建  "), QStringLiteral("keyAddSite"), QStringLiteral("Ctrl+N"));
    // Same key for both levels; only the caption tells modify from view.
    add(site, admin ? QStringLiteral("修改  ") : QStringLiteral("查看  "), QStringLiteral("keyModSite"),
        QStringLiteral("Ctrl+Shift+M"));
    add(site, QStringLiteral("监测因子    "), QStringLiteral("keyModSiteVar"), QStringLiteral("Ctrl+Shift+V"));
    if (admin)
        add(site, QStringLiteral("删除  "), QStringLiteral("keyDelSite"), QStringLiteral("Ctrl+D"));

    QMenu *config = bar->addMenu(QStringLiteral("设置(&C)  "));
    add(config, QStringLiteral("中心设置    "), QStringLiteral("keyConfigCenter"), QStringLiteral("Ctrl+Shift+C"));
    add(config, QStringLiteral("监测参数    "), QStringLiteral("keySiteParam"), QStringLiteral("Ctrl+P"));
    config->addSeparator();
    add(config, QStringLiteral("数据备份    "), QStringLiteral("keyBackup"), QStringLiteral("Ctrl+Shift+B"));
    add(config, QStringLiteral("日志管理    "), QStringLiteral("keyLog"), QStringLiteral("Ctrl+Shift+L"));

    QMenu *skin = bar->addMenu(QStringLiteral("界面(&I)  "));
    m_skins = new QActionGroup(this);
    m_skins->setExclusive(true);
    // Skin keys count from 1: the third name gives "keySkin3" with the caption "&" plus that name.
    for (int n = 1; n <= Skins::names().size(); ++n) {
        QAction *a = add(skin, QStringLiteral("&") + Skins::names()[n - 1], QStringLiteral("keySkin%1").arg(n));
        a->setCheckable(true);
        m_skins->addAction(a);
    }
    skin->addSeparator();
    // More joins the same exclusive group, so checking it unchecks every numbered skin.
    QAction *more = add(skin, QStringLiteral("&More"), QStringLiteral("keySkinMore"));
    more->setCheckable(true);
    m_skins->addAction(more);

    QMenu *help = bar->addMenu(QStringLiteral("帮助(&H)  "));
    add(help, QStringLiteral("关于...  "), QStringLiteral("keyAbout"), QStringLiteral("Ctrl+A"));

    m_menus = {user, site, config, skin, help};

    // The pop-up has no parent; the destroyed connection schedules its deletion together with this
    // object.
    m_stationMenu = new QMenu;
    m_stationMenu->setObjectName(QStringLiteral("mnuStation"));
    connect(this, &QObject::destroyed, m_stationMenu, &QObject::deleteLater);
    // Pop-up items reuse the bar's command keys, so "mnuAddSite" emits "keyAddSite" like the bar's
    // 新建 item.
    addStation(QStringLiteral("mnuAddSite"), QStringLiteral("新建站点"), QStringLiteral("keyAddSite"));
    addStation(QStringLiteral("mnuDelSite"), QStringLiteral("删除站点"), QStringLiteral("keyDelSite"));
    addStation(QStringLiteral("mnuModSite"), QStringLiteral("修改站点"), QStringLiteral("keyModSite"));
    addStation(QStringLiteral("mnuSiteVar"), QStringLiteral("监测因子"), QStringLiteral("keyModSiteVar"));

    checkSkin(Skins::stored());
    applyRights(userLevel);
}

QAction *MainMenu::add(QMenu *menu, const QString &caption, const QString &key, const QString &shortcut)
{
    QAction *a = menu->addAction(caption);
    a->setObjectName(key);
    // An empty shortcut leaves the action without a key.
    if (!shortcut.isEmpty())
        a->setShortcut(QKeySequence(shortcut));
    connect(a, &QAction::triggered, this, [this, key] { Q_EMIT command(key); });
    // m_actions is keyed by the command key, so a second add with the same key would replace the
    // first entry.
    m_actions.insert(key, a);
    return a;
}

QAction *MainMenu::addStation(const QString &name, const QString &caption, const QString &key)
{
    QAction *a = m_stationMenu->addAction(caption);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, [this, key] { Q_EMIT command(key); });
    m_stationActions.insert(name, a);
    return a;
}

void MainMenu::applyRights(int userLevel)
{
    const bool admin = userLevel == 1;
    for (const char *key :
         {"keyManageUser", "keyAddSite", "keyDelSite", "keyConfigCenter", "keyBackup", "keyLog", "keySiteParam"}) {
        // The null check skips keys whose bar items were never added for a non-administrator.
        if (QAction *a = action(QString::fromLatin1(key)))
            a->setEnabled(admin);
    }
    if (QAction *mod = action(QStringLiteral("keyModSite")))
        mod->setText(admin ? QStringLiteral("修改  ") : QStringLiteral("查看  "));
    // All four pop-up items are created in the constructor, so these lookups find an action.
    m_stationActions.value(QStringLiteral("mnuAddSite"))->setVisible(admin);
    m_stationActions.value(QStringLiteral("mnuDelSite"))->setVisible(admin);
    m_stationActions.value(QStringLiteral("mnuModSite"))
        ->setText(admin ? QStringLiteral("修改站点") : QStringLiteral("查看站点"));
    m_stationActions.value(QStringLiteral("mnuSiteVar"))->setVisible(true);
}

void MainMenu::checkSkin(const QString &stored)
{
    // "Custom" selects More; any other text is read as a number, so "2" gives "keySkin2", and text
    // that is not a number gives 0, whose key has no action.
    const QString key = stored == QLatin1String("Custom") ? QStringLiteral("keySkinMore")
                                                          : QStringLiteral("keySkin%1").arg(stored.toInt());
    QAction *a = action(key);
    // Without a matching action, the first skin is checked instead.
    if (!a)
        a = action(QStringLiteral("keySkin1"));
    a->setChecked(true);
}
