#include "frmUserSite.h"

#include "AdminUi.h"
#include "AppInfo.h"
#include "UserAdmin.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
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

frmUserSite::frmUserSite(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmUserSite"));
    setWindowTitle(AppInfo::title());
    setModal(true);

    auto *userFrame = new QGroupBox(QStringLiteral("用户列表"));
    auto *userLayout = new QHBoxLayout(userFrame);
    m_users = new QComboBox;
    m_users->setObjectName(QStringLiteral("cboUser"));
    m_users->addItems(UserSiteAdmin::userNames());
    m_users->setCurrentIndex(-1);
    userLayout->addWidget(new QLabel(QStringLiteral("用户名:")));
    userLayout->addWidget(m_users, 1);

    m_left = new QListWidget;
    m_left->setObjectName(QStringLiteral("lstAvailable"));
    m_right = new QListWidget;
    m_right->setObjectName(QStringLiteral("lstChosen"));
    m_add = button(">", "点击添加左边栏中选中参数", "cmdAdd");
    m_addAll = button(">>", "添加左边栏中全部参数", "cmdAddAll");
    m_remove = button("<", "点击删除右边栏中选中参数", "cmdRemove");
    m_removeAll = button("<<", "删除右边栏中全部参数", "cmdRemoveAll");
    m_exit = button(" 退出", "", "cmdExit");
    auto *middle = new QVBoxLayout;
    middle->addStretch();
    for (QPushButton *b : {m_add, m_addAll, m_remove, m_removeAll})
        middle->addWidget(b);
    middle->addStretch();
    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("可选站点")), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("已选中站点")), 0, 2);
    grid->addWidget(m_left, 1, 0);
    grid->addLayout(middle, 1, 1);
    grid->addWidget(m_right, 1, 2);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(m_exit);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(userFrame);
    layout->addLayout(grid, 1);
    layout->addLayout(bottom);
    resize(560, 440);

    connect(m_users, &QComboBox::currentIndexChanged, this, &frmUserSite::refresh);
    connect(m_add, &QPushButton::clicked, this, [this] {
        UserSiteAdmin::add(user(), AdminUi::entryData(m_left, true));
        refresh();
    });
    connect(m_addAll, &QPushButton::clicked, this, [this] {
        UserSiteAdmin::add(user(), AdminUi::entryData(m_left, false));
        refresh();
    });
    connect(m_remove, &QPushButton::clicked, this, [this] {
        UserSiteAdmin::remove(user(), AdminUi::entryData(m_right, true));
        refresh();
    });
    connect(m_removeAll, &QPushButton::clicked, this, [this] {
        UserSiteAdmin::remove(user(), AdminUi::entryData(m_right, false));
        refresh();
    });
    connect(m_exit, &QPushButton::clicked, this, &QDialog::close);
}

void frmUserSite::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    AdminUi::centre(this);
}

QString frmUserSite::user() const
{
    return m_users->currentIndex() < 0 ? QString() : m_users->currentText();
}

void frmUserSite::refresh()
{
    const auto text = [](const AssignableSite &s) { return s.siteName; };
    const auto sid = [](const AssignableSite &s) { return s.sid; };
    AdminUi::fillChecked(m_left, UserSiteAdmin::available(user()), text, sid);
    AdminUi::fillChecked(m_right, UserSiteAdmin::chosen(user()), text, sid);
}
