#include "SiteList.h"

#include "Clock.h"
#include "DBIO.h"
#include "Session.h"

#include <QHash>

#include <cmath>

namespace
{

// Site columns by position, as `select *` returns them.
enum SiteColumn {
    ColSiteName = 0,
    ColCity,
    ColProvince,
    ColSid,
    ColCid,
    ColPhone,
    ColDuanmian,
    ColLiuyu,
    ColRiver,
    ColTuoguan,
    ColLocation,
    ColFunc,
    ColDescription,
    ColLastDataTime,
    ColLastAlarmTime,
    ColLastFailureTime,
    ColUserName,
    ColPassword,
    ColComputerName,
    ColMobileNumber,
    ColConnectMethod,
    ColIsConnected = 24,
};

QString text(const Row &row, int column)
{
    if (column >= row.size() || row[column].isNull())
        return QString();
    const QVariant &v = row[column];
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return v.toString();
}

int number(const Row &row, int column)
{
    return column < row.size() ? row[column].toInt() : 0;
}

// The stored value when it reads as a number, else the default.
int numericOr(const QString &value, int fallback)
{
    const QString s = value.trimmed();
    bool ok = false;
    const int i = s.toInt(&ok);
    if (ok)
        return i;
    const double d = s.toDouble(&ok);
    if (ok && std::isfinite(d) && std::fabs(d) < 2e9)
        return int(std::lround(d));
    return fallback;
}

QString addressProperty(int connectMethod)
{
    switch (connectMethod) {
    case 1:
        return QStringLiteral("pstnip");
    case 2:
    case 3:
        return QStringLiteral("gprsip");
    case 4:
        return QStringLiteral("lanip");
    default:
        return QString();
    }
}

// The link settings of every station in one query: (site name, lower-case property) -> value.
QHash<QPair<QString, QString>, QString> linkProperties()
{
    QHash<QPair<QString, QString>, QString> values;
    const Records rows = DBIO::GetRecords(
        QStringLiteral("select sitename, propertyName, propertyValue from siteProperty where lower(propertyName) in "
                       "('pstnip','gprsip','lanip','resendtime','overtime','stopwait')"));
    for (const Row &row : rows) {
        const QPair<QString, QString> key(row.value(0).toString(), row.value(1).toString().toLower());
        if (!values.contains(key))
            values.insert(key, row.value(2).toString());
    }
    return values;
}

void updateSite(const QString &sql, const QVariantList &params)
{
    try {
        DBIO::ExecuteSQL(sql, params);
    } catch (const DbError &) {
        // The in-memory state is what counts for the links; the next bind writes it again.
    }
}

} // namespace

SiteList::SiteList(QObject *parent) : QAbstractItemModel(parent) {}

