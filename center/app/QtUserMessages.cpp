#include "QtUserMessages.h"

#include "AppInfo.h"
#include "Ask.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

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

    QDialog dialog;
    dialog.setWindowTitle(AppInfo::title());
    auto *form = new QFormLayout(&dialog);
    form->addRow(new QLabel(QStringLiteral("这是一个新的数据库，请设置“管理员”的初始密码。")));
    auto *first = new QLineEdit;
    auto *second = new QLineEdit;
    for (QLineEdit *e : {first, second}) {
        e->setEchoMode(QLineEdit::Password);
        e->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    }
    form->addRow(QStringLiteral("密 码:"), first);
    form->addRow(QStringLiteral("确认密码:"), second);
    auto *hint = new QLabel;
    form->addRow(hint);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    form->addRow(buttons);
    auto check = [&] {
        const bool same = !first->text().isEmpty() && first->text() == second->text();
        buttons->button(QDialogButtonBox::Ok)->setEnabled(same);
        hint->setText(same || second->text().isEmpty() ? QString() : QStringLiteral("两次输入的密码不一致。"));
    };
    QObject::connect(first, &QLineEdit::textChanged, &dialog, check);
    QObject::connect(second, &QLineEdit::textChanged, &dialog, check);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    check();
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return first->text();
}
