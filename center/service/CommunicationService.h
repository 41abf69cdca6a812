#pragma once
// The station side of one copy of the centre: the site list, the receive and send queues,
// the socket server (communication instance only) and the timer duties that move data
// between them. Windows and the headless service both drive it.
// Threading: user-interface thread; the socket server runs its own thread inside.
#include "SiteList.h"
#include "StationQueues.h"

#include <QDateTime>
#include <QObject>

#include <memory>
#include <vector>

class StationServer;
class StationTransport;
class UploadParser;

class CommunicationService : public QObject
{
    Q_OBJECT
public:
    // Time a drain may take before it leaves the rest of the waiting blocks to a follow-up
    // drain, so the window keeps answering under a flood.
    static constexpr int DrainBudgetMs = 150;
    // So many waiting blocks start a drain before the next tick.
    static constexpr size_t EarlyDrainBlocks = 256;

    explicit CommunicationService(QObject *parent = nullptr);
    ~CommunicationService() override;

    // Loads the site list; the communication instance (level 1) listens on `port`.
    void start(bool communicationInstance, quint16 port = 2000);
    // Loads the site list for the role without opening a socket server; the send queue and
    // the parser use the transport given with setTransport (tests, tools).
    void startWithoutServer(bool communicationInstance);
    // Closes every connection, drops the bindings and empties the queues (exit, user switch).
    void stop();
    bool isCommunicationInstance() const { return m_communication; }

    SiteList &sites() { return m_sites; }
    SendQueue &sendQueue() { return m_sendQueue; }
    ReceiveQueue &receiveQueue() { return m_receiveQueue; }
    StationServer *server() { return m_server.get(); }
    // The transport the send queue writes to (the server, or a fake in tests).
    void setTransport(StationTransport *transport);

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
    void loadSites();
    void makeParser();
    // Checks and stores waiting blocks, oldest first, in one transaction.
    void drainReceiveQueue();
    void scheduleDrain();
    // Writes the centre-log rows of the acceptances since the last tick, in one transaction.
    void writeAcceptLog();

    bool m_communication = false;
    bool m_drainScheduled = false;
    SiteList m_sites;
    ReceiveQueue m_receiveQueue;
    SendQueue m_sendQueue;
    std::unique_ptr<StationServer> m_server;
    std::unique_ptr<UploadParser> m_parser;
    StationTransport *m_transport = nullptr;
    struct AcceptLine {
        QDateTime time;
        QString text;
    };
    std::vector<AcceptLine> m_acceptLog;
};
