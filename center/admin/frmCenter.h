#pragma once
// frmCenter ("中心参数设置"): backup mode and folder, and the SMS alarm switch; the work is
// CenterAdmin's. Saving applies the backup mode and (re)starts the SMS program at once.
// Threading: user-interface thread only.
#include <QDialog>

#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class frmCenter : public QDialog
{
    Q_OBJECT
public:
    // applied: called after a save with the new backup mode (0 or 1), to make it the running
    // one and start the SMS program as the settings say.
    explicit frmCenter(std::function<void(int backupWay)> applied = {}, QWidget *parent = nullptr);

    QRadioButton *optManual() const { return m_manual; }
    QRadioButton *optAuto() const { return m_auto; }
    QLineEdit *txtBackupPath() const { return m_path; }
    QPushButton *cmdBrowse() const { return m_browse; }
    QCheckBox *chkSmsAlert() const { return m_sms; }

    void cmdSave_Click();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void chooseFolder();
    std::function<void(int)> m_applied;
    QRadioButton *m_manual, *m_auto;
    QLineEdit *m_path;
    QPushButton *m_browse, *m_save, *m_exit;
    QCheckBox *m_sms;
};
