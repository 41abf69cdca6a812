#pragma once
// Who is signed in to this copy of the centre, and so which role it plays.
// Threading: user-interface thread only.
#include <QString>

struct Session {
    static inline const QString AdministratorName = QStringLiteral("管理员");
    QString CurrentUserName;
    int CurrentUserLevel = 0;
    bool FirstLogin = true;

    // Level 1 makes this copy the communication instance.
    bool isCommunicationInstance() const { return CurrentUserLevel == 1; }
    // "管理员" sees every station; any other name only its assigned ones.
    bool seesAllStations() const { return CurrentUserName == AdministratorName; }

    static Session &current();
};
