/*
 * Builds program-wide palettes from eleven fixed four-colour sets or from one chosen window
 * colour, and keeps the choice in settings. build() derives every text colour from the lightness
 * of its background, so each skin needs only window, base, button and highlight. applyStored()
 * reads the stored value back and either rebuilds the custom palette or passes the number through
 * palette(). settings() opens a new QSettings on each call, either the test file or the per-user
 * native store.
 */
#include "Skins.h"

#include "AppInfo.h"

#include <QApplication>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>

namespace
{
// Empty selects the native per-user settings; only setSettingsFile changes it.
QString g_settingsFile;

struct SkinColors {
    QColor window, base, button, highlight;
};

// Window, text box, button and selection colours of each skin, in menu order.
const SkinColors kSkins[] = {
    {QColor(0xD6, 0xE4, 0xF5), QColor(0xFF, 0xFF, 0xFF), QColor(0xC3, 0xD7, 0xF0), QColor(0x2B, 0x5C, 0xAA)}, // Blue
    {QColor(0xEC, 0xEC, 0xEC), QColor(0xFF, 0xFF, 0xFF), QColor(0xF5, 0xF5, 0xF5), QColor(0x3B, 0x82, 0xF6)}, // MacOS
    {QColor(0xE6, 0xDA, 0xF0), QColor(0xFB, 0xF8, 0xFF), QColor(0xD5, 0xC2, 0xE6), QColor(0x6A, 0x3D, 0x9A)}, // purple
    {QColor(0xC8, 0xA8, 0x7E), QColor(0xF5, 0xEB, 0xDC), QColor(0xB8, 0x93, 0x63), QColor(0x6B, 0x42, 0x1E)}, // wood
    {QColor(0xD9, 0xDE, 0xE4), QColor(0xFF, 0xFF, 0xFF), QColor(0xC5, 0xCC, 0xD6), QColor(0x44, 0x5E, 0x80)}, // Gemini
    {QColor(0xF4, 0xF4, 0xF6), QColor(0xFF, 0xFF, 0xFF), QColor(0xE8, 0xE8, 0xEC), QColor(0x9A, 0x9A, 0xA8)}, // Ghost
    {QColor(0x2A, 0x2A, 0x2E), QColor(0x1C, 0x1C, 0x1F), QColor(0x3A, 0x3A, 0x40), QColor(0x80, 0x80, 0x90)}, // Noir
    {QColor(0xEC, 0xE9, 0xD8), QColor(0xFF, 0xFF, 0xFF), QColor(0xE3, 0xE0, 0xCC), QColor(0x31, 0x6A, 0xC5)}, // XP Blue
    {QColor(0x10, 0x2A, 0x30), QColor(0x08, 0x1A, 0x1E), QColor(0x18, 0x3C, 0x44),
     QColor(0x00, 0xC8, 0xD8)}, // Cyan Neon
    {QColor(0x20, 0x24, 0x20), QColor(0x10, 0x14, 0x10), QColor(0x30, 0x38, 0x30), QColor(0x40, 0xC0, 0x40)}, // Digital
    {QColor(0xB8, 0xC4, 0xD0), QColor(0xF0, 0xF4, 0xF8), QColor(0xA4, 0xB2, 0xC2),
     QColor(0x3C, 0x55, 0x70)}, // BlueSteel
};

bool isDark(const QColor &c)
{
    // Half of the 0 to 255 lightness range.
    return c.lightness() < 128;
}

QPalette build(const SkinColors &c)
{
    QPalette p;
    // Light text on dark backgrounds and dark text on light ones, chosen separately for window,
    // base and button, because one skin may mix dark and light backgrounds.
    const QColor text = isDark(c.window) ? QColor(0xE8, 0xE8, 0xE8) : QColor(0x10, 0x10, 0x10);
    const QColor baseText = isDark(c.base) ? QColor(0xE8, 0xE8, 0xE8) : QColor(0x10, 0x10, 0x10);
    const QColor buttonText = isDark(c.button) ? QColor(0xE8, 0xE8, 0xE8) : QColor(0x10, 0x10, 0x10);
    p.setColor(QPalette::Window, c.window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, c.base);
    p.setColor(QPalette::AlternateBase, c.window);
    p.setColor(QPalette::Text, baseText);
    p.setColor(QPalette::Button, c.button);
    p.setColor(QPalette::ButtonText, buttonText);
    p.setColor(QPalette::Highlight, c.highlight);
    p.setColor(QPalette::HighlightedText, isDark(c.highlight) ? Qt::white : Qt::black);
    p.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xE1));
    p.setColor(QPalette::ToolTipText, Qt::black);
    // A factor below 100 makes darker() lighten, so the placeholder is the text colour lightened,
    // much more on light windows (40) than on dark ones (60).
    p.setColor(QPalette::PlaceholderText, text.darker(isDark(c.window) ? 60 : 40));
    // Greyed text, again picked against each background.
    p.setColor(QPalette::Disabled, QPalette::Text,
               isDark(c.base) ? QColor(0x70, 0x70, 0x70) : QColor(0x90, 0x90, 0x90));
    p.setColor(QPalette::Disabled, QPalette::WindowText,
               isDark(c.window) ? QColor(0x70, 0x70, 0x70) : QColor(0x90, 0x90, 0x90));
    p.setColor(QPalette::Disabled, QPalette::ButtonText,
               isDark(c.button) ? QColor(0x70, 0x70, 0x70) : QColor(0x90, 0x90, 0x90));
    return p;
}
} // namespace

