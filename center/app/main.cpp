// monitor_center: the centre program. "--service" runs it without windows.
#include "AppInfo.h"
#include "CenterApp.h"
#include "QtTranslations.h"
#include "QtUserMessages.h"
#include "Skins.h"
#include "TerminalAnswers.h"
#ifdef TARVEL_HAVE_VIEWS
#include "ViewHooks.h"
#endif

#include <QApplication>
#include <QIcon>

#ifdef TARVEL_HAVE_ADMIN
#include "AdminCommands.h"
#include "AutoBackup.h"
#endif
#if defined(TARVEL_HAVE_SERVICE_MODE) && __has_include("ServiceMode.h")
#include "ServiceMode.h"
#define TARVEL_SERVICE_MODE 1
#endif

namespace
{
// --help and --version answer on the terminal before any window (and without a display).
bool answeredOnTheTerminal(int argc, char **argv)
{
    return AnswerOnTerminal(
        argc, argv, AppInfo::caption(),
        AppInfo::caption() +
            QStringLiteral("\n\n用法:\n"
                           "  monitor_center                 启动中心站程序（需要图形桌面）\n"
                           "  monitor_center --service [--config FILE] [--port N]\n"
                           "                                 无窗口的通信服务（见 center/service/README.md）\n"
                           "  monitor_center --version       显示版本\n"
                           "  monitor_center --help          显示本说明\n\n"
                           "数据库配置: 程序目录中的 dbconfig.sys（或环境变量 TARVEL_DBCONFIG 指定的文件）。\n"));
}
} // namespace

int main(int argc, char **argv)
{
    if (answeredOnTheTerminal(argc, argv))
        return 0;
#ifdef TARVEL_SERVICE_MODE
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--service") == 0) {
#ifdef TARVEL_HAVE_ADMIN
            setWeeklyBackup([] { AutoBackup::AutoBackupData(); });
#endif
            return runService(argc, argv);
        }
    }
#endif
    QApplication app(argc, argv);
    QApplication::setApplicationName(AppInfo::title());
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/app.png")));
    // The close box and the tray hide the main window; the program ends by "退出" only.
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt's standard buttons and dialogs in Chinese, as every other text of the program.
    QtTranslations::installChinese();

    Skins::applyStored();
    QtUserMessages messages;
    UserMessages::install(&messages);

#ifdef TARVEL_HAVE_ADMIN
    AdminCommands::install();
#endif
#ifdef TARVEL_HAVE_VIEWS
    ViewHooks::install();
#endif
    CenterApp center;
    if (!center.start())
        return 1;
    const int rc = QApplication::exec();
    UserMessages::install(nullptr);
    return rc;
}
