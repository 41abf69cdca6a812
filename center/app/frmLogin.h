#pragma once
// frmLogin: asks for the user name and password and runs the login check. The outcome goes
// out as signals; LoginFlow decides what they mean for the program.
// Threading: user-interface thread only.
#include <QDialog>

class QLineEdit;
class QPushButton;

class frmLogin : public QDialog
{
    Q_OBJECT
public:
    explicit frmLogin(QWidget *parent = nullptr);

    QLineEdit *txtUserName() const { return m_name; }
    QLineEdit *txtPassword() const { return m_password; }
    QPushButton *cmdOK() const { return m_ok; }
    QPushButton *cmdCancel() const { return m_cancel; }

    // " 确定": the checks, their message, and on success the sign-in.
    void cmdOK_Click();
    void cmdCancel_Click();
    // Esc counts as " 取消".
    void reject() override;

Q_SIGNALS:
    void loginSucceeded();
    void loginCancelled();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void focusFirstBox();
    QLineEdit *m_name = nullptr;
    QLineEdit *m_password = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
    bool m_done = false;
};
