#pragma once
// ParseStationPacket: identifies the station by MN and its password, binds it to the
// connection, and stores the packet's content by CN. Each packet is stored in one atomic
// step (a savepoint inside the tick's transaction), so one bad packet costs no other its
// rows. Values are bound; a factor code becomes a column only when the table has it.
// Threading: user-interface thread.
#include "ReceiveCheck.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPair>
#include <QStringList>

#include <memory>

class SiteList;
class StationTransport;

class UploadParser : public QObject, public PacketSink {
    Q_OBJECT
public:
    UploadParser(SiteList &sites, StationTransport *transport, QObject *parent = nullptr);
    ~UploadParser() override;

    Result ParseStationPacket(int socketIndex, const QString &packet) override;

    // Between these two (one receive drain, one transaction) a station's name and password
    // are read from the site table once, not for each of its packets.
    void beginBatch();
    void endBatch();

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
        QStringList items; // CP split at ";": the time item, then the value items
    };
    enum class Stored { Nothing, RealTime, RunStatus, Alarms, Other };

    Stored store(const Packet &p);
    Stored storeRealTime(const Packet &p);
    Stored storeHistory(const Packet &p);
    bool storeDevices(const Packet &p, const QString &table, const QString &valueColumn, const QString &duplicateText);
    Stored storeAlarms(const Packet &p);
    void announce(const Packet &p, const QString &text) const;
    bool readTime(const Packet &p, int offset, QDateTime *time, QString *text) const;
    void reportItem(const Packet &p, const QString &time, const QString &text) const;
    void reportItems(const Packet &p, const QString &time, const QStringList &missing,
                     const QStringList &badValues) const;
    bool hasRowInSecond(const QString &table, const QString &timeColumn, const QString &mn, const QDateTime &time);
    bool insertUnique(const QString &table, const QStringList &columns, const QVariantList &values);

    class Statements;

    SiteList &m_sites;
    StationTransport *m_transport;
    std::unique_ptr<Statements> m_statements;
    bool m_batching = false;
    QHash<QString, QPair<QString, QString>> m_stations; // sid -> (name, password) while batching
};
