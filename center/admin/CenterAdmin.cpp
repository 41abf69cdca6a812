/*
 * Turns the centre settings and the centre log into plain values for their windows, reading and
 * writing centre properties through DBIO. Database failures are shown in the status pane rather
 * than returned, except where the result says whether the query ran.
 */
#include "CenterAdmin.h"

#include "DBIO.h"
#include "LogAdminStore.h"
#include "StatusLog.h"
#include "TimeRange.h"

#include <QDir>

CenterSettings CenterAdmin::read()
{
    CenterSettings s;
    const QString way = DBIO::GetCenterProperty(QStringLiteral("BackupWay")).trimmed();
    // An empty setting keeps -1. Any text other than "0" reads as 1.
    if (!way.isEmpty())
        s.backupWay = way == QLatin1String("0") ? 0 : 1;
    const QString path = DBIO::GetCenterProperty(QStringLiteral("BackupPath"));
    if (!path.isEmpty() && QDir(path).exists())
        s.backupPath = path;
    s.smsAlert = DBIO::GetCenterProperty(QStringLiteral("smsalert")) == QLatin1String("1");
    return s;
}

void CenterAdmin::save(const CenterSettings &settings)
{
    try {
        // The writes run in order. The first one that throws skips the ones after it, and the
        // success log entry is written in any case.
        DBIO::SetCenterProperty(QStringLiteral("BackupWay"),
                                settings.backupWay == 0 ? QStringLiteral("0") : QStringLiteral("1"));
        DBIO::SetCenterProperty(QStringLiteral("BackupPath"), settings.backupPath);
        DBIO::SetCenterProperty(QStringLiteral("smsalert"),
                                settings.smsAlert ? QStringLiteral("1") : QStringLiteral("0"));
    } catch (const DbError &e) {
        ShowStatus(e.text());
    }
    WriteCenterLogQuietly(6, QStringLiteral("修改中心配置成功！"));
}

CenterAdmin::LogGrid CenterAdmin::logGrid(const QDate &from, const QDate &to)
{
    LogGrid grid;
    const TimeRange period = TimeRanges::wholeDays(from, to);
    // nullopt means the query failed, and then the grid is returned with read still false.
    const std::optional<QVector<CenterLogRow>> rows = LogAdminStore::rows(period.from, period.to);
    if (!rows)
        return grid;
    grid.read = true;
    for (const CenterLogRow &r : *rows)
        grid.rows.append({r.logTime.date().toString(QStringLiteral("yyyy-MM-dd")),
                          r.logTime.time().toString(QStringLiteral("HH:mm:ss")), r.content, r.userName});
    // The grid is padded to at least MinimumRows: 12 entries show 40 rows, 55 entries show 55.
    grid.shownRows = std::max(MinimumRows, int(grid.rows.size()));
    grid.label = QStringLiteral("共计") + QString::number(grid.rows.size()) + QStringLiteral("条日志记录！");
    return grid;
}

std::optional<QString> CenterAdmin::purgeOldEntries(const QDateTime &now)
{
    try {
        // The cut-off comes from TimeRanges, three calendar months back from now. A throw leaves
        // no log entry and returns nullopt.
        LogAdminStore::deleteBefore(TimeRanges::monthsOrMoreBefore(now, 3));
    } catch (const DbError &e) {
        ShowStatus(e.text());
        return std::nullopt;
    }
    const QString text = QStringLiteral("成功删除三个月前的日志记录！");
    WriteCenterLogQuietly(6, text);
    return text;
}
