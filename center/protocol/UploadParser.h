#pragma once
// ParseStationPacket: identifies the station by MN and its password, binds it to the
// connection, and stores the packet's content by CN. Each packet is stored in one atomic
// step (one statement, or a savepoint around several, inside the drain's transaction), so
// one bad packet costs no other its rows. Values are bound; a factor code becomes a column only when the table has it.
// Threading: user-interface thread.
#include "ReceiveCheck.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVarLengthArray>

#include <memory>
#include <vector>

class SiteList;
class StationTransport;

class UploadParser : public QObject, public PacketSink {
    Q_OBJECT
public:
    UploadParser(SiteList &sites, StationTransport *transport, QObject *parent = nullptr);
    ~UploadParser() override;

    Result ParseStationPacket(int socketIndex, const QString &packet) override;

    // Between these two (one receive drain, one transaction) the shared connection is taken
    // once, not for every packet.
    void beginBatch();
    void endBatch();
    // A registered station's name and password are read from the site table at most every
    // StationCacheMs; a station not found is looked up again with its next packet. After a
    // station is edited in this program, forgetStations() makes the next packet read it anew.
    static constexpr qint64 StationCacheMs = 10000;
    void forgetStations();

Q_SIGNALS:
    // Stored data of a station, for refreshing its views when it is the selected one.
    void realTimeStored(const QString &sid);
    void runStatusStored(const QString &sid);
    void alarmsStored(const QString &sid);

private:
    struct Packet {
        int socketIndex = -1;
        int cn = 0;
        QString mn, name, address;
        // CP split at ";" (views into the packet): the time item, then the values
        QVarLengthArray<QStringView, 48> items;
    };
    enum class Stored { Nothing, RealTime, RunStatus, Alarms, Other };

    Stored store(const Packet &p);
    Stored storeRealTime(const Packet &p);
    Stored storeHistory(const Packet &p);
    bool storeDevices(const Packet &p, const QString &table, const QString &valueColumn, const QString &duplicateText);
    Stored storeAlarms(const Packet &p);
    void announce(const Packet &p, const QString &text) const;
    // The time of the first item after `offset` characters; *time is only filled when given.
    bool readTime(const Packet &p, int offset, QDateTime *time, QString *text) const;
    void reportItem(const Packet &p, const QString &time, const QString &text) const;
    void reportItems(const Packet &p, const QString &time, const QStringList &missing,
                     const QStringList &badValues) const;
    bool hasRowInSecond(const QString &table, const QString &timeColumn, const QString &mn, const QDateTime &time);

    class Statements;
    class TableColumns;
    struct Station {
        QString name, password;
        qint64 readAtMs = 0; // monotonic
    };

    // What the last packet on each connection element found: a station keeps its
    // connection, so its next packet needs no look-up by sid (compared, not hashed). The
    // site place counts while the list's generation stands (a record edited in place is
    // seen when the station entry expires with the station cache).
    struct Known {
        QString mn;       // empty: nothing known
        Station station;  // a copy of m_stations' entry, expiring with it
        int siteIndex = -1;
        quint64 siteGeneration = 0;
        bool siteKnown = false;
    };
    // The station of `mnView` for a packet on `socketIndex` (nullptr: not registered); *mn
    // receives the sid as text, *known the element's entry when there is one.
    const Station *findStation(int socketIndex, QStringView mnView, QString *mn, Known **known);
    int siteIndex(const QString &mn, Known *known);

    SiteList &m_sites;
    StationTransport *m_transport;
    std::unique_ptr<Statements> m_statements;
    bool m_batching = false; // the connection is taken once per drain
    QHash<QString, Station> m_stations; // sid -> what the site table said
    std::vector<Known> m_known;         // by connection element
    QString m_timeText;                 // a real-time packet's time as stored, reused
};
