#pragma once
// What the end of the login dialog means for the program: a success reloads the main window
// under the new user; a cancel ends the program at the first login and otherwise shows the
// unchanged main window again.
// Threading: user-interface thread only.
#include "Session.h"

#include <functional>

struct LoginFlow {
    std::function<void()> reloadMain; // unload the main window if loaded, load it, User_Login
    std::function<void()> showMain;   // show the main window as it was
    std::function<void()> quit;       // end the program

    void begin(bool firstLogin) { Session::current().FirstLogin = firstLogin; }
    void succeeded() const { reloadMain(); }
    void cancelled() const
    {
        if (Session::current().FirstLogin)
            quit();
        else
            showMain();
    }
};
