// alarm_sms: sends over-limit alarms as text messages. "--service" runs it without windows.
#include "AlarmNotifier.h"
#include "DBIO.h"
#include "DbConfig.h"
#include "Form1.h"
#include "GammuModem.h"
#include "InstanceChannel.h"
#include "ModemSettings.h"
#include "QtTranslations.h"
#include "ServiceMode.h"
#include "SmsAsk.h"
#include "SmsUserMessages.h"
#include "TerminalAnswers.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>

namespace
{
// --help and --version answer on the terminal before any window (and without a display).
bool answeredOnTheTerminal(int argc, char **argv)
{
    return AnswerOnTerminal(
        argc, argv, SmsAsk::title() + QStringLiteral(" (alarm_sms)"),
        SmsAsk::title() +
            QStringLiteral("\n\n用法:\n"
                           "  alarm_sms                      启动短信报警服务器（需要图形桌面）\n"
                           "  alarm_sms --service [--config FILE]\n"
                           "                                 无窗口运行，状态行写到标准输出\n"
                           "  alarm_sms --version            显示版本\n"
                           "  alarm_sms --help               显示本说明\n\n"
                           "数据库配置: 程序目录中的 dbconfig.sys（或环境变量 TARVEL_DBCONFIG 指定的文件）；\n"
                           "短信猫的串口、速率和短信中心号码: 同一目录中的 alarm_sms.ini（窗口中的“短信设置”）。\n"));
}
} // namespace

int main(int argc, char **argv)
{
    if (answeredOnTheTerminal(argc, argv))
        return 0;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--service") == 0)
            return runSmsService(argc, argv);
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(SmsAsk::title());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/alarm_sms.png")));
    // The close box hides the window; the program ends by "退出" only.
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt's standard buttons and dialogs in Chinese, as every other text of the program.
    QtTranslations::installChinese();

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
