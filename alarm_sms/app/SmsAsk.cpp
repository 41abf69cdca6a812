/*
 * Routes each question, notice and settings edit either to a handler installed by setHandlers or,
 * when that handler is empty, to a modal Qt box or the frmSmsSettings dialog. All three handlers
 * live in one function-local static.
 */
#include "SmsAsk.h"

#include "frmSmsSettings.h"

#include <QMessageBox>

namespace
{
struct Handlers {
    SmsAsk::QuestionHandler question;
    SmsAsk::InformationHandler information;
    SmsAsk::SettingsHandler settings;
};
Handlers &handlers()
{
    static Handlers h;
    return h;
}
} // namespace

QString SmsAsk::title()
{
    return QStringLiteral("短信报警服务器");
}

void SmsAsk::setHandlers(QuestionHandler question, InformationHandler information, SettingsHandler settings)
{
    // All three are replaced at once; an empty handler restores only its own default.
    handlers() = {std::move(question), std::move(information), std::move(settings)};
}

void SmsAsk::information(QWidget *parent, const QString &text)
{
    if (handlers().information) {
        handlers().information(text);
        return;
    }
    QMessageBox::information(parent, title(), text);
}

bool SmsAsk::question(QWidget *parent, const QString &text)
{
    if (handlers().question)
        return handlers().question(text);
    // No is the default button, so pressing Enter answers No.
    return QMessageBox::question(parent, title(), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

bool SmsAsk::editSettings(QWidget *parent, ModemSettings &settings)
{
    if (handlers().settings)
        return handlers().settings(settings);
    frmSmsSettings dialog(settings, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // `settings` changes only when the dialog is accepted.
    settings = dialog.settings();
    return true;
}
