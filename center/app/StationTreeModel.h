#pragma once
// The station tree's pictures: the site list's image 1 (not connected) and 2 (connected)
// become the two station icons of the resources.
// Threading: user-interface thread only.
#include <QIdentityProxyModel>

class StationTreeModel : public QIdentityProxyModel
{
    Q_OBJECT
public:
    explicit StationTreeModel(QObject *parent = nullptr);
    QVariant data(const QModelIndex &index, int role) const override;
};
