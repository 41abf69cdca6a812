#pragma once
// The station side of one copy of the centre: the site list, the receive and send queues,
// the socket server (communication instance only), and the three timers whose duties move
// data between them. The window and the headless service both run it and only show what it
// reports; it alone decides the role-dependent duties.
// Threading: user-interface thread; the socket server runs its own thread inside.
#include "SiteList.h"
#include "StationQueues.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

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

    // Loads the site list; the communication instance (level 1) listens on `port`. Starts the
    // three timers.
    void start(bool communicationInstance, quint16 port = 2000);
    // Loads the site list for the role without opening a socket server or starting the timers;
    // the send queue and the parser use the transport given with setTransport (tests, tools
    // drive the ticks themselves).
    void startWithoutServer(bool communicationInstance);
    // Stops the timers, closes every connection, drops the bindings and empties the queues
    // (exit, user switch).
    void stop();
    bool isCommunicationInstance() const { return m_communication; }

    SiteList &sites() { return m_sites; }
    SendQueue &sendQueue() { return m_sendQueue; }
    ReceiveQueue &receiveQueue() { return m_receiveQueue; }
    StationServer *server() { return m_server.get(); }
    // The transport the send queue writes to (the server, or a fake in tests).
    void setTransport(StationTransport *transport);

    // "BackupWay": 1 makes Timer1 announce the weekly backup.
    void setBackupway(int backupway) { m_backupway = backupway; }
    const QTimer &timer1() const { return m_timer1; }
    bool timersActive() const { return m_timer5.isActive(); }

    // Timer5 (200 ms): every waiting block within a time budget, stored in one transaction,
    // then one send-queue step.
    void tick200ms();
    // Timer1 (1 s): weeklyBackupDue at Monday 00:00:01 when chosen, secondElapsed, then in the
    // communication instance ExecuteUserCommands.
    void tick1s();
    void tick1s(const QDateTime &now);
    // Timer2 (each minute, just after it begins): at minute 0 RequestRuntimeAll; a viewing
    // instance then RefreshStationStates and viewsNeedRefresh.
    void tick60s();
    void tick60s(const QDateTime &now);

    void ExecuteUserCommands();
    void RequestRuntimeAll();
    void RefreshStationStates();

Q_SIGNALS:
    void realTimeStored(const QString &sid);
    void runStatusStored(const QString &sid);
    void alarmsStored(const QString &sid);
    // Viewing instance, each minute: the selected station's views should be read again.
    void viewsNeedRefresh();
    // Timer1, each second, after the backup and before the user commands.
    void secondElapsed();
    // Timer1 at Monday 00:00:01 when "BackupWay" is 1.
    void weeklyBackupDue();

private:
    void onAccepted(int socketIndex, const QString &peer);
    void onDisconnected(int socketIndex);
    void loadSites();
    void startTimers();
    void armMinuteTimer();
    void makeParser();
    // Checks and stores waiting blocks, oldest first, in one transaction.
    void drainReceiveQueue();
    void scheduleDrain();
    // Writes the centre-log rows of the acceptances since the last tick, in one transaction.
    void writeAcceptLog();

    bool m_communication = false;
    int m_backupway = 0;
    QTimer m_timer5, m_timer1, m_timer2;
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
