#pragma once
// Every message box and the settings dialog of alarm_sms go through here, so tests can answer
// them without a modal loop. Titles default to the program's title.
// Threading: user-interface thread only.
#include "ModemSettings.h"

#include <QString>

#include <functional>

class QWidget;

namespace SmsAsk
{
// The program's title: message boxes, the tray's tip.
QString title();

void information(QWidget *parent, const QString &text);
// True for "Yes".
bool question(QWidget *parent, const QString &text);
// The settings dialog ("短信设置") over `settings`; true (and `settings` changed) on OK.
bool editSettings(QWidget *parent, ModemSettings &settings);

// Replace the boxes and the dialog (tests); empty handlers restore them.
using QuestionHandler = std::function<bool(const QString &text)>;
using InformationHandler = std::function<void(const QString &text)>;
using SettingsHandler = std::function<bool(ModemSettings &settings)>;
void setHandlers(QuestionHandler question, InformationHandler information, SettingsHandler settings);
} // namespace SmsAsk
