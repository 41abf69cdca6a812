#pragma once
// The station side of one copy of the centre: the site list, the receive and send queues,
// the socket server (communication instance only) and the timer duties that move data
// between them. Windows and the headless service both drive it.
// Threading: user-interface thread; the socket server runs its own thread inside.
#include "SiteList.h"
#include "StationQueues.h"

#include <QObject>

#include <memory>

class StationServer;
class StationTransport;
class UploadParser;

class CommunicationService : public QObject {
    Q_OBJECT
public:
    explicit CommunicationService(QObject *parent = nullptr);
    ~CommunicationService() override;

    // Loads the site list; the communication instance (level 1) listens on `port`.
    void start(bool communicationInstance, quint16 port = 2000);
    // Closes every connection and empties the queues (exit, user switch).
    void stop();
    bool isCommunicationInstance() const { return m_communication; }

    SiteList &sites() { return m_sites; }
    SendQueue &sendQueue() { return m_sendQueue; }
    ReceiveQueue &receiveQueue() { return m_receiveQueue; }
    StationServer *server() { return m_server.get(); }
    // The transport the send queue writes to (the server, or a fake in tests).
    void setTransport(StationTransport *transport) { m_transport = transport; }

    // Timer5 (200 ms): every waiting block within a time budget, stored in one transaction,
    // then one send-queue step.
    void tick200ms();
    // Timer1 (1 s), communication instance: ExecuteUserCommands.
    void tick1s();
    // Timer2 (60 s): at minute 0 RequestRuntimeAll; viewing instance RefreshStationStates.
    void tick60s();

    void ExecuteUserCommands();
    void RequestRuntimeAll();
    void RefreshStationStates();

Q_SIGNALS:
    void realTimeStored(const QString &sid);
    void runStatusStored(const QString &sid);
    void alarmsStored(const QString &sid);
    // Viewing instance, each minute: the selected station's views should be read again.
    void viewsNeedRefresh();

private:
    void onAccepted(int socketIndex, const QString &peer);
    void onDisconnected(int socketIndex);

    bool m_communication = false;
    SiteList m_sites;
    ReceiveQueue m_receiveQueue;
    SendQueue m_sendQueue;
    std::unique_ptr<StationServer> m_server;
    std::unique_ptr<UploadParser> m_parser;
    StationTransport *m_transport = nullptr;
};
