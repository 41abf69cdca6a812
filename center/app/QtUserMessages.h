#pragma once
// UserMessages of the desktop program: message boxes through Ask, and a dialog for the
// administrator's first password of a new database.
// Threading: user-interface thread only.
#include "UserMessages.h"

class QtUserMessages final : public UserMessages
{
public:
    void information(const QString &text) override;
    QString askNewAdminPassword() override;
};
