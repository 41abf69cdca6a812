#pragma once
// AutoBackupData: the weekly backup that Timer1 starts at Monday 00:00:01 when "BackupWay" is
// 1. It backs up the centre's own catalog with the connection of dbconfig.sys into the folder
// "BackupPath" (the current folder when that does not exist), the file named after the
// catalog and the day. It runs on a worker thread; its failures go to the person through
// UserMessages (a message box in the window, standard error in the service) and to the centre log.
// Threading: user-interface thread (the backup itself runs on its own).
#include <QDate>
#include <QString>

class BackupJob;

namespace AutoBackup
{
// The file of a weekly backup taken on `date`.
QString fileFor(const QDate &date);
// Starts the backup; the job is returned for tests to wait on (nullptr: one still runs).
BackupJob *AutoBackupData();
} // namespace AutoBackup
