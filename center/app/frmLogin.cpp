/*
 * Builds the login dialog, a name box and a masked password box over two buttons, and fills in the
 * stored user name. OK sends name, password and today's date to LoginCheck; a failure shows its
 * message and focuses the box it names, while a success applies the outcome and emits
 * loginSucceeded. Cancel, Esc and the close box report loginCancelled, and m_done keeps a finished
 * dialog from sending a second signal.
 */
#include "frmLogin.h"

#include "AppInfo.h"
#include "Ask.h"
#include "Clock.h"
#include "DbConfig.h"
#include "LoginCheck.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

frmLogin::frmLogin(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(AppInfo::title());
    setWindowIcon(QIcon(QStringLiteral(":/icons/app.png")));

    auto *frame = new QGroupBox;
    auto *grid = new QGridLayout(frame);
    m_name = new QLineEdit;
    m_name->setObjectName(QStringLiteral("txtUserName"));
    m_password = new QLineEdit;
    m_password->setObjectName(QStringLiteral("txtPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    grid->addWidget(new QLabel(QStringLiteral("用户名:")), 0, 0);
    grid->addWidget(m_name, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("密 码:")), 1, 0);
    grid->addWidget(m_password, 1, 1);

    m_ok = new QPushButton(QStringLiteral(" 确定"));
    m_ok->setObjectName(QStringLiteral("cmdOK"));
    m_cancel = new QPushButton(QStringLiteral(" 取消"));
    m_cancel->setObjectName(QStringLiteral("cmdCancel"));
    // Enter is handled by the boxes themselves, not by a default button.
    m_ok->setAutoDefault(false);
    m_cancel->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addLayout(buttons);
    setFixedWidth(320);

    connect(m_ok, &QPushButton::clicked, this, &frmLogin::cmdOK_Click);
    connect(m_cancel, &QPushButton::clicked, this, &frmLogin::cmdCancel_Click);
    connect(m_name, &QLineEdit::returnPressed, m_password, [this] { m_password->setFocus(); });
    connect(m_password, &QLineEdit::returnPressed, this, [this] {
        m_ok->setFocus();
        cmdOK_Click();
    });

    // The name is filled in only when a stored configuration exists; with a name present,
    // focusFirstBox starts the cursor in the password box.
    if (DbConfig::exists())
        m_name->setText(DbConfig::read(QStringLiteral("UserName")));
    focusFirstBox();
}

void frmLogin::focusFirstBox()
{
    if (m_name->text().isEmpty())
        m_name->setFocus();
    else
        m_password->setFocus();
}

void frmLogin::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Centres the dialog on its screen's available area every time it is shown, then places the
    // cursor again the way the constructor did.
    if (QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    focusFirstBox();
}

void frmLogin::cmdOK_Click()
{
    const LoginOutcome outcome = LoginCheck::check(m_name->text(), m_password->text(), Clock::now().date());
    if (!outcome.ok) {
        Ask::information(this, outcome.message, outcome.title);
        // After a failure the dialog stays open. The password box gets focus with its text
        // selected, so the next typing replaces it; the name box only gets focus.
        switch (outcome.focus) {
        case LoginOutcome::Focus::Password:
            m_password->setFocus();
            m_password->selectAll();
            break;
        case LoginOutcome::Focus::Name:
            m_name->setFocus();
            break;
        case LoginOutcome::Focus::None:
            break;
        }
        return;
    }
    LoginCheck::apply(outcome);
    // Set before hiding, so a later Esc or close event does not also report a cancel.
    m_done = true;
    hide();
    Q_EMIT loginSucceeded();
}

void frmLogin::cmdCancel_Click()
{
    m_done = true;
    hide();
    Q_EMIT loginCancelled();
}

void frmLogin::reject()
{
    // Before an outcome, Esc goes through the cancel path and emits its signal; afterwards it only
    // closes the dialog.
    if (!m_done)
        cmdCancel_Click();
    else
        QDialog::reject();
}

void frmLogin::closeEvent(QCloseEvent *event)
{
    // The close box counts as " 取消".
    if (!m_done) {
        m_done = true;
        Q_EMIT loginCancelled();
    }
    QDialog::closeEvent(event);
}