bool SiteList::LoadSiteTree(bool viewingInstance, int *selectRow)
{
    const Session &session = Session::current();
    const Records rows = session.seesAllStations()
                             ? DBIO::GetRecords(QStringLiteral("select * from site order by idx"))
                             : DBIO::GetRecords(QStringLiteral("select a.* from site a,usersite b where a.sid=b.sid "
                                                               "and b.username=? order by idx"),
                                                {session.CurrentUserName});
    beginResetModel();
    if (rows.isEmpty()) {
        // The tree is emptied; the list keeps what it held.
        m_treeCleared = true;
        endResetModel();
        return false;
    }

    const auto props = linkProperties();
    const auto property = [&props](const QString &site, const QString &name) {
        return props.value(qMakePair(site, name));
    };

    const QString previous = m_selected.siteName;
    int selectIndex = 0;
    m_records.clear();
    ++m_generation;
    m_writtenSecond.clear();
    m_bySid.clear();
    m_records.reserve(rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        const Row &row = rows[i];
        SiteRecord r;
        r.index = i;
        r.siteName = text(row, ColSiteName);
        r.city = text(row, ColCity);
        r.province = text(row, ColProvince);
        r.sid = text(row, ColSid);
        r.cid = number(row, ColCid);
        r.phone = text(row, ColPhone);
        r.duanmian = text(row, ColDuanmian);
        r.liuyu = text(row, ColLiuyu);
        r.river = text(row, ColRiver);
        r.tuoguan = text(row, ColTuoguan);
        r.location = text(row, ColLocation);
        r.func = text(row, ColFunc);
        r.description = text(row, ColDescription);
        r.lastdatatime = text(row, ColLastDataTime);
        r.lastalarmtime = text(row, ColLastAlarmTime);
        r.lastfailuretime = text(row, ColLastFailureTime);
        r.username = text(row, ColUserName);
        r.password = text(row, ColPassword);
        r.computerName = text(row, ColComputerName);
        r.mobileNumber = text(row, ColMobileNumber);
        r.connectMethod = number(row, ColConnectMethod);
        const QString addressName = addressProperty(r.connectMethod);
        if (!addressName.isEmpty())
            r.address = property(r.siteName, addressName);
        r.socketIndex = -1;
        r.connected = viewingInstance && ColIsConnected < row.size() && row[ColIsConnected].toBool();
        r.resendtime = numericOr(property(r.siteName, QStringLiteral("resendtime")), 3);
        r.overtime = numericOr(property(r.siteName, QStringLiteral("overtime")), 3);
        r.stopwait = numericOr(property(r.siteName, QStringLiteral("stopwait")), 0);
        if (i > 0 && !previous.isEmpty() && r.siteName == previous)
            selectIndex = i;
        if (!m_bySid.contains(r.sid)) // the first of equal sids, as the search finds it
            m_bySid.insert(r.sid, i);
        m_records.append(std::move(r));
    }
    m_treeCleared = false;
    endResetModel();

    if (selectRow)
        *selectRow = selectIndex;
    select(selectIndex);
    return true;
}

int SiteList::findBySid(const QString &sid) const
{
    // Every packet looks its station up: remember where each sid was found, and check the
    // remembered place before trusting it (records can be edited through record()).
    const auto hit = m_bySid.constFind(sid);
    if (hit != m_bySid.cend() && *hit < m_records.size() && m_records[*hit].sid == sid)
        return *hit;
    for (const SiteRecord &r : m_records)
        if (r.sid == sid) {
            m_bySid.insert(sid, r.index);
            return r.index;
        }
    return -1;
}

int SiteList::findBySocket(int socketIndex) const
{
    for (const SiteRecord &r : m_records)
        if (r.socketIndex == socketIndex)
            return r.index;
    return -1;
}

void SiteList::select(int index)
{
    if (index < 0 || index >= m_records.size())
        return;
    m_selected = m_records[index];
    Q_EMIT selectionChanged(index);
}

void SiteList::bind(int index, int socketIndex, const QString &peerAddress)
{
    if (index < 0 || index >= m_records.size())
        return;
    SiteRecord &r = m_records[index];
    const bool wasConnected = r.connected;
    r.socketIndex = socketIndex;
    r.address = peerAddress;
    r.connected = true;
    if (!m_selected.siteName.isEmpty() && m_selected.siteName == r.siteName) {
        m_selected.socketIndex = socketIndex;
        m_selected.address = peerAddress;
        m_selected.connected = true;
    }
    if (!wasConnected) // every packet binds again; the tree only hears of a change
        notifyImage(index);
    if (m_batching) {
        if (m_seenMs.size() <= size_t(index))
            m_seenMs.resize(size_t(m_records.size()), -1);
        qint64 &seen = m_seenMs[size_t(index)];
        if (seen < 0)
            m_seenOrder.push_back(index);
        seen = Clock::msecsSinceEpoch();
    } else
        updateSite(QStringLiteral("update site set isconnected=1,lastdatatime=? where sid=?"), {Clock::now(), r.sid});
}

void SiteList::beginBatch() { m_batching = true; }

