/*
 * Builds a two-list dialog for one station's variables from AdminUi::makeMoveLists. The callbacks
 * it passes send the checked ids to SiteVariableAdmin::add or remove for the station named at
 * construction, and then call refresh. refresh refills both lists from SiteVariableAdmin's
 * available and chosen entries, showing each entry's text and keeping its id.
 */
#include "frmSetSiteVariable.h"

#include "AdminUi.h"
#include "VariableAdmin.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

// m_site is set in the initializer, before the lambdas that read it later through this are made.
frmSetSiteVariable::frmSetSiteVariable(const QString &siteName, QWidget *parent) : QDialog(parent), m_site(siteName)
{
    setObjectName(QStringLiteral("frmSetSiteVariable"));
    setWindowTitle(QStringLiteral("设置站点监测因子"));
    setModal(true);

    const AdminUi::MoveLists lists = AdminUi::makeMoveLists(
        this, QStringLiteral("可选参数："), QStringLiteral("已选中参数："), "  退出",
        [this](const QStringList &ids) { SiteVariableAdmin::add(m_site, ids); },
        [this](const QStringList &ids) { SiteVariableAdmin::remove(m_site, ids); }, [this] { refresh(); });
    m_left = lists.left;
    m_right = lists.right;
    m_add = lists.add;
    m_addAll = lists.addAll;
    m_remove = lists.remove;
    m_removeAll = lists.removeAll;
    m_exit = lists.exit;
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(lists.grid, 1);
    layout->addLayout(lists.bottom);
    resize(560, 420);
    // Runs last because it needs m_left and m_right, which are assigned above, and it fills both
    // lists before the first show.
    refresh();
}

void frmSetSiteVariable::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Centres after the base handling has run, on every show.
    AdminUi::centre(this);
}

void frmSetSiteVariable::refresh()
{
    const auto text = [](const SiteVariableEntry &e) { return e.text; };
    const auto id = [](const SiteVariableEntry &e) { return e.id; };
    AdminUi::fillChecked(m_left, SiteVariableAdmin::available(m_site), text, id);
    AdminUi::fillChecked(m_right, SiteVariableAdmin::chosen(m_site), text, id);
}
