#pragma once
// StartSMSServer: the communication instance (re)starts the SMS alarm program alarm_sms from
// the program folder when the centre property "smsalert" is "1". A copy already running for
// the same dbconfig.sys, whoever started it, is asked through its channel to end, and the new
// copy is started once it has ended (the wait dispatches window events).
// Threading: user-interface thread only.
#include <QString>

namespace SmsLauncher
{
// Returns true when the program was started. Writes its status lines itself.
bool StartSMSServer(bool communicationInstance, const QString &programFolder);
// Process id of the copy started last, 0 when none.
qint64 startedPid();
// The longest wait for a running copy to end (a message on its way takes the modem seconds).
void setCloseWaitMs(int ms);
} // namespace SmsLauncher
