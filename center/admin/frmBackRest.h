#pragma once
// frmBackRest ("数据备份/恢复"): connects to the database server, lists its databases, and
// backs one up into a file or restores it from one; the work is BackupSession's. The window
// stays responsive while a job runs; its progress moves the bar and writes status lines.
// Threading: user-interface thread only.
#include "BackupSession.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

class frmBackRest : public QDialog
{
    Q_OBJECT
public:
    explicit frmBackRest(BackupSession::RestoreHooks hooks = {}, QWidget *parent = nullptr);
    ~frmBackRest() override;

    BackupSession &session() { return m_session; }
    QLineEdit *txtServer() const { return m_server; }
    QRadioButton *optWindows() const { return m_windows; }
    QRadioButton *optSqlServer() const { return m_sqlServer; }
    QLineEdit *txtUser() const { return m_user; }
    QLineEdit *txtPassword() const { return m_password; }
    QPushButton *cmdConnect() const { return m_connect; }
    QPushButton *cmdDisconnect() const { return m_disconnect; }
    QPushButton *cmdBackup() const { return m_backup; }
    QPushButton *cmdRestore() const { return m_restore; }
    QComboBox *cboDatabase() const { return m_databases; }
    QLineEdit *txtFile() const { return m_file; }
    QPlainTextEdit *txtStatus() const { return m_status; }
    QProgressBar *progressBar() const { return m_progress; }

    void cmdConnect_Click();
    void cmdDisconnect_Click();
    void cmdBackup_Click();
    void cmdRestore_Click();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void appendStatus(const QString &text);
    void connectState();
    void connectedState();
    void jobRunning(bool running);
    void proposeFile();
    void chooseFile();

    BackupSession m_session;
    BackupSession::RestoreHooks m_hooks;
    QLineEdit *m_server, *m_user, *m_password, *m_file;
    QRadioButton *m_windows, *m_sqlServer;
    QPushButton *m_connect, *m_disconnect, *m_backup, *m_restore, *m_browse;
    QComboBox *m_databases;
    QPlainTextEdit *m_status;
    QProgressBar *m_progress;
};
