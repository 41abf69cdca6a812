#include "StationPanes.h"

#include "DBIO.h"

#include <QDateTime>

namespace StationPanes
{

RunStatus ReadRunStatus(const QString &sid, const QString &stationName)
{
    RunStatus r;
    const Records rows = DBIO::GetRecords(
        QStringLiteral("select * from runstatus where mn=? order by datatime desc") + DBIO::dialect().limit(1), {sid});
    if (rows.isEmpty()) {
        r.label = QStringLiteral("当前站点没有运行状态数据!");
        r.lamp = LampRed;
        r.statusLine = stationName + QStringLiteral("无运行状态数据！");
        return r;
    }
    const Row &row = rows.first();
    r.label = DBIO::toDateTime(row.value(0)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QVariant status = row.value(3);
    bool numeric = false;
    const double value = status.toDouble(&numeric);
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
    const Records rows = DBIO::GetRecords(
        QStringLiteral("select alarmtime, param_name, param_ala from alarm where mn=? order by alarmtime desc") +
            DBIO::dialect().limit(5),
        {sid});
    if (rows.isEmpty())
        return QStringLiteral("没有超标信息!");
    QString text;
    for (const Row &row : rows) {
        const QDateTime t = DBIO::toDateTime(row.value(0));
        const QString name =
            DBIO::GetValue(QStringLiteral("select name from variable where id=?"), {row.value(1).toString()})
                .toString();
        text += t.toString(QStringLiteral("yyyy年M月d日")) + QLatin1Char(' ') + t.toString(QStringLiteral("H:mm:ss")) +
                QStringLiteral("  ") + name + QStringLiteral("检测超标，超标值为:") + row.value(2).toString() +
                QStringLiteral("\r\n");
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
