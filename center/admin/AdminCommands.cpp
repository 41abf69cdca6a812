/*
 * Registers handlers on frmMain under its menu keys. Most open a modal window parented to the main
 * window and, where stations can change, tell the service or the main window afterwards. uninstall
 * registers empty handlers under the same keys.
 */
#include "AdminCommands.h"

#include "Ask.h"
#include "AutoBackup.h"
#include "CommunicationService.h"
#include "DBIO.h"
#include "SiteAdmin.h"
#include "SmsLauncher.h"
#include "frmBackRest.h"

#include "frmCenter.h"
#include "frmCenterLog.h"
#include "frmMain.h"
#include "frmManageUser.h"
#include "frmSetSiteVariable.h"
#include "frmSetVariable.h"
#include "frmSite.h"
#include "frmUserSite.h"
#include <QCoreApplication>

namespace
{
// Captures the service rather than the window; the windows call this after each station edit.
std::function<void()> stationsEdited(frmMain &m)
{
    CommunicationService *service = &m.service();
    return [service] { service->stationsEdited(); };
}

// Mode 0 adds a station and mode 1 modifies one, as the two menu keys use it.
void openSite(frmMain &m, int mode)
{
    const int before = m.service().sites().size();
    frmSite w(m.service().sites(), mode, stationsEdited(m), &m);
    w.exec();
    // In add mode the list refreshes only when the count changed; closing without adding refreshes
    // nothing. Modify mode always refreshes.
    if (m.service().sites().size() != before || mode == 1)
        m.SitesChanged(false);
}

// Must list every key that install registers, or uninstall would leave that handler in place.
const char *const kKeys[] = {"keyAddSite",   "keyModSite",    "keyDelSite",    "keyModSiteVar",
                             "keySiteParam", "keyManageUser", "keyUserSite",   "keyConfigCenter",
                             "keyLog",       "keyBackup",     "AutoBackupData"};
} // namespace

void AdminCommands::install()
{
    frmMain::registerCommand(QStringLiteral("keyAddSite"), [](frmMain &m) { openSite(m, 0); });
    frmMain::registerCommand(QStringLiteral("keyModSite"), [](frmMain &m) { openSite(m, 1); });
    frmMain::registerCommand(QStringLiteral("keyDelSite"), [](frmMain &m) {
        SiteAdmin admin(m.service().sites(), stationsEdited(m));
        // The deletion asks its questions through Ask::question; the site list refreshes only when
        // it reports a deletion.
        if (admin.deleteSelected([&m](const QString &text) { return Ask::question(&m, text); }))
            m.SitesChanged(true);
    });
    frmMain::registerCommand(QStringLiteral("keyModSiteVar"), [](frmMain &m) {
        frmSetSiteVariable w(m.service().sites().selectedName(), &m);
        w.exec();
    });
    frmMain::registerCommand(QStringLiteral("keySiteParam"), [](frmMain &m) {
        frmSetVariable w(&m);
        w.exec();
    });
    frmMain::registerCommand(QStringLiteral("keyManageUser"), [](frmMain &m) {
        frmManageUser w(&m);
        w.exec();
    });
    frmMain::registerCommand(QStringLiteral("keyUserSite"), [](frmMain &m) {
        frmUserSite w(&m);
        w.exec();
    });
    frmMain::registerCommand(QStringLiteral("keyConfigCenter"), [](frmMain &m) {
        CommunicationService *service = &m.service();
        frmCenter w(
            [service](int backupWay) {
                service->setBackupway(backupWay);
                SmsLauncher::StartSMSServer(service->isCommunicationInstance(), QCoreApplication::applicationDirPath());
            },
            &m);
        w.exec();
    });
    frmMain::registerCommand(QStringLiteral("keyBackup"), [](frmMain &m) {
        frmMain *main = &m;
        BackupSession::RestoreHooks hooks;
        // The timers stop and the database closes before a restore, so nothing uses the database
        // while it is replaced.
        hooks.before = [main] {
            main->service().pauseTimers();
            DBIO::CloseDatabase();
        };
        // After a restore: reopen, reload, refresh the sites, and only then restart the timers.
        hooks.after = [main] {
            DBIO::OpenDatabase();
            main->service().reloadAfterRestore();
            main->SitesChanged(true);
            main->service().resumeTimers();
        };
        frmBackRest w(hooks, &m);
        w.exec();
    });
    // No window: it starts the weekly backup directly.
    frmMain::registerCommand(QStringLiteral("AutoBackupData"), [](frmMain &) { AutoBackup::AutoBackupData(); });
    frmMain::registerCommand(QStringLiteral("keyLog"), [](frmMain &m) {
        frmCenterLog w(&m);
        w.exec();
    });
}

void AdminCommands::uninstall()
{
    // Registering an empty function clears the key's handler.
    for (const char *key : kKeys)
        frmMain::registerCommand(QString::fromLatin1(key), {});
}
