#pragma once
// ParseStationPacket: identifies the station by MN and its password, binds it to the
// connection, and stores the packet's content by CN. Each packet is stored in one atomic
// step (a savepoint inside the tick's transaction), so one bad packet costs no other its
// rows. Values are bound; a factor code becomes a column only when the table has it.
// Threading: user-interface thread.
#include "ReceiveCheck.h"

#include <QObject>

class SiteList;
class StationTransport;

class UploadParser : public QObject, public PacketSink {
    Q_OBJECT
public:
    UploadParser(SiteList &sites, StationTransport *transport, QObject *parent = nullptr);

    Result ParseStationPacket(int socketIndex, const QString &packet) override;

Q_SIGNALS:
    // Stored data of a station, for refreshing its views when it is the selected one.
    void realTimeStored(const QString &sid);
    void runStatusStored(const QString &sid);
    void alarmsStored(const QString &sid);

private:
    SiteList &m_sites;
    StationTransport *m_transport;
};
