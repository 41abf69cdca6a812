/*
 * Runs the communication instance without windows. It parses the options, sends messages and
 * status lines to the standard streams, opens the database and signs in with the configured
 * level-1 account. It then runs a standby CommunicationService in the event loop until termination
 * and returns an exit code for each outcome. Every exit after the database opened also closes it.
 */
#include "ServiceMode.h"

#include "Clock.h"
#include "CommunicationService.h"
#include "DBIO.h"
#include "DbConfig.h"
#include "LoginCheck.h"
#include "Session.h"
#include "StationServer.h"
#include "StatusLog.h"
#include "StreamSink.h"
#include "TerminationSignals.h"
#include "UserMessages.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <sys/stat.h>

namespace
{
// Returned when signal handling, the database or the listening port fails.
constexpr int ExitDatabase = 1;
// Returned for bad options, a missing account or password, a refused sign-in or a level other than
// 1.
constexpr int ExitRefused = 2;

// Messages of the layers below go to standard error; a service never asks anything.
class ServiceMessages final : public UserMessages
{
public:
    void information(const QString &text) override { complain(text); }
    // Read from the environment when a lower layer asks, because a service cannot prompt anyone.
    QString askNewAdminPassword() override { return qEnvironmentVariable("TARVEL_ADMIN_PASSWORD"); }
    static void complain(const QString &text)
    {
        const QByteArray bytes = text.toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
    }
};

// Installed by setWeeklyBackup; while it is empty, the weekly-backup signal does nothing.
std::function<void()> g_weeklyBackup;

// The service account's password: the environment, else the owner-only file of the setting.
bool servicePassword(QString *password, QString *error)
{
    // The environment takes precedence over ServicePasswordFile whenever the variable is set.
    if (qEnvironmentVariableIsSet("TARVEL_SERVICE_PASSWORD")) {
        *password = qEnvironmentVariable("TARVEL_SERVICE_PASSWORD");
        return true;
    }
    const QString file = DbConfig::read(QStringLiteral("ServicePasswordFile")).trimmed();
    if (file.isEmpty()) {
        *error = QStringLiteral("没有服务账户的密码：请设置环境变量 TARVEL_SERVICE_PASSWORD，"
                                "或在 dbconfig.sys 中用 ServicePasswordFile 指定密码文件。");
        return false;
    }
    struct stat info {
    };
    const QByteArray native = QFile::encodeName(file);
    if (::stat(native.constData(), &info) != 0) {
        *error = QStringLiteral("无法读取密码文件 ") + file;
        return false;
    }
    // Any group or other permission bit refuses the file: mode 0640 or 0604 is refused, and 0600
    // or 0400 is accepted.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        *error = QStringLiteral("密码文件 ") + file +
                 QStringLiteral(" 可被其他用户访问，拒绝使用：请只允许其所有者读写（chmod 600）。");
        return false;
    }
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("无法读取密码文件 ") + file;
        return false;
    }
    // Only the first line is used, with trailing CR and LF removed: "secret\r\n" gives "secret".
    QByteArray line = f.readLine();
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    *password = QString::fromUtf8(line);
    return true;
}
} // namespace

void setWeeklyBackup(std::function<void()> backup)
{
    g_weeklyBackup = std::move(backup);
}

