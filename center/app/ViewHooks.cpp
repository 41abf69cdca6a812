#include "ViewHooks.h"

#include "DataViews.h"
#include "frmMain.h"

#include <QTimer>

namespace
{
DataViews *viewsOf(frmMain &w)
{
    return w.findChild<DataViews *>(QStringLiteral("DataViews"), Qt::FindDirectChildrenOnly);
}
} // namespace

void ViewHooks::install()
{
    frmMain::registerCommand(QStringLiteral("MainWindowLoaded"), [](frmMain &w) {
        auto *views = new DataViews(w.service(), w.viewTabs(), &w);
        // The window selected its station before the views were there; they are filled once the
        // window is shown and laid out, since their columns are sized from the grids' widths.
        QTimer::singleShot(0, views, &DataViews::SelectStation);
    });
    frmMain::registerCommand(QStringLiteral("SelectStation"), [](frmMain &w) {
        if (DataViews *views = viewsOf(w))
            views->SelectStation();
    });
    frmMain::registerCommand(QStringLiteral("RefreshViews"), [](frmMain &w) {
        if (DataViews *views = viewsOf(w))
            views->RefreshViews();
    });
}

void ViewHooks::uninstall()
{
    for (const char *hook : {"MainWindowLoaded", "SelectStation", "RefreshViews"})
        frmMain::registerCommand(QString::fromLatin1(hook), {});
}
