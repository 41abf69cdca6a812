#pragma once
// The text of an alarm message and the numbers it goes to. Stateless.
#include "AlarmStore.h"

#include <QString>
#include <QStringList>
#include <QVariant>

namespace SmsText
{
// "超标恢复" for alarm type 0 (back within the limit); "超标报警" for any other type and for
// none, as the centre's alarm list reads the same rows.
QString kind(const QVariant &alarmType);
// The value as plain decimal text (no exponent, no trailing zeros); empty for NULL.
QString value(const QVariant &value);
// Time, station name, variable id and kind separated by blanks, then "，超标值:" and the value.
QString message(const WaitingAlarm &alarm);
// The pieces of a number list split at every "#", empty pieces included; none for an empty list.
QStringList numbers(const QString &list);
} // namespace SmsText
