/*
 * Passes every role through except the decoration, which it picks from the source's image role: 2
 * gives the connected icon, and anything else gives the other one.
 */
#include "StationTreeModel.h"

#include "SiteList.h"

#include <QIcon>

StationTreeModel::StationTreeModel(QObject *parent) : QIdentityProxyModel(parent) {}

QVariant StationTreeModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DecorationRole)
        return QIdentityProxyModel::data(index, role);
    // Static, so each icon is loaded once, on first use.
    static const QIcon off(QStringLiteral(":/icons/station-off.png"));
    static const QIcon on(QStringLiteral(":/icons/station-on.png"));
    return QIdentityProxyModel::data(index, SiteList::ImageRole).toInt() == 2 ? on : off;
}
