#pragma once
// The eleven window skins as Qt palettes of our own, and the remembered choice
// (user settings of the application title, section "Start", key "CurrentSkin", default "1";
// "Custom" after the free colour chooser).
// Threading: user-interface thread only.
#include <QColor>
#include <QPalette>
#include <QString>
#include <QStringList>

#include <memory>

class QSettings;

namespace Skins
{
const QStringList &names();
// Palette of skin n (from 1); other numbers give skin 1.
QPalette palette(int n);
// Palette built around one window colour (the "&More" chooser).
QPalette customPalette(const QColor &window);
// Applies the palette to the whole program, and to the menus text that reads on it.
void apply(const QPalette &palette);
void applyNumber(int n);

// "1".."11" or "Custom".
QString stored();
void store(const QString &value);
QColor storedCustomColor();
void storeCustomColor(const QColor &color);
// Applies what is stored (the custom colour for "Custom", skin 1 when unreadable).
void applyStored();

// Tests point the settings at a file of their own; empty restores the user settings.
void setSettingsFile(const QString &path);
std::unique_ptr<QSettings> settings();
} // namespace Skins
