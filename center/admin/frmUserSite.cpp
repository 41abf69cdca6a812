/*
 * Assigns stations to one account with two lists from AdminUi::makeMoveLists. The user combo box
 * starts with nothing selected. Choosing a user triggers refresh, which fills both lists from
 * UserSiteAdmin for that user. The move callbacks pass the checked SIDs to UserSiteAdmin::add or
 * remove for the current user and refresh again.
 */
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
    // No user is selected at start, and refresh is not called here, so both lists stay empty until
    // one is chosen.
    m_users->setCurrentIndex(-1);
    userLayout->addWidget(new QLabel(QStringLiteral("用户名:")));
    userLayout->addWidget(m_users, 1);

    const AdminUi::MoveLists lists = AdminUi::makeMoveLists(
        this, QStringLiteral("可选站点"), QStringLiteral("已选中站点"), " 退出",
        [this](const QStringList &sids) { UserSiteAdmin::add(user(), sids); },
        [this](const QStringList &sids) { UserSiteAdmin::remove(user(), sids); }, [this] { refresh(); });
    m_left = lists.left;
    m_right = lists.right;
    m_add = lists.add;
    m_addAll = lists.addAll;
    m_remove = lists.remove;
    m_removeAll = lists.removeAll;
    m_exit = lists.exit;
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(userFrame);
    layout->addLayout(lists.grid, 1);
    layout->addLayout(lists.bottom);
    resize(560, 440);

    // The signal's index is dropped; refresh reads the selection itself through user().
    connect(m_users, &QComboBox::currentIndexChanged, this, &frmUserSite::refresh);
}

void frmUserSite::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    AdminUi::centre(this);
}

QString frmUserSite::user() const
{
    // With no selection the name is empty, and that empty name is what UserSiteAdmin receives.
    return m_users->currentIndex() < 0 ? QString() : m_users->currentText();
}

void frmUserSite::refresh()
{
    const auto text = [](const AssignableSite &s) { return s.siteName; };
    const auto sid = [](const AssignableSite &s) { return s.sid; };
    AdminUi::fillChecked(m_left, UserSiteAdmin::available(user()), text, sid);
    AdminUi::fillChecked(m_right, UserSiteAdmin::chosen(user()), text, sid);
}
