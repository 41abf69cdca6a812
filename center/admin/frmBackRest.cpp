/*
 * Builds the backup and restore dialog and hands every database action to the member
 * BackupSession, which connects, lists databases and runs the backup or restore jobs. The window
 * has three enablement states: connectState before a connection, connectedState after
 * connectServer succeeds, and jobRunning while a job started by startBackup or startRestore runs,
 * undone only by the session's finished signal. The session's statusLine and progress signals feed
 * the status pane and the bar. Closing, Esc and destruction all wait for or refuse during a
 * running job, so the session is disconnected only when idle.
 */
#include "frmBackRest.h"

#include "AdminUi.h"
#include "Ask.h"
#include "Clock.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// The restore hooks are stored once and passed to startRestore on every restore; the constructor
// ends in connectState, so the window always opens disconnected.
frmBackRest::frmBackRest(BackupSession::RestoreHooks hooks, QWidget *parent)
    : QDialog(parent), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("frmBackRest"));
    setWindowTitle(QStringLiteral("数据备份/恢复"));
    setModal(true);

    auto *link = new QGroupBox(QStringLiteral("连接："));
    auto *linkGrid = new QGridLayout(link);
    // The text is passed to the session unchanged; the tooltip tells the user which servers it may
    // name.
    m_server = new QLineEdit(QStringLiteral("."));
    m_server->setObjectName(QStringLiteral("txtServer"));
    m_server->setToolTip(QStringLiteral("“.”表示配置文件 dbconfig.sys 中的数据库服务器；也可填写 主机 或 主机:端口"));
    linkGrid->addWidget(new QLabel(QStringLiteral("服务器：")), 0, 0);
    linkGrid->addWidget(m_server, 0, 1);

    auto *login = new QGroupBox(QStringLiteral("验证"));
    auto *loginGrid = new QGridLayout(login);
    m_windows = new QRadioButton(QStringLiteral("用Windows验证"));
    m_windows->setObjectName(QStringLiteral("optWindows"));
    m_windows->setToolTip(QStringLiteral("使用配置文件 dbconfig.sys 中的数据库登录"));
    m_sqlServer = new QRadioButton(QStringLiteral("SQL Server验证"));
    m_sqlServer->setObjectName(QStringLiteral("optSqlServer"));
    m_sqlServer->setToolTip(QStringLiteral("使用下面填写的数据库用户名和密码"));
    // The group makes the two login options exclusive; with Windows login checked first,
    // connectState at the end of the constructor leaves the user and password fields disabled.
    auto *logins = new QButtonGroup(this);
    logins->addButton(m_windows);
    logins->addButton(m_sqlServer);
    m_windows->setChecked(true);
    m_user = new QLineEdit;
    m_user->setObjectName(QStringLiteral("txtUser"));
    m_password = new QLineEdit;
    m_password->setObjectName(QStringLiteral("txtPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    // The style sheet sets the character drawn for each hidden password character.
    m_password->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    loginGrid->addWidget(m_windows, 0, 0, 1, 2);
    loginGrid->addWidget(m_sqlServer, 1, 0, 1, 2);
    loginGrid->addWidget(new QLabel(QStringLiteral("用户名：")), 2, 0);
    loginGrid->addWidget(m_user, 2, 1);
    loginGrid->addWidget(new QLabel(QStringLiteral("密码")), 3, 0);
    loginGrid->addWidget(m_password, 3, 1);
    linkGrid->addWidget(login, 1, 0, 1, 2);

    m_connect = new QPushButton(QStringLiteral("连接"));
    m_connect->setObjectName(QStringLiteral("cmdConnect"));
    m_disconnect = new QPushButton(QStringLiteral("断开"));
    m_disconnect->setObjectName(QStringLiteral("cmdDisconnect"));
    m_backup = new QPushButton(QStringLiteral("备份"));
    m_backup->setObjectName(QStringLiteral("cmdBackup"));
    m_restore = new QPushButton(QStringLiteral("恢复"));
    m_restore->setObjectName(QStringLiteral("cmdRestore"));
    m_browse = new QPushButton(QStringLiteral("..."));
    m_browse->setObjectName(QStringLiteral("cmdBrowse"));
    m_browse->setToolTip(QStringLiteral("选择备份文件"));
    auto *buttons = new QVBoxLayout;
    // A QDialog makes push buttons auto-default, so without this Enter in a line edit would press
    // one of them.
    for (QPushButton *b : {m_connect, m_disconnect, m_backup, m_restore}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    m_browse->setAutoDefault(false);
    buttons->addStretch();
    auto *top = new QHBoxLayout;
    top->addWidget(link, 1);
    top->addLayout(buttons);

    m_databases = new QComboBox;
    m_databases->setObjectName(QStringLiteral("cboDatabase"));
    m_file = new QLineEdit;
    m_file->setObjectName(QStringLiteral("txtFile"));
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(m_file, 1);
    fileRow->addWidget(m_browse);
    auto *target = new QGridLayout;
    target->addWidget(new QLabel(QStringLiteral("要备份(恢复)的数据库：")), 0, 0);
    target->addWidget(m_databases, 0, 1);
    target->addWidget(new QLabel(QStringLiteral("备份(恢复)到文件：")), 1, 0);
    target->addLayout(fileRow, 1, 1);
    target->addWidget(new QLabel(QStringLiteral("恢复时请选择要恢复的备份文件")), 2, 1);

    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("progressBar"));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_status = new QPlainTextEdit;
    m_status->setObjectName(QStringLiteral("txtStatus"));
    m_status->setReadOnly(true);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(target);
    layout->addWidget(m_progress);
    layout->addWidget(new QLabel(QStringLiteral("状态：")));
    layout->addWidget(m_status, 1);
    resize(600, 520);

    // Choosing Windows login wipes the typed user and password. The toggled signal fires for
    // either switch, and connectState then enables the two fields only for SQL Server login, but
    // only while disconnected, because connectedState keeps every login field locked.
    connect(m_windows, &QRadioButton::toggled, this, [this](bool on) {
        if (on) {
            m_user->clear();
            m_password->clear();
        }
        if (!m_session.isConnected())
            connectState();
    });
    connect(m_connect, &QPushButton::clicked, this, &frmBackRest::cmdConnect_Click);
    connect(m_disconnect, &QPushButton::clicked, this, &frmBackRest::cmdDisconnect_Click);
    connect(m_backup, &QPushButton::clicked, this, &frmBackRest::cmdBackup_Click);
    connect(m_restore, &QPushButton::clicked, this, &frmBackRest::cmdRestore_Click);
    connect(m_browse, &QPushButton::clicked, this, &frmBackRest::chooseFile);
    // Clearing the list fires this with index -1, which proposeFile ignores; filling an empty list
    // selects index 0 and fires it again.
    connect(m_databases, &QComboBox::currentIndexChanged, this, &frmBackRest::proposeFile);
    connect(&m_session, &BackupSession::statusLine, this, &frmBackRest::appendStatus);
    connect(&m_session, &BackupSession::progress, m_progress, &QProgressBar::setValue);
    // The only place the job controls are re-enabled after a job.
    connect(&m_session, &BackupSession::finished, this, [this] { jobRunning(false); });
    connectState();
}

frmBackRest::~frmBackRest()
{
    // Blocks until the session's job has ended before the session member is destroyed with the
    // window.
    m_session.job().wait();
}

void frmBackRest::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    AdminUi::centre(this);
}

