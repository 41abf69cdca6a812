/*
 * Runs the service without windows. It parses the options, sends lower-layer messages to standard
 * error, claims the single instance for this configuration, installs signal handling and opens the
 * database. It then runs AlarmNotifier on the event loop until a quit. The notifier is shut down
 * and destroyed before the database is closed.
 */
#include "ServiceMode.h"

#include "AlarmNotifier.h"
#include "DBIO.h"
#include "DbConfig.h"
#include "GammuModem.h"
#include "InstanceChannel.h"
#include "ModemSettings.h"
#include "TerminationSignals.h"
#include "UserMessages.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace
{
// Exit code 1, also returned when signal handling cannot be installed.
constexpr int ExitDatabase = 1;
constexpr int ExitRefused = 2;

// Flushes each line, so output shows at once even when redirected to a file.
void writeLine(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// Messages of the layers below go to standard error; a service asks nothing (and never
// creates the centre's administrator).
class ServiceMessages final : public UserMessages
{
public:
    void information(const QString &text) override { writeLine(stderr, text); }
    QString askNewAdminPassword() override { return QString(); }
};

} // namespace

int runSmsService(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("alarm_sms: over-limit alarms as text messages"));
    const QCommandLineOption serviceOption(QStringLiteral("service"), QStringLiteral("Run without windows."));
    const QCommandLineOption configOption(QStringLiteral("config"), QStringLiteral("The dbconfig.sys to use."),
                                          QStringLiteral("file"));
    const QCommandLineOption intervalOption(QStringLiteral("scan-interval"),
                                            QStringLiteral("Milliseconds between scans (tests only)."),
                                            QStringLiteral("ms"), QString::number(AlarmNotifier::ScanIntervalMs));
    options.addOption(serviceOption);
    options.addOption(configOption);
    options.addOption(intervalOption);
    // A parse failure prints its error; a missing --service prints the help text. Both return 2.
    if (!options.parse(app.arguments()) || !options.isSet(serviceOption)) {
        writeLine(stderr, options.errorText().isEmpty() ? options.helpText() : options.errorText());
        return ExitRefused;
    }
    bool intervalOk = false;
    const int interval = options.value(intervalOption).toInt(&intervalOk);
    // Anything that is not a number, or is below 100 ms, is refused.
    if (!intervalOk || interval < 100) {
        writeLine(stderr, QStringLiteral("无效的扫描间隔：") + options.value(intervalOption));
        return ExitRefused;
    }
    // Must come before the channel name and defaultPath, which both read DbConfig::path().
    if (options.isSet(configOption))
        DbConfig::setPath(options.value(configOption));

    ServiceMessages messages;
    UserMessages::install(&messages);
    // Declared after `messages`, so it is destroyed first and uninstalls the object before that
    // object goes away.
    struct MessagesScope {
        ~MessagesScope() { UserMessages::install(nullptr); }
    } messagesScope;

    // The name depends on the configuration path, so copies with different dbconfig.sys files can
    // run side by side.
    InstanceChannel channel(InstanceChannel::nameFor(QStringLiteral("alarm_sms"), DbConfig::path()));
    if (!channel.claim()) {
        writeLine(stderr, QStringLiteral("短信报警服务器已经在运行（") + DbConfig::path() + QStringLiteral("）。"));
        return ExitRefused;
    }
    if (!TerminationSignals::quitOnTermination()) {
        writeLine(stderr, QStringLiteral("无法安装信号处理。"));
        return ExitDatabase;
    }
    if (!DBIO::OpenDatabase())
        return ExitDatabase;

    {
        // The block ends the notifier's life before CloseDatabase runs.
        AlarmNotifier notifier(std::make_unique<GammuModem>(), ModemSettings::defaultPath());
        QObject::connect(&notifier.status(), &StatusText::lineAppended, &app,
                         [](const QString &line, bool) { writeLine(stdout, line.mid(2)); });
        QObject::connect(&notifier, &AlarmNotifier::problem, &app,
                         [](const QString &text) { writeLine(stderr, text); });
        // A request from a new start of the centre ends the event loop just as a signal does.
        QObject::connect(&channel, &InstanceChannel::quitRequested, &app, &QCoreApplication::quit);

        notifier.startUp(interval);
        app.exec();
        notifier.shutdown();
    }
    DBIO::CloseDatabase();
    return 0;
}
