#pragma once
// BuildMainMenu: the keyed menu of the main window for the signed-in user's level, the rights
// that enable its items, and the station tree's pop-up menu. Every item's key is its
// QAction's objectName; triggering an item emits command(key).
// Threading: user-interface thread only.
#include <QHash>
#include <QObject>
#include <QString>

class QAction;
class QActionGroup;
class QMenu;
class QMenuBar;
class QWidget;

class MainMenu : public QObject
{
    Q_OBJECT
public:
    MainMenu(QMenuBar *bar, int userLevel, QObject *parent = nullptr);

    // nullptr when the level does not offer the key.
    QAction *action(const QString &key) const { return m_actions.value(key); }
    QStringList keys() const { return m_actions.keys(); }
    QMenu *menu(int i) const { return m_menus.value(i); }
    QMenu *stationMenu() const { return m_stationMenu; }
    QAction *stationAction(const QString &name) const { return m_stationActions.value(name); }

    // Enables the administrator's commands for level 1 and sets the station pop-up menu.
    void applyRights(int userLevel);
    // Ticks the skin item of this value ("1".."11" or "Custom").
    void checkSkin(const QString &stored);

Q_SIGNALS:
    void command(const QString &key);

private:
    QAction *add(QMenu *menu, const QString &caption, const QString &key, const QString &shortcut = {});
    QAction *addStation(const QString &name, const QString &caption, const QString &key);

    QList<QMenu *> m_menus;
    QHash<QString, QAction *> m_actions;
    QHash<QString, QAction *> m_stationActions;
    QActionGroup *m_skins = nullptr;
    QMenu *m_stationMenu = nullptr;
};
