#pragma once
// ParseStationPacket: identifies the station by MN and its password, binds it to the
// connection, has the packet decoded (center/codec) and stored by CN (store/UploadStore), and
// writes the status lines. Each packet is stored in one atomic step (one statement, or a
// savepoint around several, inside the drain's transaction), so one bad packet costs no other
// its rows. A packet whose station cannot be read from the database is kept for later.
// Threading: user-interface thread.
#include "BlockIntake.h"
#include "UploadStore.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class SiteList;
class StationTransport;

class UploadParser : public QObject, public PacketSink
{
    Q_OBJECT
public:
    UploadParser(SiteList &sites, StationTransport *transport, QObject *parent = nullptr);
    ~UploadParser() override;

    // Keep when the station could not be read from the database ("数据库读取失败…"): the
    // packet is neither stored nor refused. A fault of the database itself (DBIO::isFault)
    // throws its DbError: the caller's transaction is lost and its packets are to be handled
    // again.
    Result ParseStationPacket(int socketIndex, const QString &packet) override;

    // Between these two (one receive drain, one transaction) the shared connection is taken
    // once, not for every packet.
    // On PostgreSQL the real-time and history rows of the drain are sent together by flush(),
    // before the commit; their duplicate and failure lines come then. flush throws DbError
    // when the database fails.
    void beginBatch();
    void flush();
    void endBatch();
    // A registered station's name and password are read from the site table at most every
    // StationCacheMs; a station not found is looked up again with its next packet. After a
    // station is edited in this program, forgetStations() makes the next packet read it anew.
    static constexpr qint64 StationCacheMs = 10000;
    void forgetStations();
    // The next packets came over a connection that has closed since (peer: its address):
    // their data is stored, but they bind nothing. nullptr: an open connection.
    void setClosedOrigin(const QString *peer) { m_closedPeer = peer; }

Q_SIGNALS:
    // Stored data of a station, for refreshing its views when it is the selected one.
    void realTimeStored(const QString &sid);
    void runStatusStored(const QString &sid);
    void alarmsStored(const QString &sid);

private:
    // The packet being handled: its decoded value and its station.
    struct Packet {
        const DecodedPacket &decoded;
        QString mn, name, address;
    };
    enum class Stored { Nothing, RealTime, RunStatus, Alarms, Other };

    Stored store(const Packet &p);
    Stored storeRow(const Packet &p, bool history);
    Stored storeRealTime(const Packet &p);
    Stored storeHistory(const Packet &p);
    bool storeDevices(const Packet &p, UploadStore::DeviceTable table, const QString &duplicateText);
    Stored storeAlarms(const Packet &p);
    void announce(const Packet &p, const QString &text) const;
    // False, after its status line, when the packet's time is not valid.
    bool timeValid(const Packet &p) const;
    void reportItem(const Packet &p, const QString &text) const;
    // When the store defers the next insert, gives it the function that tells its outcome
    // and returns true.
    bool deferOutcome(const Packet &p, bool history);

    struct Station {
        QString name, password;
        qint64 readAtMs = 0; // monotonic
    };

    // What the last packet on each connection element found: a station keeps its
    // connection, so its next packet needs no look-up by sid (compared, not hashed). The
    // site place counts while the list's generation stands (a record edited in place is
    // seen when the station entry expires with the station cache).
    struct Known {
        QString mn;      // empty: nothing known
        Station station; // a copy of m_stations' entry, expiring with it
        int siteIndex = -1;
        quint64 siteGeneration = 0;
        bool siteKnown = false;
    };
    // The station of `mnView` for a packet on `socketIndex` (nullptr: not registered); *mn
    // receives the sid as text, *known the element's entry when there is one. Throws DbError
    // when the site table cannot be read.
    const Station *findStation(int socketIndex, QStringView mnView, QString *mn, Known **known);
    int siteIndex(const QString &mn, Known *known);

    SiteList &m_sites;
    StationTransport *m_transport;
    const QString *m_closedPeer = nullptr;
    std::unique_ptr<UploadStore> m_store;
    bool m_batching = false;            // the connection is taken once per drain
    QHash<QString, Station> m_stations; // sid -> what the site table said
    std::vector<Known> m_known;         // by connection element
};
