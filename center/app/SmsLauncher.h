#pragma once
// StartSMSServer: the communication instance (re)starts the SMS alarm program alarm_sms from
// the program folder when the centre property "smsalert" is "1". A copy this program started
// earlier (remembered by its process id) is asked to close and given 2 s first.
// Threading: user-interface thread only.
#include <QString>

namespace SmsLauncher
{
// Returns true when the program was started. Writes its status lines itself.
bool StartSMSServer(bool communicationInstance, const QString &programFolder);
// Process id of the copy started last, 0 when none.
qint64 startedPid();
// Time given to a running copy to close (tests shorten it).
void setCloseWaitMs(int ms);
} // namespace SmsLauncher
