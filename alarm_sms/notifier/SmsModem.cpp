/*
 * Checks shared by every modem, made before the subclass's send is reached.
 */
#include "SmsModem.h"

bool SmsModem::SendASMS(const QString &number, const QString &text)
{
    // Counts characters: a 10-digit number is refused.
    if (number.size() < MinNumberLength) {
        setLastError(QStringLiteral("number shorter than %1 characters").arg(MinNumberLength));
        return false;
    }
    if (text.isEmpty()) {
        setLastError(QStringLiteral("empty text"));
        return false;
    }
    // Clears the error of an earlier call, so a successful send leaves it empty.
    setLastError(QString());
    return send(destination(number), text);
}

QString SmsModem::destination(const QString &number)
{
    return QStringLiteral("+86") + number;
}
