/*
 * Desktop side of the user messages: information goes to a message box through Ask, and a new
 * administrator password comes from an environment variable or else from a modal dialog that asks
 * twice. The dialog re-runs check() on every edit of either box and enables OK only when both
 * entries match, are non-empty and clsRC4 accepts them; password() reads that same enabled state.
 */
#include "QtUserMessages.h"

#include "AppInfo.h"
#include "Ask.h"
#include "clsRC4.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

AdminPasswordDialog::AdminPasswordDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(AppInfo::title());
    auto *form = new QFormLayout(this);
    form->addRow(new QLabel(QStringLiteral("这是一个新的数据库，请设置“管理员”的初始密码。")));
    m_first = new QLineEdit;
    m_second = new QLineEdit;
    for (QLineEdit *e : {m_first, m_second}) {
        e->setEchoMode(QLineEdit::Password);
        e->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
        connect(e, &QLineEdit::textChanged, this, &AdminPasswordDialog::check);
    }
    form->addRow(QStringLiteral("密 码:"), m_first);
    form->addRow(QStringLiteral("确认密码:"), m_second);
    m_hint = new QLabel;
    form->addRow(m_hint);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Run once so OK starts disabled for the two empty boxes.
    check();
}

void AdminPasswordDialog::check()
{
    // Both entries are tested, so a refusal shows even while only the confirmation box holds the
    // bad text.
    const bool storable = clsRC4::canStore(m_first->text()) && clsRC4::canStore(m_second->text());
    const bool same = !m_first->text().isEmpty() && m_first->text() == m_second->text();
    m_ok->setEnabled(same && storable);
    // A storage refusal outranks a mismatch; the mismatch note waits until the second box has
    // text, e.g. first "abc" and second "" show no hint but keep OK disabled.
    if (!storable)
        m_hint->setText(clsRC4::refusalText());
    else
        m_hint->setText(same || m_second->text().isEmpty() ? QString() : QStringLiteral("两次输入的密码不一致。"));
}

QString AdminPasswordDialog::hint() const
{
    return m_hint->text();
}

QString AdminPasswordDialog::password() const
{
    // Empty unless OK is enabled, so a caller never receives text that failed check().
    return m_ok->isEnabled() ? m_first->text() : QString();
}

void QtUserMessages::information(const QString &text)
{
    Ask::information(nullptr, text);
}

QString QtUserMessages::askNewAdminPassword()
{
    // A headless first start may set it from the environment; it never reaches a log.
    const QString preset = qEnvironmentVariable("TARVEL_ADMIN_PASSWORD");
    if (!preset.isEmpty())
        return preset;
    AdminPasswordDialog dialog;
    // Cancel or closing the dialog yields an empty string, as an unacceptable password does.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.password();
}
