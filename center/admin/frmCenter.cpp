/*
 * Builds the centre settings dialog, fills it from CenterAdmin::read when constructed, and on save
 * writes the fields back with CenterAdmin::save and reports the new backup mode to the applied
 * callback. The backup mode is two exclusive radio buttons, the path a read-only field changed
 * only through the folder picker, and the SMS alarm a check box.
 */
#include "frmCenter.h"

#include "AdminUi.h"
#include "CenterAdmin.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

frmCenter::frmCenter(std::function<void(int)> applied, QWidget *parent) : QDialog(parent), m_applied(std::move(applied))
{
    setObjectName(QStringLiteral("frmCenter"));
    setWindowTitle(QStringLiteral("中心参数设置"));
    setModal(true);

    auto *backup = new QGroupBox(QStringLiteral("备份设置"));
    auto *grid = new QGridLayout(backup);
    m_manual = new QRadioButton(QStringLiteral("手动"));
    m_manual->setObjectName(QStringLiteral("optManual"));
    m_auto = new QRadioButton(QStringLiteral("自动(每周一0:00)"));
    m_auto->setObjectName(QStringLiteral("optAuto"));
    // Neither is chosen while the setting is empty.
    auto *ways = new QButtonGroup(this);
    ways->setExclusive(true);
    ways->addButton(m_manual);
    ways->addButton(m_auto);
    // The working folder is shown until a stored, non-empty path replaces it below.
    m_path = new QLineEdit(QDir::currentPath());
    m_path->setObjectName(QStringLiteral("txtBackupPath"));
    m_path->setReadOnly(true);
    m_browse = new QPushButton(QStringLiteral("..."));
    m_browse->setObjectName(QStringLiteral("cmdBrowse"));
    m_browse->setAutoDefault(false);
    m_browse->setToolTip(QStringLiteral("选择备份文件夹"));
    auto *wayRow = new QHBoxLayout;
    wayRow->addWidget(m_manual);
    wayRow->addWidget(m_auto);
    wayRow->addStretch();
    grid->addWidget(new QLabel(QStringLiteral("备份方式：")), 0, 0);
    grid->addLayout(wayRow, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("备份路径：")), 1, 0);
    grid->addWidget(m_path, 1, 1);
    grid->addWidget(m_browse, 1, 2);

    auto *alarm = new QGroupBox(QStringLiteral("报警设置"));
    auto *alarmLayout = new QVBoxLayout(alarm);
    m_sms = new QCheckBox(QStringLiteral("启动短信报警"));
    m_sms->setObjectName(QStringLiteral("chkSmsAlert"));
    alarmLayout->addWidget(m_sms);

    m_save = new QPushButton(QStringLiteral("  保存"));
    m_save->setObjectName(QStringLiteral("cmdSave"));
    m_exit = new QPushButton(QStringLiteral("  退出"));
    m_exit->setObjectName(QStringLiteral("cmdExit"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton *b : {m_save, m_exit}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(backup);
    layout->addWidget(alarm);
    layout->addLayout(buttons);
    setMinimumWidth(460);

    connect(m_browse, &QPushButton::clicked, this, &frmCenter::chooseFolder);
    connect(m_save, &QPushButton::clicked, this, &frmCenter::cmdSave_Click);
    connect(m_exit, &QPushButton::clicked, this, &QDialog::close);

    const CenterSettings s = CenterAdmin::read();
    // Only 0 and 1 check a button; any other stored value leaves both unchecked.
    if (s.backupWay == 0)
        m_manual->setChecked(true);
    else if (s.backupWay == 1)
        m_auto->setChecked(true);
    if (!s.backupPath.isEmpty())
        m_path->setText(s.backupPath);
    m_sms->setChecked(s.smsAlert);
}

void frmCenter::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    AdminUi::centre(this);
}

void frmCenter::chooseFolder()
{
    // A cancelled picker returns an empty name and keeps the old path.
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("备份路径"), m_path->text());
    if (!folder.isEmpty())
        m_path->setText(QDir::toNativeSeparators(folder));
}

void frmCenter::cmdSave_Click()
{
    CenterSettings s;
    // Only the manual button is tested, so a form with neither button checked saves 1, automatic.
    s.backupWay = m_manual->isChecked() ? 0 : 1;
    s.backupPath = m_path->text();
    s.smsAlert = m_sms->isChecked();
    CenterAdmin::save(s);
    // The callback is optional; it runs after every save, and the window stays open.
    if (m_applied)
        m_applied(s.backupWay);
}
