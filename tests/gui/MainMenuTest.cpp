/*
 * Checks the main menu built into a menu bar for user levels 1, 0 and 2, where only level 1 counts
 * as administrator. Actions are found by object name through MainMenu::action, which returns null
 * for items the level does not get. The tests compare captions, shortcuts, enabled states, the
 * station pop-up menu and separator positions. The skin tests point Skins at a temporary settings
 * file, so the checked skin is read from and stored in that file only.
 */
#include "MainMenu.h"
#include "Skins.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
// Expected key, caption, shortcut, and whether the item exists only for the administrator; an
// empty caption means the caption is checked separately.
struct Item {
    const char *key;
    QString caption;
    QString shortcut;
    bool adminOnly;
};

// Captions include their trailing blanks and must match exactly; an empty shortcut means the
// action has none.
const Item kItems[] = {
    {"keyManageUser", QStringLiteral("用户管理    "), QStringLiteral("Ctrl+M"), true},
    {"keySwitchUser", QStringLiteral("用户切换    "), QStringLiteral("Ctrl+S"), false},
    {"keyUserSite", QStringLiteral("分配站点    "), QStringLiteral("Ctrl+S"), true},
    {"keyExit", QStringLiteral("退出  "), QStringLiteral("Alt+Q"), false},
    {"keyAddSite", QStringLiteral("新建  "), QStringLiteral("Ctrl+N"), true},
    {"keyModSite", {}, QStringLiteral("Ctrl+Shift+M"), false},
    {"keyModSiteVar", QStringLiteral("监测因子    "), QStringLiteral("Ctrl+Shift+V"), false},
    {"keyDelSite", QStringLiteral("删除  "), QStringLiteral("Ctrl+D"), true},
    {"keyConfigCenter", QStringLiteral("中心设置    "), QStringLiteral("Ctrl+Shift+C"), false},
    {"keySiteParam", QStringLiteral("监测参数    "), QStringLiteral("Ctrl+P"), false},
    {"keyBackup", QStringLiteral("数据备份    "), QStringLiteral("Ctrl+Shift+B"), false},
    {"keyLog", QStringLiteral("日志管理    "), QStringLiteral("Ctrl+Shift+L"), false},
    {"keySkinMore", QStringLiteral("&More"), {}, false},
    {"keyAbout", QStringLiteral("关于...  "), QStringLiteral("Ctrl+A"), false},
};

class MainMenuTest : public ::testing::TestWithParam<int>
{
protected:
    // Each test gets its own skins.ini in a fresh temporary directory; TearDown clears the path
    // again.
    void SetUp() override { Skins::setSettingsFile(dir.filePath(QStringLiteral("skins.ini"))); }
    void TearDown() override { Skins::setSettingsFile({}); }
    QTemporaryDir dir;
};

TEST_P(MainMenuTest, ItemsCaptionsAcceleratorsAndRights)
{
    const int level = GetParam();
    // Only level 1 is administrator; level 2 is treated like level 0 throughout.
    const bool admin = level == 1;
    QMenuBar bar;
    MainMenu menu(&bar, level);

    QStringList titles;
    for (QAction *a : bar.actions())
        titles << a->text();
    EXPECT_EQ(titles,
              (QStringList{QStringLiteral("用户(&U)  "), QStringLiteral("基站(&S)  "), QStringLiteral("设置(&C)  "),
                           QStringLiteral("界面(&I)  "), QStringLiteral("帮助(&H)  ")}));

    for (const Item &item : kItems) {
        QAction *a = menu.action(QString::fromLatin1(item.key));
        // For other levels, administrator-only items are absent rather than disabled.
        if (item.adminOnly && !admin) {
            EXPECT_EQ(a, nullptr) << item.key;
            continue;
        }
        ASSERT_NE(a, nullptr) << item.key;
        EXPECT_EQ(a->objectName(), QString::fromLatin1(item.key));
        if (!item.caption.isEmpty()) {
            EXPECT_EQ(a->text(), item.caption) << item.key;
        }
        EXPECT_EQ(a->shortcut().toString(), item.shortcut) << item.key;
    }
    // keyModSite's caption switches between edit and view wording by level.
    EXPECT_EQ(menu.action(QStringLiteral("keyModSite"))->text(),
              admin ? QStringLiteral("修改  ") : QStringLiteral("查看  "));

    // Enabled for the administrator only; the rest stay enabled for everyone.
    for (const char *key : {"keyConfigCenter", "keyBackup", "keyLog", "keySiteParam"})
        EXPECT_EQ(menu.action(QString::fromLatin1(key))->isEnabled(), admin) << key;
    // These items stay enabled for every level.
    for (const char *key : {"keySwitchUser", "keyExit", "keyModSite", "keyModSiteVar", "keyAbout"})
        EXPECT_TRUE(menu.action(QString::fromLatin1(key))->isEnabled()) << key;
    if (admin) {
        for (const char *key : {"keyManageUser", "keyAddSite", "keyDelSite"})
            EXPECT_TRUE(menu.action(QString::fromLatin1(key))->isEnabled()) << key;
    }

    // The station tree's pop-up menu.
    QStringList visible;
    // Only visible entries count, so non-administrators see just the view and monitoring-factor
    // entries.
    for (QAction *a : menu.stationMenu()->actions())
        if (a->isVisible())
            visible << a->text();
    const QStringList expected = admin ? QStringList{QStringLiteral("新建站点"), QStringLiteral("删除站点"),
                                                     QStringLiteral("修改站点"), QStringLiteral("监测因子")}
                                       : QStringList{QStringLiteral("查看站点"), QStringLiteral("监测因子")};
    EXPECT_EQ(visible, expected);

    // The separators stand before "退出  " and "数据备份    ".
    const QList<QAction *> user = menu.menu(0)->actions();
    // Indexes 0 and 2 follow the bar order checked above; the user menu's separator is second to
    // last, and the settings menu's is the third action.
    EXPECT_TRUE(user[user.size() - 2]->isSeparator());
    const QList<QAction *> config = menu.menu(2)->actions();
    EXPECT_TRUE(config[2]->isSeparator());
}

