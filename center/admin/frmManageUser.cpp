/*
 * Manages user accounts with a list of user names, a form of properties, and Add, Save and Delete.
 * Picking a name fills the form through UserAdmin::choose and locks the name; Add empties the form
 * for a new account. m_adding records which of the two the form holds, and cmdSave_Click passes it
 * with the listed names to UserAdmin::save. A successful add or delete reloads the list through
 * reset, which ends in an empty form in adding mode.
 */
#include "frmManageUser.h"

#include "AdminUi.h"
#include "Ask.h"
#include "Clock.h"
#include "Session.h"
#include "UserAdmin.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

frmManageUser::frmManageUser(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmManageUser"));
    setWindowTitle(QStringLiteral("用户管理"));
    setModal(true);

    auto *listFrame = new QGroupBox(QStringLiteral("用户列表"));
    auto *listLayout = new QHBoxLayout(listFrame);
    m_users = new QComboBox;
    m_users->setObjectName(QStringLiteral("cboUser"));
    listLayout->addWidget(new QLabel(QStringLiteral("选择用户：")));
    listLayout->addWidget(m_users, 1);

    auto *props = new QGroupBox(QStringLiteral("用户属性"));
    auto *grid = new QGridLayout(props);
    m_name = new QLineEdit;
    m_name->setObjectName(QStringLiteral("txtUserName"));
    m_password = new QLineEdit;
    m_password->setObjectName(QStringLiteral("txtPassword"));
    m_confirm = new QLineEdit;
    m_confirm->setObjectName(QStringLiteral("txtConfirm"));
    for (QLineEdit *e : {m_password, m_confirm}) {
        e->setEchoMode(QLineEdit::Password);
        e->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    }
    m_description = new QPlainTextEdit;
    m_description->setObjectName(QStringLiteral("txtDescription"));
    m_description->setFixedHeight(60);
    m_level = new QComboBox;
    m_level->setObjectName(QStringLiteral("cboLevel"));
    // choose later maps a stored level back to an index in this same list.
    m_level->addItems(UserAdmin::levels());
    m_expire = new QDateEdit;
    m_expire->setObjectName(QStringLiteral("dtpExpire"));
    m_expire->setCalendarPopup(true);
    m_expire->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // emptyFields does not reset the expiry date or the closed box, so a new user keeps whatever
    // they showed last.
    m_expire->setDate(Clock::now().date());
    m_closed = new QCheckBox(QStringLiteral("用户被禁止登陆系统"));
    m_closed->setObjectName(QStringLiteral("chkClosed"));
    int r = 0;
    grid->addWidget(new QLabel(QStringLiteral("用户名：")), r, 0);
    grid->addWidget(m_name, r++, 1);
    grid->addWidget(new QLabel(QStringLiteral("密码：")), r, 0);
    grid->addWidget(m_password, r, 1);
    grid->addWidget(new QLabel(QStringLiteral("(密码至少4位)")), r++, 2);
    grid->addWidget(new QLabel(QStringLiteral("密码确认：")), r, 0);
    grid->addWidget(m_confirm, r++, 1);
    grid->addWidget(new QLabel(QStringLiteral("描述：")), r, 0, Qt::AlignTop);
    grid->addWidget(m_description, r++, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("用户级别：")), r, 0);
    grid->addWidget(m_level, r++, 1);
    grid->addWidget(new QLabel(QStringLiteral("截止日期：")), r, 0);
    grid->addWidget(m_expire, r++, 1);
    grid->addWidget(m_closed, r++, 1, 1, 2);

    auto *note = new QLabel(QStringLiteral("备注:用户超过使用截止日期或者被禁用将无法登陆客户端软件。"));
    note->setWordWrap(true);
    m_add = new QPushButton(QStringLiteral(" 添加"));
    m_add->setObjectName(QStringLiteral("cmdAdd"));
    m_save = new QPushButton(QStringLiteral(" 保存"));
    m_save->setObjectName(QStringLiteral("cmdSave"));
    m_delete = new QPushButton(QStringLiteral(" 删除"));
    m_delete->setObjectName(QStringLiteral("cmdDelete"));
    m_exit = new QPushButton(QStringLiteral(" 退出"));
    m_exit->setObjectName(QStringLiteral("cmdExit"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton *b : {m_add, m_save, m_delete, m_exit}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(listFrame);
    layout->addWidget(props);
    layout->addWidget(note);
    layout->addLayout(buttons);
    setMinimumWidth(440);

    // textActivated fires only on a user's choice, not when the list is changed in code.
    connect(m_users, &QComboBox::textActivated, this, &frmManageUser::choose);
    connect(m_add, &QPushButton::clicked, this, &frmManageUser::cmdAdd_Click);
    connect(m_save, &QPushButton::clicked, this, &frmManageUser::cmdSave_Click);
    connect(m_delete, &QPushButton::clicked, this, &frmManageUser::cmdDelete_Click);
    connect(m_exit, &QPushButton::clicked, this, &QDialog::close);
    reset();
}

void frmManageUser::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    AdminUi::centre(this);
}

