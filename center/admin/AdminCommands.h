#pragma once
// Attaches the administration windows to the main window's menu keys (keyAddSite,
// keyModSite, keyDelSite, keyModSiteVar, keySiteParam, keyManageUser, keyUserSite,
// keyConfigCenter, keyLog, keyBackup) and the weekly backup to its "AutoBackupData" hook.
// Threading: user-interface thread only.

namespace AdminCommands
{
void install();
void uninstall();
} // namespace AdminCommands