int runService(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("monitor_center communication service"));
    const QCommandLineOption serviceOption(QStringLiteral("service"), QStringLiteral("Run without windows."));
    const QCommandLineOption configOption(QStringLiteral("config"), QStringLiteral("The dbconfig.sys to use."),
                                          QStringLiteral("file"));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Listening port (tests only)."),
                                        QStringLiteral("port"), QStringLiteral("2000"));
    options.addOption(serviceOption);
    options.addOption(configOption);
    options.addOption(portOption);
    // Without --service, or on a parse error, the error text is printed (or the help text when
    // there is none) and the call returns 2.
    if (!options.parse(app.arguments()) || !options.isSet(serviceOption)) {
        ServiceMessages::complain(options.errorText().isEmpty() ? options.helpText() : options.errorText());
        return ExitRefused;
    }
    bool portOk = false;
    // "0" is accepted and lets the server pick a port; a value such as 70000 or "abc" is refused
    // with 2.
    const uint port = options.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535) {
        ServiceMessages::complain(QStringLiteral("无效的端口：") + options.value(portOption));
        return ExitRefused;
    }
    // Set before the first read of dbconfig.sys, so every later setting comes from the chosen
    // file.
    if (options.isSet(configOption))
        DbConfig::setPath(options.value(configOption));

    ServiceMessages messages;
    UserMessages::install(&messages);
    // Thousands of lines a second under load: written in large pieces (and flushed whenever
    // no further line waits).
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    StreamSink sink(stdout);
    // The lines go to standard output only, until this function returns, whichever way.
    struct SinkScope {
        // Declared after `sink`, so it is destroyed first and the status log drops the sink before
        // the sink's destructor runs.
        explicit SinkScope(StatusSink *s)
        {
            StatusLog::instance().setSink(s);
            StatusLog::instance().setKeepsText(false);
        }
        // Runs on every return below, including the early failures, so the status log keeps text
        // again afterwards and these messages are uninstalled.
        ~SinkScope()
        {
            StatusLog::instance().setSink(nullptr);
            StatusLog::instance().setKeepsText(true);
            UserMessages::install(nullptr);
        }
        SinkScope(const SinkScope &) = delete;
        SinkScope &operator=(const SinkScope &) = delete;
    } sinkScope(&sink);
    if (!TerminationSignals::quitOnTermination()) {
        ServiceMessages::complain(QStringLiteral("无法安装信号处理。"));
        return ExitDatabase;
    }

    // Nothing is open yet to close on this failure.
    if (!DBIO::OpenDatabase())
        return ExitDatabase;

    const QString user = DbConfig::read(QStringLiteral("ServiceUser")).trimmed();
    if (user.isEmpty()) {
        ServiceMessages::complain(QStringLiteral("dbconfig.sys 中没有设置服务账户 ServiceUser。"));
        DBIO::CloseDatabase();
        return ExitRefused;
    }
    QString password, error;
    if (!servicePassword(&password, &error)) {
        ServiceMessages::complain(error);
        DBIO::CloseDatabase();
        return ExitRefused;
    }
    // The check uses today's date from Clock.
    const LoginOutcome outcome = LoginCheck::check(user, password, Clock::now().date());
    // The local copy of the password is overwritten with spaces once the check is done.
    password.fill(QLatin1Char(' '));
    if (!outcome.ok) {
        ServiceMessages::complain(user + QStringLiteral(": ") + outcome.message);
        DBIO::CloseDatabase();
        return ExitRefused;
    }
    if (outcome.userLevel != 1) {
        ServiceMessages::complain(user + QStringLiteral(": 服务模式只能使用一级用户（通信实例）。"));
        DBIO::CloseDatabase();
        return ExitRefused;
    }
    // The sign-in without remembering the name in dbconfig.sys: the service's file is not
    // the desktop's.
    Session &session = Session::current();
    session.CurrentUserName = outcome.userName;
    session.CurrentUserLevel = outcome.userLevel;
    session.FirstLogin = false;
    WriteCenterLogQuietly(2, outcome.userName + QStringLiteral("登陆系统！"));
    WriteCenterLogQuietly(2, QStringLiteral("程序启动！"));

    CommunicationService service;
    // A second service on the same database waits as a standby and takes over the role
    // when the first one's lease expires.
    service.setStandby(true);
    // The centre property "backupway" decides whether Timer1 announces the weekly backup; it is
    // read once at start.
    service.setBackupway(DBIO::GetCenterProperty(QStringLiteral("backupway")).toInt());
    QObject::connect(&service, &CommunicationService::weeklyBackupDue, &app, [] {
        if (g_weeklyBackup)
            g_weeklyBackup();
    });
    // A copy that finds the role taken still returns here and waits as a viewing instance, so only
    // a taken role with no listening server ends the run.
    service.start(true, quint16(port));
    if (service.isCommunicationInstance() && (!service.server() || service.server()->port() == 0)) {
        // Without its port the service would receive nothing; a supervisor can try again.
        service.stop();
        DBIO::CloseDatabase();
        return ExitDatabase;
    }

    // Returns when the termination handling quits the loop.
    app.exec();

    // The service stops before the database closes, because its timers and drain use the database.
    service.stop();
    DBIO::CloseDatabase();
    return 0;
}