namespace Skins
{

const QStringList &names()
{
    static const QStringList list{
        QStringLiteral("Blue (default)"), QStringLiteral("MacOS"),          QStringLiteral("紫色  "),
        QStringLiteral("wood"),           QStringLiteral("Gemini"),         QStringLiteral("Ghost"),
        QStringLiteral("Noir"),           QStringLiteral("Simile XP Blue"), QStringLiteral("Cyan Neon"),
        QStringLiteral("Digital"),        QStringLiteral("BlueSteel")};
    return list;
}

QPalette palette(int n)
{
    // Numbers outside the table fall back to skin 1, e.g. 0 from an unparsable stored value, or
    // 12.
    if (n < 1 || n > int(std::size(kSkins)))
        n = 1;
    // The table is in menu order, matching names(), so skin n is entry n - 1.
    return build(kSkins[n - 1]);
}

QPalette customPalette(const QColor &window)
{
    const bool dark = isDark(window);
    // A dark window gets a darker base, a lighter button and a much lighter highlight; a light
    // window gets a white base, a slightly darker button and a much darker highlight.
    return build({window, dark ? window.darker(150) : QColor(Qt::white),
                  dark ? window.lighter(130) : window.darker(110), dark ? window.lighter(200) : window.darker(250)});
}

void apply(const QPalette &p)
{
    // When Fusion cannot be created, the current style stays and only the palette changes.
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QApplication::setPalette(p);
    // Menus take their text from the window colour: dark skins get light menu text.
    QApplication::setPalette(p, "QMenu");
    QApplication::setPalette(p, "QMenuBar");
}

void applyNumber(int n)
{
    apply(palette(n));
}

std::unique_ptr<QSettings> settings()
{
    // QSettings writes its changes when it is destroyed, so store() persists as soon as its
    // temporary object goes away.
    if (!g_settingsFile.isEmpty())
        return std::make_unique<QSettings>(g_settingsFile, QSettings::IniFormat);
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, AppInfo::title());
}

void setSettingsFile(const QString &path)
{
    g_settingsFile = path;
}

QString stored()
{
    // A missing key reads as "1", the first skin.
    return settings()->value(QStringLiteral("Start/CurrentSkin"), QStringLiteral("1")).toString();
}

void store(const QString &value)
{
    settings()->setValue(QStringLiteral("Start/CurrentSkin"), value);
}

QColor storedCustomColor()
{
    // storeCustomColor keeps QColor::name(); an empty or unreadable string falls back to the first
    // skin's window colour.
    const QColor c(settings()->value(QStringLiteral("Start/CustomColor")).toString());
    return c.isValid() ? c : QColor(0xD6, 0xE4, 0xF5);
}

void storeCustomColor(const QColor &color)
{
    settings()->setValue(QStringLiteral("Start/CustomColor"), color.name());
}

void applyStored()
{
    const QString value = stored();
    // Tested before toInt, which would turn "Custom" into 0 and so into skin 1.
    if (value == QLatin1String("Custom")) {
        apply(customPalette(storedCustomColor()));
        return;
    }
    applyNumber(value.toInt());
}

} // namespace Skins
