#include "SmsLauncher.h"

#include "DBIO.h"
#include "StatusLog.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <csignal>
#include <sys/types.h>

namespace
{
qint64 g_pid = 0;
int g_closeWaitMs = 2000;

bool running(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

// Waits while window events go on being handled.
void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
} // namespace

qint64 SmsLauncher::startedPid()
{
    return g_pid;
}

void SmsLauncher::setCloseWaitMs(int ms)
{
    g_closeWaitMs = ms;
}

bool SmsLauncher::StartSMSServer(bool communicationInstance, const QString &programFolder)
{
    if (!communicationInstance || DBIO::GetCenterProperty(QStringLiteral("smsalert")) != QLatin1String("1"))
        return false;
    if (running(g_pid)) {
        // SIGTERM is the program's close request; it ends in its own time.
        ::kill(pid_t(g_pid), SIGTERM);
        wait(g_closeWaitMs);
    }
    const QString program = QDir(programFolder).filePath(QStringLiteral("alarm_sms"));
    const QFileInfo info(program);
    if (!info.exists() || !info.isExecutable()) {
        ShowStatus(QStringLiteral("没有找到短信报警程序") + program + QStringLiteral("，短信报警未启动！"));
        return false;
    }
    qint64 pid = 0;
    if (!QProcess::startDetached(program, {}, programFolder, &pid)) {
        ShowStatus(QStringLiteral("短信报警程序") + program + QStringLiteral("无法启动！"));
        return false;
    }
    g_pid = pid;
    ShowStatus(QStringLiteral("启动短信报警服务器程序！"));
    return true;
}
