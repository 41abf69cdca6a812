#include "frmSetSiteVariable.h"

#include "AdminUi.h"
#include "VariableAdmin.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
QPushButton *button(const char *text, const char *tip, const char *name)
{
    auto *b = new QPushButton(QString::fromUtf8(text));
    b->setToolTip(QString::fromUtf8(tip));
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}
} // namespace

frmSetSiteVariable::frmSetSiteVariable(const QString &siteName, QWidget *parent) : QDialog(parent), m_site(siteName)
{
    setObjectName(QStringLiteral("frmSetSiteVariable"));
    setWindowTitle(QStringLiteral("设置站点监测因子"));
    setModal(true);

    m_left = new QListWidget;
    m_left->setObjectName(QStringLiteral("lstAvailable"));
    m_right = new QListWidget;
    m_right->setObjectName(QStringLiteral("lstChosen"));
    m_add = button(">", "点击添加左边栏中选中参数", "cmdAdd");
    m_addAll = button(">>", "添加左边栏中全部参数", "cmdAddAll");
    m_remove = button("<", "点击删除右边栏中选中参数", "cmdRemove");
    m_removeAll = button("<<", "删除右边栏中全部参数", "cmdRemoveAll");
    m_exit = button("  退出", "", "cmdExit");

    auto *middle = new QVBoxLayout;
    middle->addStretch();
    for (QPushButton *b : {m_add, m_addAll, m_remove, m_removeAll})
        middle->addWidget(b);
    middle->addStretch();

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("可选参数：")), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("已选中参数：")), 0, 2);
    grid->addWidget(m_left, 1, 0);
    grid->addLayout(middle, 1, 1);
    grid->addWidget(m_right, 1, 2);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(m_exit);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid, 1);
    layout->addLayout(bottom);
    resize(560, 420);

    connect(m_add, &QPushButton::clicked, this, [this] {
        SiteVariableAdmin::add(m_site, AdminUi::entryData(m_left, true));
        refresh();
    });
    connect(m_addAll, &QPushButton::clicked, this, [this] {
        SiteVariableAdmin::add(m_site, AdminUi::entryData(m_left, false));
        refresh();
    });
    connect(m_remove, &QPushButton::clicked, this, [this] {
        SiteVariableAdmin::remove(m_site, AdminUi::entryData(m_right, true));
        refresh();
    });
    connect(m_removeAll, &QPushButton::clicked, this, [this] {
        SiteVariableAdmin::remove(m_site, AdminUi::entryData(m_right, false));
        refresh();
    });
    connect(m_exit, &QPushButton::clicked, this, &QDialog::close);
    refresh();
}

void frmSetSiteVariable::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    AdminUi::centre(this);
}

void frmSetSiteVariable::refresh()
{
    const auto text = [](const SiteVariableEntry &e) { return e.text; };
    const auto id = [](const SiteVariableEntry &e) { return e.id; };
    AdminUi::fillChecked(m_left, SiteVariableAdmin::available(m_site), text, id);
    AdminUi::fillChecked(m_right, SiteVariableAdmin::chosen(m_site), text, id);
}
