#pragma once
// What the station panes of the main window read: the latest run status and the latest
// alarms of a station.
// Threading: the thread of the shared connection.
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVector>

#include <optional>

struct LatestRunStatus {
    QDateTime time;
    QVariant status; // device_rs as stored (may be NULL)
};

struct LatestAlarm {
    QDateTime time;
    QString variableName; // the name of param_name in the variable table, empty when unknown
    QVariant value;
};

namespace PaneStore
{
// The station's newest runstatus row; none when there is none (or the read failed).
std::optional<LatestRunStatus> latestRunStatus(const QString &sid);
// The station's newest `count` alarms, newest first.
QVector<LatestAlarm> latestAlarms(const QString &sid, int count);
} // namespace PaneStore