TEST_P(MainMenuTest, SkinItemsAreExclusiveAndEmitTheirKey)
{
    QMenuBar bar;
    MainMenu menu(&bar, GetParam());
    // Eleven named skins map to keySkin1 to keySkin11, each caption being an ampersand plus the
    // skin name.
    ASSERT_EQ(Skins::names().size(), 11);
    for (int n = 1; n <= 11; ++n) {
        QAction *a = menu.action(QStringLiteral("keySkin%1").arg(n));
        ASSERT_NE(a, nullptr) << n;
        EXPECT_EQ(a->text(), QStringLiteral("&") + Skins::names()[n - 1]);
        EXPECT_TRUE(a->isCheckable());
        EXPECT_EQ(a->isChecked(), n == 1) << "default skin is 1";
    }
    EXPECT_EQ(menu.action(QStringLiteral("keySkin3"))->text(), QStringLiteral("&紫色  "));
    // Triggering a skin emits command with its object name and moves the check mark, so the skin
    // actions behave as one exclusive group.
    QSignalSpy spy(&menu, &MainMenu::command);
    menu.action(QStringLiteral("keySkin7"))->trigger();
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy[0][0].toString(), QStringLiteral("keySkin7"));
    EXPECT_TRUE(menu.action(QStringLiteral("keySkin7"))->isChecked());
    EXPECT_FALSE(menu.action(QStringLiteral("keySkin1"))->isChecked());

    // A stored value that is not one of the numbered skins makes a newly built menu check
    // keySkinMore instead.
    Skins::store(QStringLiteral("Custom"));
    MainMenu again(&bar, GetParam());
    EXPECT_TRUE(again.action(QStringLiteral("keySkinMore"))->isChecked());
}

TEST(Skins, StoredChoiceDefaultsToOneAndDarkSkinsGetLightText)
{
    QTemporaryDir dir;
    Skins::setSettingsFile(dir.filePath(QStringLiteral("skins.ini")));
    // With nothing stored, the settings file yields 1.
    EXPECT_EQ(Skins::stored(), QStringLiteral("1"));
    Skins::store(QStringLiteral("9"));
    EXPECT_EQ(Skins::stored(), QStringLiteral("9"));
    Skins::setSettingsFile({});
    // Dark skins get window text lighter than mid-grey and light skins darker text; index 0 shares
    // skin 1's window colour.
    EXPECT_GT(Skins::palette(7).color(QPalette::WindowText).lightness(), 128); // Noir
    EXPECT_LT(Skins::palette(1).color(QPalette::WindowText).lightness(), 128); // Blue
    EXPECT_EQ(Skins::palette(0).color(QPalette::Window), Skins::palette(1).color(QPalette::Window));
}

// Levels 1, 0 and 2 become the test names Level1, Level0 and Level2.
INSTANTIATE_TEST_SUITE_P(Levels, MainMenuTest, ::testing::Values(1, 0, 2),
                         [](const auto &info) { return "Level" + std::to_string(info.param); });
} // namespace
