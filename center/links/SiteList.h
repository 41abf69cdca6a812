#pragma once
// The in-memory site list: one record per station in display order with its link state,
// the selected-station copy, and the station tree as an item model over the list
// (one top-level row per record; ImageRole 1 = not connected, 2 = connected).
// Threading: user-interface thread only.
#include <QAbstractItemModel>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVector>

#include <vector>

struct SiteRow;

struct SiteRecord {
    int index = 0; // position in the list; tree node number = index + 1
    QString siteName, city, province, sid;
    int cid = 0;
    QString phone, duanmian, liuyu, river, tuoguan, location, func, description, lastdatatime, lastalarmtime,
        lastfailuretime, username, password, computerName, mobileNumber;
    int connectMethod = 0; // 1 dial-up, 2 GPRS, 3 LAN, 4 ADSL, 5 GPRS DTU, 6 satellite
    QString address;       // from PSTNIP/GPRSIP/LANIP, replaced by the peer address on binding
    int socketIndex = -1;  // element the station is bound to, -1 when not bound
    bool connected = false;
    int resendtime = 3;
    int overtime = 3;
    int stopwait = 0;
};

class SiteList : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Roles { ImageRole = Qt::UserRole + 1, SidRole };

    explicit SiteList(QObject *parent = nullptr);

    // Builds the list from the database for the signed-in user (all stations for "管理员",
    // else the assigned ones). Without rows the list keeps its content and returns false.
    // viewingInstance: take `connected` from site.isconnected. Selects the previously selected
    // station again (or the first) and returns its row in *selectRow.
    bool LoadSiteTree(bool viewingInstance, int *selectRow = nullptr);

    // What MergeSiteTree changed.
    struct MergeResult {
        bool read = false;             // false: the read failed and nothing changed
        bool changed = false;          // some record was added, removed or edited
        bool rowsChanged = false;      // the rows of the tree were rebuilt
        bool selectionChanged = false; // the selected station is gone: another one is selected
    };
    // Reads the site list again for the signed-in user and takes over what changed in the
    // database (stations added, edited, renamed or deleted by any copy of the centre). A
    // station that stays (same sid) keeps its connection, socket and address; in a viewing
    // instance a new one takes `connected` from site.isconnected. A failed read changes nothing.
    MergeResult MergeSiteTree(bool viewingInstance);

    int size() const { return m_records.size(); }
    SiteRecord &record(int index) { return m_records[index]; }
    const SiteRecord &record(int index) const { return m_records[index]; }
    const QVector<SiteRecord> &records() const { return m_records; }
    // First record with this sid, or -1.
    int findBySid(const QString &sid) const;
    // Changes whenever records are loaded, added or removed (positions found before may be
    // stale).
    quint64 generation() const { return m_generation; }
    // First record bound to this socket element, or -1.
    int findBySocket(int socketIndex) const;

    // The selected station: a copy of its record, kept in step on binding and closing.
    const SiteRecord &selected() const { return m_selected; }
    QString selectedName() const { return m_selected.siteName; }
    void select(int index);
    bool hasSelection() const { return !m_selected.siteName.isEmpty(); }

    // Binding a station to a connection (first valid packet) and dropping it (close).
    // Both update the tree image, the selected copy and site.isconnected/lastdatatime.
    void bind(int index, int socketIndex, const QString &peerAddress);
    // Returns the station's name when one was bound to this element, else an empty string.
    QString unbindSocket(int socketIndex);
    // Between these two, bindings write site.isconnected/lastdatatime once per station at the
    // end (the receive drain stores many packets of one station in one transaction).
    // endBatch throws DbError when the database failed (the drain is then done again); with
    // `write` false (the drain failed) it writes nothing.
    void beginBatch();
    void endBatch(bool write = true);
    void setConnected(int index, bool connected); // tree image and flag only

    // Append a station added by the administration; remove one deleted.
    void appendRecord(const SiteRecord &record);
    void removeRecord(int index);
    void renameSelected(const QString &newName);
    // Replaces the station fields of a record (the link state stays), and of the selected
    // copy when it is that station.
    void updateRecord(int index, const SiteRecord &fields);

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

Q_SIGNALS:
    void selectionChanged(int index);

private:
    void notifyImage(int index);
    // A record of a site row with the link settings of the stored properties.
    static SiteRecord recordOf(const SiteRow &row, const QHash<QPair<QString, QString>, QString> &props);

    QVector<SiteRecord> m_records;
    SiteRecord m_selected;
    bool m_batching = false;
    // While batching: time (ms) of each bound record's last packet (-1: none), by position,
    // and the positions in the order they were first heard.
    std::vector<qint64> m_seenMs;
    std::vector<int> m_seenOrder;
    quint64 m_generation = 0;
    QHash<QString, qint64> m_writtenSecond; // sid -> second last written to lastdatatime
    mutable QHash<QString, int> m_bySid;
    bool m_treeCleared = false; // a load without rows empties the tree but keeps the list
};

// True when the station can be reached now: it is bound (or, in a viewing instance, recorded
// as connected).
bool CheckStationLink(const SiteRecord &record);
