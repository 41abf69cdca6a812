#pragma once
// The life of the program's windows: splash, first login, the main window loaded anew at each
// successful login, the user switch, and the end of the program.
// Threading: user-interface thread only.
#include "LoginFlow.h"

#include <QObject>
#include <QPointer>

#include <functional>

class frmLogin;
class frmMain;
class frmSplash;

class CenterApp : public QObject
{
    Q_OBJECT
public:
    explicit CenterApp(QObject *parent = nullptr);
    ~CenterApp() override;

    // Shows the splash and opens the database; false when the program must end.
    bool start(int splashMs = 2000);
    void showLogin(bool firstLogin);
    void switchUser();

    frmMain *mainWindow() const;
    frmLogin *loginDialog() const;
    // How the program ends (tests record it instead).
    void setQuit(std::function<void()> quit) { m_quit = std::move(quit); }

private:
    void reloadMain();
    void showMain();
    void unloadMain();
    void quit();

    LoginFlow m_flow;
    QPointer<frmSplash> m_splash;
    QPointer<frmLogin> m_login;
    QPointer<frmMain> m_main;
    std::function<void()> m_quit;
};
