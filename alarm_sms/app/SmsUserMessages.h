#pragma once
// UserMessages of the alarm_sms window: message boxes. The program never creates the centre's
// administrator (only the centre asks for that password).
// Threading: user-interface thread only.
#include "UserMessages.h"

class SmsUserMessages final : public UserMessages
{
public:
    void information(const QString &text) override;
    QString askNewAdminPassword() override { return QString(); }
};
