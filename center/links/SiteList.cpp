/*
 * Keeps the stations the signed-in user may see as a flat one-column item model, with each
 * station's link state: bound socket, peer address and connected flag. LoadSiteTree rebuilds the
 * list, MergeSiteTree reconciles it with a fresh read and keeps links by sid, and single-record
 * calls append, remove, rename or update in place. bind and unbindSocket follow connections;
 * between beginBatch and endBatch the times a station was heard are gathered and written in one
 * store call. m_selected is a copy of the selected record, so every edit here mirrors its change
 * onto it.
 */
#include "SiteList.h"

#include "Clock.h"
#include "Session.h"
#include "SiteStore.h"

#include <QHash>

#include <cmath>

namespace
{

// The stored value when it reads as a number, else the default.
int numericOr(const QString &value, int fallback)
{
    // An integer is tried first, then a double rounded to nearest: " 4 " gives 4 and "2.6" gives
    // 3. Text that is not a number, is infinite, or has a magnitude of 2e9 or more gives the
    // fallback, which keeps the rounded value within int.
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
    // Methods 2 and 3 share one property; any method other than 1 to 4 has no address property, so
    // recordOf leaves the address empty.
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

} // namespace

SiteList::SiteList(QObject *parent) : QAbstractItemModel(parent) {}

// Fills the link settings from the property table, keyed by (site name, property name). When
// resendtime or overtime is missing the default is 3; for stopwait it is 0. The record starts
// unbound with socketIndex -1, and the caller sets index and connected.
SiteRecord SiteList::recordOf(const SiteRow &row, const QHash<QPair<QString, QString>, QString> &props)
{
    const auto property = [&props](const QString &site, const QString &name) {
        return props.value(qMakePair(site, name));
    };
    SiteRecord r;
    r.siteName = row.siteName;
    r.city = row.city;
    r.province = row.province;
    r.sid = row.sid;
    r.cid = row.cid;
    r.phone = row.phone;
    r.duanmian = row.duanmian;
    r.liuyu = row.liuyu;
    r.river = row.river;
    r.tuoguan = row.tuoguan;
    r.location = row.location;
    r.func = row.func;
    r.description = row.description;
    r.lastdatatime = row.lastdatatime;
    r.lastalarmtime = row.lastalarmtime;
    r.lastfailuretime = row.lastfailuretime;
    r.username = row.username;
    r.password = row.password;
    r.computerName = row.computerName;
    r.mobileNumber = row.mobileNumber;
    r.connectMethod = row.connectMethod;
    const QString addressName = addressProperty(r.connectMethod);
    if (!addressName.isEmpty())
        r.address = property(r.siteName, addressName);
    r.socketIndex = -1;
    r.resendtime = numericOr(property(r.siteName, QStringLiteral("resendtime")), 3);
    r.overtime = numericOr(property(r.siteName, QStringLiteral("overtime")), 3);
    r.stopwait = numericOr(property(r.siteName, QStringLiteral("stopwait")), 0);
    return r;
}

bool SiteList::LoadSiteTree(bool viewingInstance, int *selectRow)
{
    const Session &session = Session::current();
    const QVector<SiteRow> rows = SiteStore::loadSites(session.seesAllStations() ? QString() : session.CurrentUserName);
    beginResetModel();
    // An empty read still resets the model, and rowCount returns 0 while m_treeCleared is set.
    // m_records, m_selected and the sid cache keep the old stations, so lookups and binds still
    // find them.
    if (rows.isEmpty()) {
        // The tree is emptied; the list keeps what it held.
        m_treeCleared = true;
        endResetModel();
        return false;
    }

    const auto props = SiteStore::linkProperties();
    const QString previous = m_selected.siteName;
    int selectIndex = 0;
    m_records.clear();
    ++m_generation;
    // The memory of written seconds is dropped, so the next endBatch writes every station it saw,
    // even within the same second.
    m_writtenSecond.clear();
    m_bySid.clear();
    m_records.reserve(rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        const SiteRow &row = rows[i];
        SiteRecord r = recordOf(row, props);
        r.index = i;
        r.connected = viewingInstance && row.isConnected;
        // The previous selection is found by name, and with duplicate names the last match wins. i
        // > 0 is skipped only because selectIndex already defaults to 0.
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
    // select copies the fresh record into m_selected and emits selectionChanged even when the same
    // station is chosen again.
    select(selectIndex);
    return true;
}

int SiteList::findBySid(const QString &sid) const
{
    // Every packet looks its station up: remember where each sid was found, and check the
    // remembered place before trusting it (records can be edited through record()).
    const auto hit = m_bySid.constFind(sid);
    // A miss or a stale entry falls through to the scan, and the scan caches its first match. An
    // sid that no record holds is never cached, so each lookup of it scans the whole list.
    if (hit != m_bySid.cend() && *hit < m_records.size() && m_records[*hit].sid == sid)
        return *hit;
    for (const SiteRecord &r : m_records)
        if (r.sid == sid) {
            // Caching r.index relies on each record's index equalling its position, which the
            // load, merge, append, remove and update paths keep.
            m_bySid.insert(sid, r.index);
            return r.index;
        }
    return -1;
}

int SiteList::findBySocket(int socketIndex) const
{
    // The first record with that socket index wins. Every unbound record holds -1, which is why
    // unbindSocket refuses indexes below 1.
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
    // The selected station's link fields are mirrored by name so the copy in m_selected stays
    // current.
    if (!m_selected.siteName.isEmpty() && m_selected.siteName == r.siteName) {
        m_selected.socketIndex = socketIndex;
        m_selected.address = peerAddress;
        m_selected.connected = true;
    }
    if (!wasConnected) // every packet binds again; the tree only hears of a change
        notifyImage(index);
    // In a batch the time is only remembered. m_seenMs grows to the list's size on demand, with -1
    // meaning not seen. The first sighting appends the index to m_seenOrder so that endBatch
    // writes each station once; later sightings only move its time forward. Outside a batch each
    // bind writes to the store at once.
    if (m_batching) {
        if (m_seenMs.size() <= size_t(index))
            m_seenMs.resize(size_t(m_records.size()), -1);
        qint64 &seen = m_seenMs[size_t(index)];
        if (seen < 0)
            m_seenOrder.push_back(index);
        seen = Clock::msecsSinceEpoch();
    } else
        SiteStore::markConnected(r.sid, Clock::now());
}

void SiteList::beginBatch()
{
    m_batching = true;
}

void SiteList::endBatch(bool write)
{
    m_batching = false;
    // Without write the batch is dropped: the gathered times go back to -1 so the next batch
    // starts empty.
    if (!write) {
        for (const int index : m_seenOrder)
            m_seenMs[size_t(index)] = -1;
        m_seenOrder.clear();
        return;
    }
    QList<QPair<QString, QDateTime>> seen;
    for (const int index : m_seenOrder) {
        const qint64 ms = std::exchange(m_seenMs[size_t(index)], -1);
        // The exchange above has already reset the slot, so an index that is no longer in the list
        // is simply skipped.
        if (index >= m_records.size())
            continue;
        const QString &sid = m_records[index].sid;
        // lastdatatime holds whole seconds: a station heard again within the second it was
        // last written for changes nothing (a flood brings several drains a second).
        const qint64 second = ms / 1000;
        auto written = m_writtenSecond.find(sid);
        // For example, a station written for second 50 and heard again at 50900 ms falls in second
        // 50 and gets no row.
        if (written != m_writtenSecond.end() && *written == second)
            continue;
        seen.append({sid, QDateTime::fromMSecsSinceEpoch(ms)});
    }
    m_seenOrder.clear();
    SiteStore::markConnectedAll(seen); // throws on a fault of the database: nothing is remembered
    // The seconds are remembered only after the store accepted every row, taken from the same
    // millisecond times that were written.
    for (const auto &[sid, lastData] : seen)
        m_writtenSecond.insert(sid, lastData.toMSecsSinceEpoch() / 1000);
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
        // The written second is forgotten as well, so after a reconnect the next batch writes the
        // station's time even within the same second.
        SiteStore::markDisconnected(r.sid);
        m_writtenSecond.remove(r.sid);
    }
    // The selection is matched by socket index rather than by the record found, so it is cleared
    // even when no record held that socket.
    if (m_selected.socketIndex == socketIndex) {
        m_selected.socketIndex = -1;
        m_selected.connected = false;
    }
    return name;
}

void SiteList::setConnected(int index, bool connected)
{
    // When the state already matches nothing happens, so repeated calls emit no dataChanged.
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
        // A reset is used rather than an insert, since rowCount reported 0 while the tree was
        // cleared and now reports every record at once.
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
    // While the tree is cleared the view has no rows, so no removal is announced.
    const bool visible = !m_treeCleared;
    if (visible)
        beginRemoveRows({}, index, index);
    // Both index and name must agree, since m_selected is a copy that may refer to an older list.
    const bool wasSelected = m_selected.index == index && m_selected.siteName == m_records[index].siteName;
    m_records.removeAt(index);
    ++m_generation;
    // Later records move up by one, so their indexes are renumbered and the cached positions are
    // dropped. For example, removing index 2 of 5 turns old 3 and 4 into 2 and 3.
    m_bySid.clear();
    for (int i = index; i < m_records.size(); ++i)
        m_records[i].index = i;
    if (wasSelected)
        m_selected = SiteRecord(); // the caller selects another station
    else if (m_selected.index > index)
        --m_selected.index;
    if (visible)
        endRemoveRows();
}

void SiteList::renameSelected(const QString &newName)
{
    const bool hadSelection = hasSelection();
    m_selected.siteName = newName;
    const int index = m_selected.index;
    // The copy in m_selected is renamed even without a valid row; the list record is renamed only
    // when the selection's index is in range. The sid cache stays valid because the sid does not
    // change.
    if (!hadSelection || index < 0 || index >= m_records.size())
        return;
    m_records[index].siteName = newName;
    if (!m_treeCleared) {
        const QModelIndex i = createIndex(index, 0);
        Q_EMIT dataChanged(i, i, {Qt::DisplayRole});
    }
}

namespace
{
// The fields of a station as the database has them (not its link state).
bool sameStation(const SiteRecord &a, const SiteRecord &b)
{
    // Link state, address, index and the three last-time fields are not compared, so a merge whose
    // only differences are those times counts as unchanged.
    return a.siteName == b.siteName && a.city == b.city && a.province == b.province && a.sid == b.sid &&
           a.cid == b.cid && a.phone == b.phone && a.duanmian == b.duanmian && a.liuyu == b.liuyu &&
           a.river == b.river && a.tuoguan == b.tuoguan && a.location == b.location && a.func == b.func &&
           a.description == b.description && a.username == b.username && a.password == b.password &&
           a.computerName == b.computerName && a.mobileNumber == b.mobileNumber && a.connectMethod == b.connectMethod &&
           a.resendtime == b.resendtime && a.overtime == b.overtime && a.stopwait == b.stopwait;
}

// Copies the link state of a record that stays onto its new form.
void keepLink(SiteRecord &to, const SiteRecord &from)
{
    to.socketIndex = from.socketIndex;
    to.connected = from.connected;
    // A bound record keeps its peer address; an unbound one keeps the address from the properties,
    // as recordOf set it.
    if (from.socketIndex > 0)
        to.address = from.address; // the peer's address while it is bound
}
} // namespace

SiteList::MergeResult SiteList::MergeSiteTree(bool viewingInstance)
{
    MergeResult result;
    const Session &session = Session::current();
    const std::optional<QVector<SiteRow>> rows =
        SiteStore::readSites(session.seesAllStations() ? QString() : session.CurrentUserName);
    // A failed read leaves the list untouched and reports read as false.
    if (!rows)
        return result;
    result.read = true;
    const auto props = SiteStore::linkProperties();

    // The new list in database order; a station that stays is found by its sid (what its
    // packets carry), so a rename keeps its connection.
    QVector<SiteRecord> fresh;
    fresh.reserve(rows->size());
    std::vector<bool> taken(size_t(m_records.size()), false);
    QHash<QString, QVector<int>> oldBySid;
    for (const SiteRecord &r : std::as_const(m_records))
        oldBySid[r.sid].append(r.index);
    QVector<int> from; // old position of each new record, -1 for a new station
    for (const SiteRow &row : *rows) {
        SiteRecord r = recordOf(row, props);
        int old = -1;
        // Old records are grouped by sid and handed out in list order, each at most once. With two
        // old stations of one sid, the first new row of that sid takes the first and the second
        // takes the next; a third new row is treated as a new station.
        for (const int candidate : oldBySid.value(r.sid))
            if (!taken[size_t(candidate)]) {
                old = candidate;
                taken[size_t(candidate)] = true;
                break;
            }
        if (old >= 0)
            keepLink(r, m_records[old]);
        else
            r.connected = viewingInstance && row.isConnected;
        r.index = int(fresh.size());
        from.append(old);
        fresh.append(std::move(r));
    }

    bool sameRows = !m_treeCleared && fresh.size() == m_records.size();
    for (int i = 0; sameRows && i < fresh.size(); ++i)
        sameRows = from[i] == i && fresh[i].siteName == m_records[i].siteName;
    QVector<int> edited;
    for (int i = 0; sameRows && i < fresh.size(); ++i)
        if (!sameStation(fresh[i], m_records[i]))
            edited.append(i);
    // Nothing differs: no signal is sent, the selection is untouched and changed stays false.
    if (sameRows && edited.isEmpty())
        return result;
    result.changed = true;

    // The selected station: by name, else by sid (renamed elsewhere), else the first one.
    const bool hadSelection = hasSelection();
    int selectIndex = -1;
    if (hadSelection) {
        // First a station of the same name is looked for. Then the record that came from the
        // selected old position with the same sid is tried, so a rename made elsewhere keeps the
        // selection.
        for (int i = 0; i < fresh.size() && selectIndex < 0; ++i)
            if (fresh[i].siteName == m_selected.siteName)
                selectIndex = i;
        for (int i = 0; i < fresh.size() && selectIndex < 0; ++i)
            if (from[i] >= 0 && from[i] == m_selected.index && fresh[i].sid == m_selected.sid)
                selectIndex = i;
    }

    if (sameRows) {
        for (const int i : edited)
            m_records[i] = fresh[i];
        ++m_generation;
        m_bySid.clear();
        for (const int i : edited) {
            const QModelIndex at = createIndex(i, 0);
            Q_EMIT dataChanged(at, at, {Qt::DisplayRole, ImageRole, SidRole});
        }
    } else {
        beginResetModel();
        m_records = std::move(fresh);
        m_treeCleared = false;
        ++m_generation;
        m_bySid.clear();
        // After a reset only the written seconds of sids still listed are kept. The batch
        // sightings are dropped because their indexes may now point to other stations.
        QHash<QString, qint64> written;
        for (const SiteRecord &r : std::as_const(m_records))
            if (m_writtenSecond.contains(r.sid))
                written.insert(r.sid, m_writtenSecond.value(r.sid));
        m_writtenSecond = std::move(written);
        m_seenMs.clear();
        m_seenOrder.clear();
        endResetModel();
        result.rowsChanged = true;
    }

    // A found selection is refreshed without a signal. Otherwise the first station is selected
    // with a signal, and an empty list clears the selection, reporting a change only if there was
    // one.
    if (selectIndex >= 0) {
        m_selected = m_records[selectIndex];
    } else if (!m_records.isEmpty()) {
        result.selectionChanged = true;
        select(0);
    } else {
        result.selectionChanged = hadSelection;
        m_selected = SiteRecord();
    }
    return result;
}

void SiteList::updateRecord(int index, const SiteRecord &fields)
{
    if (index < 0 || index >= m_records.size())
        return;
    SiteRecord r = fields;
    keepLink(r, m_records[index]);
    // The address stays as it was whatever keepLink chose, so editing the fields never changes the
    // address, and index is forced to the position.
    r.address = m_records[index].address;
    r.index = index;
    // The selection test uses the old name, before the record is replaced.
    const bool selected = m_selected.index == index && m_selected.siteName == m_records[index].siteName;
    m_records[index] = r;
    ++m_generation;
    m_bySid.clear();
    if (selected)
        m_selected = r;
    if (!m_treeCleared) {
        const QModelIndex at = createIndex(index, 0);
        // ImageRole is not signalled because the link state is kept.
        Q_EMIT dataChanged(at, at, {Qt::DisplayRole, SidRole});
    }
}

void SiteList::notifyImage(int index)
{
    // No signal is sent while the tree is cleared, since the view holds no rows.
    if (m_treeCleared)
        return;
    const QModelIndex i = createIndex(index, 0);
    Q_EMIT dataChanged(i, i, {ImageRole});
}

QModelIndex SiteList::index(int row, int column, const QModelIndex &parent) const
{
    // hasIndex checks against rowCount and columnCount, so no index is made while the tree is
    // cleared.
    if (!hasIndex(row, column, parent))
        return {};
    return createIndex(row, column);
}

QModelIndex SiteList::parent(const QModelIndex &) const
{
    // Every item is top-level in this flat list.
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
        // The image value is 2 for a connected station and 1 otherwise.
        return r.connected ? 2 : 1;
    case SidRole:
        return r.sid;
    default:
        return {};
    }
}

bool CheckStationLink(const SiteRecord &record)
{
    // Only the connected flag is read; the socket index is not checked.
    return record.connected;
}
