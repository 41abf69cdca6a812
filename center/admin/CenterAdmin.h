#pragma once
// What the centre settings window (frmCenter) and the log viewer (frmCenterLog) do, without
// widgets: the settings as read and saved, the log rows of a period as the grid shows them,
// and the purge of entries three or more calendar months old.
// Threading: user-interface thread (shared connection, status pane).
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

struct CenterSettings {
    // "BackupWay": 0 "手动", 1 "自动(每周一0:00)", -1 neither chosen (the setting is empty).
    int backupWay = -1;
    QString backupPath; // empty: keep the window's default folder
    bool smsAlert = false;
};

namespace CenterAdmin
{
// The settings as the window opens them; a BackupPath whose folder is gone reads as empty.
CenterSettings read();
// "  保存": "BackupWay" 0 for "手动" and 1 otherwise, "BackupPath", "smsalert", and the log
// entry. The caller applies the backup mode and starts the SMS program.
void save(const CenterSettings &settings);

// The log grid: header plus at least 40 rows; each row date, time, content, user.
constexpr int MinimumRows = 40;
struct LogGrid {
    bool read = false;           // false: the query failed (the grid is empty, the label unchanged)
    QVector<QStringList> rows;   // the entries
    int shownRows = MinimumRows; // data rows of the grid
    QString label;               // "共计…条日志记录！"
};
// The entries from 00:00:00 of `from` to 23:59:59 of `to`.
LogGrid logGrid(const QDate &from, const QDate &to);
// " 删除三个月前的记录" after its question: entries whose month lies three or more calendar
// months before `now`'s. Returns the status text, or nothing when the statement failed.
std::optional<QString> purgeOldEntries(const QDateTime &now);
} // namespace CenterAdmin
