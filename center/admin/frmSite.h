#pragma once
// frmSite: adds a station (SiteEditMode 0) or shows and modifies the selected one
// (SiteEditMode 1); the work is SiteAdmin's. Users of a level other than 1 only look.
// Threading: user-interface thread only.
#include "SiteAdmin.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class frmSite : public QDialog
{
    Q_OBJECT
public:
    frmSite(SiteList &sites, int siteEditMode, std::function<void()> stationsEdited = {}, QWidget *parent = nullptr);

    int SiteEditMode() const { return m_mode; }
    QLineEdit *txtName() const { return m_name; }
    QLineEdit *txtSid() const { return m_sid; }
    QLineEdit *txtProvince() const { return m_province; }
    QLineEdit *txtLiuyu() const { return m_liuyu; }
    QLineEdit *txtLocation() const { return m_location; }
    QLineEdit *txtCity() const { return m_city; }
    QLineEdit *txtRiver() const { return m_river; }
    QLineEdit *txtTuoguan() const { return m_tuoguan; }
    QPlainTextEdit *txtDescription() const { return m_description; }
    QLineEdit *txtPassword() const { return m_password; }
    QLineEdit *txtSmsNumber() const { return m_sms; }
    QCheckBox *chkIsLake() const { return m_lake; }
    QLabel *lblMessage() const { return m_message; }
    QPushButton *cmdSave() const { return m_save; }
    QPushButton *cmdExit() const { return m_exit; }
    QString storedName() const { return m_storedName; }

    // " 保存"; the rename question goes through Ask.
    void cmdSave_Click();

protected:
    void showEvent(QShowEvent *event) override;

private:
    SiteForm form() const;
    void show(const SiteForm &form);

    SiteAdmin m_admin;
    int m_mode;
    QString m_storedName;
    QLineEdit *m_name, *m_sid, *m_province, *m_liuyu, *m_location, *m_city, *m_river, *m_tuoguan, *m_password, *m_sms;
    QPlainTextEdit *m_description;
    QCheckBox *m_lake;
    QLabel *m_message;
    QPushButton *m_save, *m_exit;
};
