// alarm_sms: sends over-limit alarms as text messages. "--service" runs it without windows.
#include "AlarmNotifier.h"
#include "DBIO.h"
#include "DbConfig.h"
#include "Form1.h"
#include "GammuModem.h"
#include "InstanceChannel.h"
#include "ModemSettings.h"
#include "ServiceMode.h"
#include "SmsAsk.h"
#include "SmsUserMessages.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--service") == 0)
            return runSmsService(argc, argv);
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(SmsAsk::title());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/alarm_sms.png")));
    // The close box hides the window; the program ends by "退出" only.
    QApplication::setQuitOnLastWindowClosed(false);

    // One copy per configuration: a second start shows the first copy's window and ends.
    InstanceChannel channel(InstanceChannel::nameFor(QStringLiteral("alarm_sms"), DbConfig::path()));
    if (!channel.claim()) {
        InstanceChannel::request(channel.name(), "show");
        return 0;
    }

    SmsUserMessages messages;
    UserMessages::install(&messages);
    if (!DBIO::OpenDatabase()) {
        UserMessages::install(nullptr);
        return 1;
    }
    int rc = 0;
    {
        AlarmNotifier notifier(std::make_unique<GammuModem>(), ModemSettings::defaultPath());
        QObject::connect(&notifier, &AlarmNotifier::problem, &app,
                         [](const QString &text) { std::fprintf(stderr, "%s\n", text.toUtf8().constData()); });
        Form1 form(notifier);
        QObject::connect(&channel, &InstanceChannel::showRequested, &form, &Form1::bringToFront);
        QObject::connect(&channel, &InstanceChannel::quitRequested, &form, &Form1::endProgram);
        QObject::connect(&form, &Form1::exitRequested, &app, &QCoreApplication::quit, Qt::QueuedConnection);
        form.startUp();
        rc = QApplication::exec();
        notifier.shutdown();
    }
    DBIO::CloseDatabase();
    UserMessages::install(nullptr);
    return rc;
}
