#include "ServiceMode.h"

#include "AlarmNotifier.h"
#include "DBIO.h"
#include "DbConfig.h"
#include "GammuModem.h"
#include "InstanceChannel.h"
#include "ModemSettings.h"
#include "UserMessages.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr int ExitDatabase = 1;
constexpr int ExitRefused = 2;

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

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

bool installSignalPipe()
{
    if (::pipe(g_signalPipe) != 0)
        return false;
    for (int fd : g_signalPipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    struct sigaction action {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}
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
    if (!options.parse(app.arguments()) || !options.isSet(serviceOption)) {
        writeLine(stderr, options.errorText().isEmpty() ? options.helpText() : options.errorText());
        return ExitRefused;
    }
    bool intervalOk = false;
    const int interval = options.value(intervalOption).toInt(&intervalOk);
    if (!intervalOk || interval < 100) {
        writeLine(stderr, QStringLiteral("无效的扫描间隔：") + options.value(intervalOption));
        return ExitRefused;
    }
    if (options.isSet(configOption))
        DbConfig::setPath(options.value(configOption));

    ServiceMessages messages;
    UserMessages::install(&messages);
    struct MessagesScope {
        ~MessagesScope() { UserMessages::install(nullptr); }
    } messagesScope;

    InstanceChannel channel(InstanceChannel::nameFor(QStringLiteral("alarm_sms"), DbConfig::path()));
    if (!channel.claim()) {
        writeLine(stderr, QStringLiteral("短信报警服务器已经在运行（") + DbConfig::path() + QStringLiteral("）。"));
        return ExitRefused;
    }
    if (!installSignalPipe()) {
        writeLine(stderr, QStringLiteral("无法安装信号处理。"));
        return ExitDatabase;
    }
    if (!DBIO::OpenDatabase())
        return ExitDatabase;

    {
        AlarmNotifier notifier(std::make_unique<GammuModem>(), ModemSettings::defaultPath());
        QObject::connect(&notifier.status(), &StatusText::lineAppended, &app,
                         [](const QString &line, bool) { writeLine(stdout, line.mid(2)); });
        QObject::connect(&notifier, &AlarmNotifier::problem, &app,
                         [](const QString &text) { writeLine(stderr, text); });
        QObject::connect(&channel, &InstanceChannel::quitRequested, &app, &QCoreApplication::quit);

        QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] {
            char buffer[16];
            while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
            }
            QCoreApplication::quit();
        });

        notifier.startUp(interval);
        app.exec();
        notifier.shutdown();
    }
    DBIO::CloseDatabase();
    return 0;
}
