#include "SmsLauncher.h"

#include "DBIO.h"
#include "DbConfig.h"
#include "InstanceChannel.h"
#include "StatusLog.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

namespace
{
qint64 g_pid = 0;
int g_closeWaitMs = 10000;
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
    // The running copy ends through its channel; a copy that is still ending when the new one
    // starts would keep the new one from running.
    const QString config = QFileInfo(DbConfig::path()).absoluteFilePath();
    InstanceChannel::requestQuitAndWait(InstanceChannel::nameFor(QStringLiteral("alarm_sms"), config), g_closeWaitMs);

    const QString program = QDir(programFolder).filePath(QStringLiteral("alarm_sms"));
    const QFileInfo info(program);
    if (!info.exists() || !info.isExecutable()) {
        ShowStatus(QStringLiteral("没有找到短信报警程序") + program + QStringLiteral("，短信报警未启动！"));
        return false;
    }
    QProcess process;
    process.setProgram(program);
    process.setWorkingDirectory(programFolder);
    // The program reads the configuration this centre reads.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TARVEL_DBCONFIG"), config);
    process.setProcessEnvironment(environment);
    qint64 pid = 0;
    if (!process.startDetached(&pid)) {
        ShowStatus(QStringLiteral("短信报警程序") + program + QStringLiteral("无法启动！"));
        return false;
    }
    g_pid = pid;
    ShowStatus(QStringLiteral("启动短信报警服务器程序！"));
    return true;
}