void frmManageUser::emptyFields()
{
    m_name->setReadOnly(false);
    m_name->clear();
    m_password->clear();
    m_confirm->clear();
    m_description->clear();
    m_level->setCurrentIndex(0);
    // Add is disabled while the form already holds a new user; m_adding makes the next save one
    // for a new user.
    m_add->setEnabled(false);
    m_adding = true;
}

void frmManageUser::reset()
{
    // The blocker keeps clear, addItems and the index change from sending signals; index -1 shows
    // no user as chosen.
    const QSignalBlocker block(m_users);
    m_users->clear();
    m_users->addItems(UserAdminStore::userNames());
    m_users->setCurrentIndex(-1);
    emptyFields();
}

void frmManageUser::choose(const QString &userName)
{
    // Today's date is passed along with the chosen name.
    const UserAdmin::Chosen c = UserAdmin::choose(userName, Clock::now().date());
    if (!c.found) {
        // When the user is not found, the form keeps its earlier contents.
        Ask::information(this, c.message);
        return;
    }
    m_name->setText(c.form.userName);
    m_password->setText(c.form.password);
    m_confirm->setText(c.form.confirmation);
    m_description->setPlainText(c.form.description);
    // A level not in the list gives index -1, which leaves the level box empty.
    m_level->setCurrentIndex(UserAdmin::levels().indexOf(c.form.level));
    // The name is locked, so a save changes this user, not a new one.
    m_name->setReadOnly(true);
    m_add->setEnabled(true);
    m_adding = false;
    m_expire->setDate(c.form.expireDate);
    m_closed->setChecked(c.form.closed);
}

void frmManageUser::cmdAdd_Click()
{
    emptyFields();
    m_name->setFocus();
}

void frmManageUser::cmdSave_Click()
{
    UserForm f;
    f.userName = m_name->text();
    f.password = m_password->text();
    f.confirmation = m_confirm->text();
    f.description = m_description->toPlainText();
    f.level = m_level->currentText();
    f.expireDate = m_expire->date();
    f.closed = m_closed->isChecked();
    QStringList listed;
    // The names in the list, in order, go to UserAdmin::save along with the form.
    for (int i = 0; i < m_users->count(); ++i)
        listed << m_users->itemText(i);
    const bool adding = m_adding;
    const UserAdmin::Saved s = UserAdmin::save(f, adding, listed);
    // The message is shown whether or not the save succeeded.
    Ask::information(this, s.message);
    // After saving an existing user the list and form stay as they are.
    if (s.saved && adding)
        reset();
}

void frmManageUser::cmdDelete_Click()
{
    // The current session's user name and a question callback go with the name, so UserAdmin can
    // ask for confirmation in this window.
    const UserAdmin::Deleted d = UserAdmin::remove(m_name->text(), Session::current().CurrentUserName,
                                                   [this](const QString &text) { return Ask::question(this, text); });
    // Nothing is shown when the result carries no message.
    if (!d.message.isEmpty())
        Ask::information(this, d.message);
    if (d.deleted)
        reset();
}
