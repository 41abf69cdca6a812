/*
 * Declares the account dialog: the public accessors expose every widget except the exit button so
 * callers can drive it, and reset, choose and the three click handlers carry its actions.
 * AddingNewUser reports whether the form is in the add state.
 */
#pragma once
// frmManageUser ("用户管理"): adds, modifies and deletes accounts; the work is UserAdmin's.
// Threading: user-interface thread only.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class frmManageUser : public QDialog
{
    Q_OBJECT
public:
    explicit frmManageUser(QWidget *parent = nullptr);

    bool AddingNewUser() const { return m_adding; }
    QComboBox *cboUser() const { return m_users; }
    QLineEdit *txtUserName() const { return m_name; }
    QLineEdit *txtPassword() const { return m_password; }
    QLineEdit *txtConfirm() const { return m_confirm; }
    QPlainTextEdit *txtDescription() const { return m_description; }
    QComboBox *cboLevel() const { return m_level; }
    QDateEdit *dtpExpire() const { return m_expire; }
    QCheckBox *chkClosed() const { return m_closed; }
    QPushButton *cmdAdd() const { return m_add; }
    QPushButton *cmdSave() const { return m_save; }
    QPushButton *cmdDelete() const { return m_delete; }

    void reset();
    void choose(const QString &userName);
    void cmdAdd_Click();
    void cmdSave_Click();
    void cmdDelete_Click();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void emptyFields();

    // Starts true, so the dialog is in the add state until something changes it.
    bool m_adding = true;
    QComboBox *m_users, *m_level;
    QLineEdit *m_name, *m_password, *m_confirm;
    QPlainTextEdit *m_description;
    QDateEdit *m_expire;
    QCheckBox *m_closed;
    // m_exit is the only button with no accessor.
    QPushButton *m_add, *m_save, *m_delete, *m_exit;
};
