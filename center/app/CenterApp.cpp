#include "CenterApp.h"

#include "frmLogin.h"
#include "frmMain.h"
#include "frmSplash.h"

#include "DBIO.h"

#include <QApplication>

CenterApp::CenterApp(QObject *parent) : QObject(parent)
{
    m_flow.reloadMain = [this] { reloadMain(); };
    m_flow.showMain = [this] { showMain(); };
    m_flow.quit = [this] { quit(); };
    m_quit = [] { QCoreApplication::quit(); };
}

CenterApp::~CenterApp()
{
    unloadMain();
    delete m_login;
    delete m_splash;
}

frmMain *CenterApp::mainWindow() const
{
    return m_main;
}

frmLogin *CenterApp::loginDialog() const
{
    return m_login;
}

bool CenterApp::start(int splashMs)
{
    m_splash = new frmSplash;
    m_splash->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_splash, &frmSplash::finished, this, [this] { showLogin(true); });
    m_splash->showCentred();
    // The program ends when the database cannot be opened (the messages said why).
    if (!DBIO::OpenDatabase()) {
        m_splash->close();
        return false;
    }
    m_splash->start(splashMs);
    return true;
}

void CenterApp::showLogin(bool firstLogin)
{
    m_flow.begin(firstLogin);
    delete m_login;
    m_login = new frmLogin;
    m_login->setAttribute(Qt::WA_DeleteOnClose);
    // Queued, so the dialog has finished its own handling before windows change.
    connect(
        m_login, &frmLogin::loginSucceeded, this, [this] { m_flow.succeeded(); }, Qt::QueuedConnection);
    connect(
        m_login, &frmLogin::loginCancelled, this, [this] { m_flow.cancelled(); }, Qt::QueuedConnection);
    m_login->show();
    m_login->raise();
    m_login->activateWindow();
}

void CenterApp::switchUser()
{
    if (m_main)
        m_main->hide();
    showLogin(false);
}

void CenterApp::unloadMain()
{
    // The old window goes first: its status pane hands the log over to the new one.
    delete m_main;
}

void CenterApp::reloadMain()
{
    if (m_login)
        m_login->close();
    unloadMain();
    m_main = new frmMain;
    connect(m_main, &frmMain::switchUserRequested, this, &CenterApp::switchUser);
    // Queued: the window is still inside its own menu handler when it asks to end.
    connect(m_main, &frmMain::exitRequested, this, &CenterApp::quit, Qt::QueuedConnection);
    m_main->load();
    m_main->show();
    m_main->User_Login();
}

void CenterApp::showMain()
{
    if (!m_main)
        return;
    m_main->showNormal();
    m_main->raise();
    m_main->activateWindow();
}

void CenterApp::quit()
{
    unloadMain();
    if (m_quit)
        m_quit();
}
