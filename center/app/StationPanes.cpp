/*
 * Turns a station's newest stored run status and alarms into pane text and a lamp colour, without
 * touching widgets. ReadRunStatus sets the lamp only for a numeric 1 or 0, and Blink swaps green
 * and black on each tick.
 */
#include "StationPanes.h"

#include "PaneStore.h"

#include <QDateTime>

namespace StationPanes
{

RunStatus ReadRunStatus(const QString &sid, const QString &stationName)
{
    RunStatus r;
    const std::optional<LatestRunStatus> latest = PaneStore::latestRunStatus(sid);
    // No record: red lamp plus a status line; when a record exists, statusLine stays empty.
    if (!latest) {
        r.label = QStringLiteral("当前站点没有运行状态数据!");
        r.lamp = LampRed;
        r.statusLine = stationName + QStringLiteral("无运行状态数据！");
        return r;
    }
    r.label = latest->time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QVariant &status = latest->status;
    bool numeric = false;
    const double value = status.toDouble(&numeric);
    // A null or non-numeric status, or any other number such as 2, leaves the lamp unset so it
    // keeps its colour.
    if (!status.isNull() && numeric) {
        if (value == 1)
            r.lamp = LampGreen;
        else if (value == 0)
            r.lamp = LampRed;
    }
    return r;
}

QString ReadLatestAlarms(const QString &sid)
{
    // At most five alarms are asked for.
    const QVector<LatestAlarm> alarms = PaneStore::latestAlarms(sid, 5);
    if (alarms.isEmpty())
        return QStringLiteral("没有超标信息!");
    QString text;
    for (const LatestAlarm &alarm : alarms) {
        const QDateTime &t = alarm.time;
        // Every line, the last one included, ends with CR LF.
        text += t.toString(QStringLiteral("yyyy年M月d日")) + QLatin1Char(' ') + t.toString(QStringLiteral("H:mm:ss")) +
                QStringLiteral("  ") + alarm.variableName + QStringLiteral("检测超标，超标值为:") +
                alarm.value.toString() + QStringLiteral("\r\n");
    }
    return text;
}

QColor Blink(const QColor &current)
{
    if (current == LampGreen)
        return LampBlack;
    if (current == LampBlack)
        return LampGreen;
    return current;
}

} // namespace StationPanes