void SiteList::endBatch()
{
    m_batching = false;
    for (const int index : m_seenOrder) {
        const qint64 ms = std::exchange(m_seenMs[size_t(index)], -1);
        if (index >= m_records.size())
            continue;
        const QString &sid = m_records[index].sid;
        // lastdatatime holds whole seconds: a station heard again within the second it was
        // last written for changes nothing (a flood brings several drains a second).
        const qint64 second = ms / 1000;
        auto written = m_writtenSecond.find(sid);
        if (written != m_writtenSecond.end() && *written == second)
            continue;
        updateSite(QStringLiteral("update site set isconnected=1,lastdatatime=? where sid=?"),
                   {QDateTime::fromMSecsSinceEpoch(ms), sid});
        if (written != m_writtenSecond.end())
            *written = second;
        else
            m_writtenSecond.insert(sid, second);
    }
    m_seenOrder.clear();
}

QString SiteList::unbindSocket(int socketIndex)
{
    if (socketIndex < 1)
        return QString();
    QString name;
    const int index = findBySocket(socketIndex);
    if (index >= 0) {
        SiteRecord &r = m_records[index];
        r.socketIndex = -1;
        r.connected = false;
        name = r.siteName;
        notifyImage(index);
        updateSite(QStringLiteral("update site set isconnected=0 where sid=?"), {r.sid});
        m_writtenSecond.remove(r.sid);
    }
    if (m_selected.socketIndex == socketIndex) {
        m_selected.socketIndex = -1;
        m_selected.connected = false;
    }
    return name;
}

void SiteList::setConnected(int index, bool connected)
{
    if (index < 0 || index >= m_records.size() || m_records[index].connected == connected)
        return;
    m_records[index].connected = connected;
    notifyImage(index);
}

void SiteList::appendRecord(const SiteRecord &record)
{
    if (m_treeCleared) {
        // An emptied tree shows the list again once a station is added to it.
        beginResetModel();
        ++m_generation;
        m_treeCleared = false;
        m_records.append(record);
        m_records.last().index = m_records.size() - 1;
        endResetModel();
        return;
    }
    ++m_generation;
    const int row = m_records.size();
    beginInsertRows({}, row, row);
    m_records.append(record);
    m_records.last().index = row;
    endInsertRows();
}

void SiteList::removeRecord(int index)
{
    if (index < 0 || index >= m_records.size())
        return;
    const bool visible = !m_treeCleared;
    if (visible)
        beginRemoveRows({}, index, index);
    m_records.removeAt(index);
    ++m_generation;
    m_bySid.clear();
    for (int i = index; i < m_records.size(); ++i)
        m_records[i].index = i;
    if (m_selected.index > index)
        --m_selected.index;
    if (visible)
        endRemoveRows();
}

void SiteList::renameSelected(const QString &newName)
{
    const bool hadSelection = hasSelection();
    m_selected.siteName = newName;
    const int index = m_selected.index;
    if (!hadSelection || index < 0 || index >= m_records.size())
        return;
    m_records[index].siteName = newName;
    if (!m_treeCleared) {
        const QModelIndex i = createIndex(index, 0);
        Q_EMIT dataChanged(i, i, {Qt::DisplayRole});
    }
}

void SiteList::notifyImage(int index)
{
    if (m_treeCleared)
        return;
    const QModelIndex i = createIndex(index, 0);
    Q_EMIT dataChanged(i, i, {ImageRole});
}

QModelIndex SiteList::index(int row, int column, const QModelIndex &parent) const
{
    if (!hasIndex(row, column, parent))
        return {};
    return createIndex(row, column);
}

QModelIndex SiteList::parent(const QModelIndex &) const
{
    return {};
}

int SiteList::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || m_treeCleared)
        return 0;
    return m_records.size();
}

int SiteList::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant SiteList::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const SiteRecord &r = m_records[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return r.siteName;
    case ImageRole:
        return r.connected ? 2 : 1;
    case SidRole:
        return r.sid;
    default:
        return {};
    }
}

bool CheckStationLink(const SiteRecord &record)
{
    return record.connected;
}
