// monitor_center: the centre program. "--service" runs it without windows.
#include "AppInfo.h"
#include "CenterApp.h"
#include "QtTranslations.h"
#include "QtUserMessages.h"
#include "Skins.h"

#include <QApplication>
#include <QIcon>

#if defined(TARVEL_HAVE_SERVICE_MODE) && __has_include("ServiceMode.h")
#include "ServiceMode.h"
#define TARVEL_SERVICE_MODE 1
#endif

int main(int argc, char **argv)
{
#ifdef TARVEL_SERVICE_MODE
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--service") == 0)
            return runService(argc, argv);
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

    CenterApp center;
    if (!center.start())
        return 1;
    const int rc = QApplication::exec();
    UserMessages::install(nullptr);
    return rc;
}
