#include "SmsText.h"

#include "TimeRange.h"

#include <QLocale>

// Builds alarm message text from WaitingAlarm fields.
QString SmsText::kind(const QVariant &alarmType)
{
    bool ok = false;
    // The type is parsed from trimmed text, so " 0 " counts as 0; NULL or unparsable text gives
    // the alarm wording.
    const int type = alarmType.isNull() ? -1 : alarmType.toString().trimmed().toInt(&ok);
    return ok && type == 0 ? QStringLiteral("超标恢复") : QStringLiteral("超标报警");
}

QString SmsText::value(const QVariant &value)
{
    if (value.isNull())
        return QString();
    bool ok = false;
    const double v = value.toDouble(&ok);
    if (!ok)
        return value.toString();
    // The C locale always writes a dot as the decimal point; e.g. 12.50 becomes "12.5".
    return QLocale::c().toString(v, 'f', QLocale::FloatingPointShortest);
}

QString SmsText::message(const WaitingAlarm &alarm)
{
    return TimeRanges::text(alarm.alarmTime) + QLatin1Char(' ') + alarm.siteName + QLatin1Char(' ') + alarm.paramName +
           QLatin1Char(' ') + kind(alarm.alarmType) + QStringLiteral("，超标值:") + value(alarm.value);
}

QStringList SmsText::numbers(const QString &list)
{
    if (list.isEmpty())
        return {};
    return list.split(QLatin1Char('#'), Qt::KeepEmptyParts);
}