void frmBackRest::closeEvent(QCloseEvent *event)
{
    // A running job finishes first: a restore must open the catalog again.
    if (m_session.busy()) {
        appendStatus(QStringLiteral("正在执行，请等待完成后再关闭。"));
        // Ignoring the event keeps the window open; the user can close it again after finished.
        event->ignore();
        return;
    }
    // Disconnected only once no job runs.
    m_session.disconnectServer();
    QDialog::closeEvent(event);
}

void frmBackRest::reject()
{
    // Esc closes the window like its close box: not while a job runs.
    if (m_session.busy()) {
        appendStatus(QStringLiteral("正在执行，请等待完成后再关闭。"));
        return;
    }
    // QDialog::reject hides the dialog without a close event, so the same disconnect is repeated
    // here.
    m_session.disconnectServer();
    QDialog::reject();
}

void frmBackRest::appendStatus(const QString &text)
{
    // Moving to the end first makes the text append even if the user clicked elsewhere in the
    // pane; moving again keeps the newest line in view. Each line ends in "\r\n".
    m_status->moveCursor(QTextCursor::End);
    m_status->insertPlainText(text + QStringLiteral("\r\n"));
    m_status->moveCursor(QTextCursor::End);
}

// Disconnected state: only Connect and the connection inputs are usable, and user and password
// follow the SQL Server choice.
void frmBackRest::connectState()
{
    m_connect->setEnabled(true);
    for (QWidget *w :
         {static_cast<QWidget *>(m_backup), static_cast<QWidget *>(m_restore), static_cast<QWidget *>(m_disconnect),
          static_cast<QWidget *>(m_databases), static_cast<QWidget *>(m_file), static_cast<QWidget *>(m_browse)})
        w->setEnabled(false);
    m_server->setEnabled(true);
    m_windows->setEnabled(true);
    m_sqlServer->setEnabled(true);
    m_user->setEnabled(m_sqlServer->isChecked());
    m_password->setEnabled(m_sqlServer->isChecked());
}

