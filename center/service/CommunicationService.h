#pragma once
// The station side of one copy of the centre: the site list, the receive and send queues,
// the socket server (communication instance only), and the three timers whose duties move
// data between them. The window and the headless service both run it and only show what it
// reports; it alone decides the role-dependent duties.
// Threading: user-interface thread; the socket server runs its own thread inside.
#include "LeaseStore.h"
#include "ReceiveJournal.h"
#include "SiteList.h"
#include "StationQueues.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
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

    // Loads the site list and starts the three timers. A copy that asks for the communication
    // role (level 1) takes it when no other copy holds it: it then listens on `port` and renews
    // the role every few seconds; otherwise it runs as a viewing instance (and, as a standby,
    // takes the role over once the holder's lease expires).
    void start(bool communicationInstance, quint16 port = 2000);
    // Service mode: a copy that cannot take the role waits for it.
    void setStandby(bool standby) { m_standby = standby; }
    // The lease expires this long after its holder's last renewal (dbconfig.sys
    // "RoleLeaseSeconds" may set another for tests); it is renewed six times as often.
    static constexpr int DefaultLeaseSeconds = 30;
    static int leaseSeconds();
    // Renews the role, or (standby) tries to take it; run by a timer of its own.
    void leaseTick();
    // "通信实例（本机）" or the viewing instance with the holder's host, process and user.
    QString roleHolderText();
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

    // Received blocks wait for the journal at most this long before they are written.
    static constexpr int JournalIntervalMs = 20;
    // Timer5 (200 ms): every waiting block within a time budget, stored in one transaction,
    // then one send-queue step. A packet whose station the database could not tell is kept
    // with the rest of its block at the front of the queue, and the drain ends there: the
    // next try is the next tick's. When the database fails (the commit, or a fault such as a
    // lost connection or a lock held past the busy timeout) every block of the drain goes back
    // to the front of the queue in order, the connection is repaired, and the next tick tries
    // again; the status pane says once that the database failed and once that it is back.
    void tick200ms();
    // While the database is away, received blocks beyond this many bytes wait in the receive
    // journal instead of memory (centre property "receivememorymb", in MB).
    static constexpr qint64 DefaultMemoryBound = 256ll << 20;
    bool databaseDown() const { return m_databaseDown; }
    // The receive journal's folder: beside the SQLite catalog, or beside dbconfig.sys.
    static QString journalFolder();
    // Timer1 (1 s): weeklyBackupDue at Monday 00:00:01 when chosen, secondElapsed, then in the
    // communication instance ExecuteUserCommands.
    void tick1s();
    void tick1s(const QDateTime &now);
    // Timer2 (each minute, just after it begins): ReloadSites; at minute 0 RequestRuntimeAll; a
    // viewing instance then RefreshStationStates and viewsNeedRefresh.
    void tick60s();
    void tick60s(const QDateTime &now);

    // The close of a station's connection, as the socket server reports it.
    void connectionClosed(int socketIndex);

    void ExecuteUserCommands();
    void RequestRuntimeAll();
    void RefreshStationStates();
    // Takes over the stations that any copy of the centre added, edited, renamed or deleted
    // (bound connections stay) and has the parser read the stations' names and passwords anew.
    void ReloadSites();
    // After a restore of the catalog: the site list read anew, every station shown as not
    // connected until it sends again (its connection stays open).
    void reloadAfterRestore();
    // A station was edited in this copy: its next packet reads name and password anew.
    void stationsEdited();
    // Stops the timers' duties (and the drain with them) for a while, and starts them again.
    void pauseTimers();
    void resumeTimers();

Q_SIGNALS:
    // This copy took or gave up the communication role.
    void roleChanged();
    void realTimeStored(const QString &sid);
    void runStatusStored(const QString &sid);
    void alarmsStored(const QString &sid);
    // Viewing instance, each minute: the selected station's views should be read again.
    void viewsNeedRefresh();
    // Timer1, each second, after the backup and before the user commands.
    void secondElapsed();
    // Timer1 at Monday 00:00:01 when "BackupWay" is 1.
    void weeklyBackupDue();
    // ReloadSites changed the list; selectionMoved: the selected station is another one now.
    void sitesReloaded(bool selectionMoved);

private:
    void onAccepted(int socketIndex, const QString &peer);
    void onDisconnected(int socketIndex);
    void loadSites();
    void startServer();
    void closeServer();
    bool takeRole();
    void takeOver();
    void stepDown();
    void reportHolder();
    static LeaseHolder self();
    void startTimers();
    void armMinuteTimer();
    void makeParser();
    // Checks and stores waiting blocks, oldest first, in one transaction. A tick's drain also
    // tries a database that failed again.
    void drainReceiveQueue(bool tick = false);
    // Journals the blocks that have no place in the journal yet, and keeps what waits in memory
    // within the bound (the rest waits in the journal from m_spillFrom on).
    std::deque<RevBuffer> takeWaiting();
    void openJournal();
    void closeJournal();
    // The journal's writer: every few milliseconds the blocks received since are written
    // (one write and one fdatasync) and handed on to the drain.
    void writeJournal();
    void databaseFailed(const QString &error);
    void databaseBack();
    void scheduleDrain();
    // Writes the centre-log rows of the acceptances since the last tick, in one transaction.
    void writeAcceptLog();

    bool m_communication = false;
    bool m_wantsRole = false;
    bool m_standby = false;
    quint16 m_port = 2000;
    QTimer m_leaseTimer;
    int m_backupway = 0;
    QTimer m_timer5, m_timer1, m_timer2;
    bool m_drainScheduled = false;
    bool m_keptForTick = false; // the last drain kept a packet: no drain before the next tick
    bool m_pausedActive = false;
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
    // Acceptances per address in the current minute.
    static constexpr int AcceptsPerMinute = 60;
    struct AcceptRate {
        qint64 minute = -1;
        int count = 0;
        int over = 0; // beyond AcceptsPerMinute, counted into one line and row
    };
    QHash<QString, AcceptRate> m_acceptRates;
    bool m_stopping = false;
    ReceiveJournal m_journal;
    std::thread m_journalWriter;
    std::mutex m_writerMutex;
    std::condition_variable m_writerWake;
    bool m_writerStop = false;
    bool m_spilled = false; // blocks from m_spillFrom to the journal's end wait there only
    JournalPosition m_spillFrom;
    qint64 m_memoryBound = DefaultMemoryBound;
    bool m_databaseDown = false;
    qint64 m_lastRepairMs = 0;
    void countAcceptsOverRate(const QString &peer, AcceptRate &rate);
};
