#pragma once
// Who is signed in to this copy of the centre, and so which role it plays.
// Threading: user-interface thread only.
#include <QString>

struct Session {
    static inline const QString AdministratorName = QStringLiteral("管理员");
    QString CurrentUserName;
    int CurrentUserLevel = 0;
    bool FirstLogin = true;

    // Set while another copy holds the communication role that this level-1 copy asked for.
    bool roleHeldElsewhere = false;

    // Level 1 asks for the communication role; the copy holds it unless another copy does.
    bool wantsCommunicationRole() const { return CurrentUserLevel == 1; }
    bool isCommunicationInstance() const { return wantsCommunicationRole() && !roleHeldElsewhere; }
    // "管理员" sees every station; any other name only its assigned ones.
    bool seesAllStations() const { return CurrentUserName == AdministratorName; }

    static Session &current();
};