// Connected state: every connection input is locked and the job controls are enabled.
void frmBackRest::connectedState()
{
    m_connect->setEnabled(false);
    for (QWidget *w :
         {static_cast<QWidget *>(m_backup), static_cast<QWidget *>(m_restore), static_cast<QWidget *>(m_disconnect),
          static_cast<QWidget *>(m_databases), static_cast<QWidget *>(m_file), static_cast<QWidget *>(m_browse)})
        w->setEnabled(true);
    for (QWidget *w :
         {static_cast<QWidget *>(m_server), static_cast<QWidget *>(m_windows), static_cast<QWidget *>(m_sqlServer),
          static_cast<QWidget *>(m_user), static_cast<QWidget *>(m_password)})
        w->setEnabled(false);
}

// Connect and the login fields are untouched, so they stay as connectedState left them; the busy
// cursor covers only this window.
void frmBackRest::jobRunning(bool running)
{
    for (QWidget *w :
         {static_cast<QWidget *>(m_backup), static_cast<QWidget *>(m_restore), static_cast<QWidget *>(m_disconnect),
          static_cast<QWidget *>(m_databases), static_cast<QWidget *>(m_file), static_cast<QWidget *>(m_browse)})
        w->setEnabled(!running);
    if (running)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void frmBackRest::proposeFile()
{
    // No database selected (index -1) leaves the file name as it is.
    if (m_databases->currentIndex() < 0)
        return;
    // The name is built by BackupSession::proposedFile from the session's folder, the chosen
    // database, today's date from Clock and the connected backend.
    m_file->setText(BackupSession::proposedFile(BackupSession::folder(), m_databases->currentText(),
                                                Clock::now().date(), m_session.backend()));
}

void frmBackRest::chooseFile()
{
    // The same field names the file to restore from, so the overwrite prompt is off; cancelling
    // returns an empty name and keeps the old text.
    const QString file = QFileDialog::getSaveFileName(this, QStringLiteral("备份文件"), m_file->text(), {}, nullptr,
                                                      QFileDialog::DontConfirmOverwrite);
    if (!file.isEmpty())
        m_file->setText(file);
}

void frmBackRest::cmdConnect_Click()
{
    // User and password are read in both login modes; after a switch to Windows login they are
    // empty.
    BackupSession::Login login;
    login.server = m_server->text();
    login.windowsLogin = m_windows->isChecked();
    login.user = m_user->text();
    login.password = m_password->text();
    // The wait cursor is shown only for the duration of connectServer.
    setCursor(Qt::WaitCursor);
    const bool ok = m_session.connectServer(login);
    unsetCursor();
    // On failure the window stays in connectState and nothing here is changed.
    if (!ok)
        return;
    m_databases->clear();
    m_databases->addItems(m_session.databases());
    // The first database is selected, or none if the server listed none.
    m_databases->setCurrentIndex(m_databases->count() > 0 ? 0 : -1);
    proposeFile();
    connectedState();
    // The pane and bar are cleared after connecting, so each connection starts with an empty log.
    m_status->clear();
    m_progress->setValue(0);
}

void frmBackRest::cmdDisconnect_Click()
{
    // Ignored while disconnected or during a job, before any question is asked.
    if (!m_session.isConnected() || m_session.busy())
        return;
    // Only a yes answer disconnects.
    if (!Ask::question(this, QStringLiteral("断开数据库连接?"), QStringLiteral("Server Connection")))
        return;
    m_session.disconnectServer();
    m_databases->clear();
    m_file->clear();
    m_status->clear();
    m_progress->setValue(0);
    connectState();
}

void frmBackRest::cmdBackup_Click()
{
    m_progress->setValue(0);
    // The file name is trimmed of surrounding spaces; the controls are locked only if the session
    // accepted the job, so a refused start leaves them usable.
    if (m_session.startBackup(m_databases->currentText(), m_file->text().trimmed()))
        jobRunning(true);
}

void frmBackRest::cmdRestore_Click()
{
    m_progress->setValue(0);
    // The hooks given to the constructor go with every restore.
    if (m_session.startRestore(m_databases->currentText(), m_file->text().trimmed(), m_hooks))
        jobRunning(true);
}
