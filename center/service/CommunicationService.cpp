#include "CommunicationService.h"

#include "BlockIntake.h"
#include "Clock.h"
#include "CommandBuilder.h"
#include "CommandStore.h"
#include "DBIO.h"
#include "DbConfig.h"
#include "JournalStore.h"
#include "LeaseStore.h"
#include "ReceiveCheck.h"
#include "Session.h"
#include "SiteStore.h"
#include "StationServer.h"
#include "StationTransport.h"
#include "StatusLog.h"
#include "TimeRange.h"
#include "TimerDuties.h"
#include "UploadParser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSysInfo>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <limits>

CommunicationService::CommunicationService(QObject *parent) : QObject(parent)
{
    connect(&m_leaseTimer, &QTimer::timeout, this, [this] { leaseTick(); });
    connect(&m_timer5, &QTimer::timeout, this, [this] { tick200ms(); });
    connect(&m_timer1, &QTimer::timeout, this, [this] { tick1s(); });
    m_timer2.setSingleShot(true);
    connect(&m_timer2, &QTimer::timeout, this, [this] {
        tick60s();
        armMinuteTimer();
    });
}

void CommunicationService::startTimers()
{
    m_timer5.start(200);
    m_timer1.start(1000);
    armMinuteTimer();
}

void CommunicationService::armMinuteTimer()
{
    m_timer2.start(TimerDuties::msToNextMinute(Clock::now()));
}

CommunicationService::~CommunicationService()
{
    stop();
}

void CommunicationService::loadSites()
{
    // A viewing instance takes the connection state from the database.
    m_sites.LoadSiteTree(!m_communication);
}

void CommunicationService::makeParser()
{
    m_parser = std::make_unique<UploadParser>(m_sites, m_transport);
    connect(m_parser.get(), &UploadParser::realTimeStored, this, &CommunicationService::realTimeStored);
    connect(m_parser.get(), &UploadParser::runStatusStored, this, &CommunicationService::runStatusStored);
    connect(m_parser.get(), &UploadParser::alarmsStored, this, &CommunicationService::alarmsStored);
}

void CommunicationService::setTransport(StationTransport *transport)
{
    m_transport = transport;
    if (m_parser)
        makeParser();
}

void CommunicationService::startWithoutServer(bool communicationInstance)
{
    stop();
    m_communication = communicationInstance;
    loadSites();
    makeParser();
}

void CommunicationService::start(bool communicationInstance, quint16 port)
{
    stop(); // a user switch starts again from nothing
    m_wantsRole = communicationInstance;
    m_port = port;
    m_communication = communicationInstance && takeRole();
    Session::current().roleHeldElsewhere = communicationInstance && !m_communication;
    loadSites();
    startTimers();
    if (m_wantsRole)
        m_leaseTimer.start(leaseSeconds() * 1000 / 6);
    if (!m_communication) {
        makeParser();
        if (m_wantsRole)
            reportHolder();
        Q_EMIT roleChanged();
        return;
    }
    startServer();
    Q_EMIT roleChanged();
}

int CommunicationService::leaseSeconds()
{
    bool ok = false;
    const int seconds = DbConfig::read(QStringLiteral("RoleLeaseSeconds")).toInt(&ok);
    return ok && seconds >= 1 ? seconds : DefaultLeaseSeconds;
}

LeaseHolder CommunicationService::self()
{
    return {QSysInfo::machineHostName(), QCoreApplication::applicationPid(), Session::current().CurrentUserName, {}};
}

bool CommunicationService::takeRole()
{
    try {
        const LeaseHolder me = self();
        if (LeaseStore::take(me, leaseSeconds()))
            return true;
        // A holder on this machine whose process has ended (a crash, a kill) holds nothing:
        // its restart need not wait for the lease to expire.
        const std::optional<LeaseHolder> h = LeaseStore::holder();
        if (h && h->host == me.host && h->pid > 0 && ::kill(pid_t(h->pid), 0) != 0 && errno == ESRCH)
            return LeaseStore::takeFrom(me, *h);
        return false;
    } catch (const DbError &e) {
        ShowStatus(QStringLiteral("无法确定通信实例：") + e.text());
        return false;
    }
}

QString CommunicationService::roleHolderText()
{
    if (m_communication)
        return QStringLiteral("通信实例（本机）");
    const std::optional<LeaseHolder> h = LeaseStore::holder();
    if (!h)
        return QStringLiteral("查看实例（当前没有通信实例）");
    return QStringLiteral("查看实例（通信实例：%1 进程%2 用户%3）").arg(h->host).arg(h->pid).arg(h->user);
}

void CommunicationService::reportHolder()
{
    const std::optional<LeaseHolder> h = LeaseStore::holder();
    const QString who =
        h ? QStringLiteral("%1（进程%2，用户%3）").arg(h->host).arg(h->pid).arg(h->user) : QStringLiteral("另一个程序");
    ShowStatus(QStringLiteral("通信实例由") + who + QStringLiteral("承担，本程序作为查看实例运行") +
               (m_standby ? QStringLiteral("，等待接替。") : QStringLiteral("。")));
}

void CommunicationService::leaseTick()
{
    if (!m_wantsRole)
        return;
    if (m_communication) {
        bool held = false;
        try {
            held = LeaseStore::renew(self());
        } catch (const DbError &) {
            // The database is away: the role stays until another copy can take it, which it
            // can only do through the same database.
            return;
        }
        if (!held)
            stepDown();
        return;
    }
    if (m_standby && takeRole())
        takeOver();
}

void CommunicationService::takeOver()
{
    m_communication = true;
    Session::current().roleHeldElsewhere = false;
    ShowStatus(QStringLiteral("本程序接替为通信实例。"));
    loadSites();
    startServer();
    Q_EMIT roleChanged();
}

void CommunicationService::stepDown()
{
    ShowStatus(QStringLiteral("通信实例已由另一个程序接替，本程序转为查看实例。"));
    closeServer();
    m_communication = false;
    Session::current().roleHeldElsewhere = true;
    loadSites();
    makeParser();
    reportHolder();
    Q_EMIT roleChanged();
}

void CommunicationService::startServer()
{
    RaiseOpenFileLimit();
    m_server = std::make_unique<StationServer>(m_receiveQueue);
    m_transport = m_server.get();
    makeParser();
    connect(m_server.get(), &StationServer::accepted, this, &CommunicationService::onAccepted);
    connect(m_server.get(), &StationServer::disconnected, this, &CommunicationService::onDisconnected);
    connect(m_server.get(), &StationServer::statusLine, this, [](const QString &text) { ShowStatus(text); });
    connect(m_server.get(), &StationServer::blocksArrived, this, [this] {
        if (m_receiveQueue.size() >= EarlyDrainBlocks)
            scheduleDrain();
    });

    ConnectionLimits limits;
    const auto setting = [](const char *name, qint64 fallback) {
        bool ok = false;
        const qint64 v = DBIO::GetCenterProperty(QString::fromLatin1(name)).trimmed().toLongLong(&ok);
        return ok && v >= 0 ? v : fallback;
    };
    limits.idleMs = setting("idletimeout", limits.idleMs / 1000) * 1000;
    limits.maxConnections = int(setting("maxconnections", limits.maxConnections));
    limits.keepAliveSeconds = int(setting("keepalive", limits.keepAliveSeconds));
    m_server->setLimits(limits);
    m_memoryBound = setting("receivememorymb", DefaultMemoryBound >> 20) << 20;

    // A copy that ended without its clean stop left its stations connected: none is until it
    // sends to this one.
    try {
        SiteStore::markAllDisconnected();
        for (int i = 0; i < m_sites.size(); ++i)
            m_sites.setConnected(i, false);
    } catch (const DbError &e) {
        ShowStatus(e.text());
    }
    // What an earlier run received but did not store is stored first. ("receivejournal" 0
    // turns the journal off, for measuring what it costs.)
    if (setting("receivejournal", 1) != 0)
        openJournal();

    QString error;
    if (!m_server->StartListening(m_port, &error)) {
        // Not "listening" when it is not: the operator must see that no station can reach
        // this copy.
        ShowStatus(QStringLiteral("产生错误! (") + error + QStringLiteral(")"));
        ShowStatus(QStringLiteral("未能监听端口") + QString::number(m_port) + QStringLiteral("，收不到站点的数据！"));
        return;
    }
    // The port really bound, when 0 asked for any.
    ShowStatus(QStringLiteral("开始监听端口") + QString::number(m_server->port()));
}

void CommunicationService::stop()
{
    m_timer5.stop();
    m_timer1.stop();
    m_timer2.stop();
    m_leaseTimer.stop();
    closeServer();
    m_stopping = true;
    writeAcceptLog();
    m_stopping = false;
    m_receiveQueue.clear();
    m_sendQueue.clear();
    if (m_wantsRole && m_communication && DBIO::isOpen())
        LeaseStore::release(self());
    m_wantsRole = false;
}

void CommunicationService::closeServer()
{
    if (!m_server)
        return;
    // Closing from this side is no station's doing: no further events are handled.
    m_server->disconnect(this);
    m_server->stop();
    closeJournal();
    if (m_transport == m_server.get())
        m_transport = nullptr;
    if (m_parser)
        makeParser();
    m_server.reset();
    // Every connection is gone: the stations show as not connected to the viewers too.
    if (DBIO::isOpen())
        for (int i = 0; i < m_sites.size(); ++i)
            if (m_sites.record(i).socketIndex > 0)
                m_sites.unbindSocket(m_sites.record(i).socketIndex);
}

void CommunicationService::onAccepted(int socketIndex, const QString &peer)
{
    Q_UNUSED(socketIndex);
    const QDateTime now = Clock::now();
    const qint64 minute = now.toSecsSinceEpoch() / 60;
    AcceptRate &rate = m_acceptRates[peer];
    if (rate.minute != minute) {
        countAcceptsOverRate(peer, rate);
        rate = {minute, 0, 0};
    }
    // One address that opens more than AcceptsPerMinute connections in a minute: the rest of
    // that minute's acceptances are counted into one line and row.
    if (++rate.count > AcceptsPerMinute) {
        ++rate.over;
        return;
    }
    // The pane line now; the centre-log row with the next tick, in one transaction with the
    // other acceptances: when a whole network reconnects at once, a commit (and its wait for
    // the disk) for each of thousands of stations would hold up the window thread for seconds.
    const QString text = QStringLiteral("接受子站") + peer + QStringLiteral("呼叫！");
    ShowStatus(text);
    m_acceptLog.push_back({now, text});
}

void CommunicationService::countAcceptsOverRate(const QString &peer, AcceptRate &rate)
{
    if (rate.over == 0)
        return;
    const QString text = QStringLiteral("子站%1在一分钟内另有%2次连接（每分钟超过%3次的连接合并记录）。")
                             .arg(peer)
                             .arg(rate.over)
                             .arg(AcceptsPerMinute);
    ShowStatus(text);
    m_acceptLog.push_back({QDateTime::fromSecsSinceEpoch((rate.minute + 1) * 60 - 1), text});
    rate.over = 0;
}

void CommunicationService::writeAcceptLog()
{
    // The counts of minutes that have ended.
    const qint64 minute = Clock::now().toSecsSinceEpoch() / 60;
    for (auto it = m_acceptRates.begin(); it != m_acceptRates.end();) {
        if (it->minute == minute && !m_stopping) {
            ++it;
            continue;
        }
        countAcceptsOverRate(it.key(), *it);
        it = m_acceptRates.erase(it);
    }
    if (m_acceptLog.empty())
        return;
    std::vector<AcceptLine> lines;
    lines.swap(m_acceptLog);
    if (!DBIO::isOpen())
        return;
    try {
        DbTransaction tx;
        for (const AcceptLine &line : lines)
            StatusLog::writeCenterLogRow(line.time, 8, line.text);
        tx.commit();
    } catch (const DbError &) {
        // The rows are lost, the pane lines stay (as with any centre-log row that fails).
    }
}

void CommunicationService::onDisconnected(int socketIndex)
{
    connectionClosed(socketIndex);
}

void CommunicationService::connectionClosed(int socketIndex)
{
    if (socketIndex < 1)
        return;
    // Blocks of the connection still waiting are stored but bind the station no more.
    m_receiveQueue.markClosed(socketIndex, m_transport ? m_transport->peerAddress(socketIndex) : QString());
    const QString name = m_sites.unbindSocket(socketIndex);
    if (!name.isEmpty())
        ShowStatus(name + QStringLiteral("连接断开!"));
    m_sendQueue.removeSocket(socketIndex);
}

void CommunicationService::scheduleDrain()
{
    // After a kept packet the next try waits for the timer, not for the event loop.
    if (m_drainScheduled || m_keptForTick)
        return;
    m_drainScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_drainScheduled = false;
        drainReceiveQueue();
    });
}

QString CommunicationService::journalFolder()
{
    return DBIO::localFolder();
}

void CommunicationService::openJournal()
{
    closeJournal();
    QString error;
    std::optional<JournalPosition> stored;
    try {
        stored = JournalStore::position(QSysInfo::machineHostName());
    } catch (const DbError &e) {
        // Without the position the blocks of an earlier run cannot be told from stored ones:
        // all of them are handled again (what is stored already is found so and left).
        ShowStatus(QStringLiteral("接收日志的位置无法读取：") + e.text());
        stored.reset();
    }
    if (!m_journal.open(journalFolder(), stored, &error)) {
        ShowStatus(QStringLiteral("接收日志无法写入，收到的数据只保存在内存中：") + error);
        return;
    }
    m_writerStop = false;
    m_receiveQueue.holdForJournal(true);
    m_journalWriter = std::thread([this] { writeJournal(); });
    const JournalPosition from = m_journal.replayFrom();
    const JournalPosition end = m_journal.end();
    if (from.file != end.file || from.offset != end.offset) {
        m_spilled = true;
        m_spillFrom = from;
        ShowStatus(QStringLiteral("上次运行收到但尚未保存的数据从接收日志中补存。"));
    }
}

void CommunicationService::closeJournal()
{
    if (m_journalWriter.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_writerMutex);
            m_writerStop = true;
        }
        m_writerWake.notify_all();
        m_journalWriter.join();
    }
    m_receiveQueue.holdForJournal(false);
    m_journal.close();
    m_spilled = false;
}

void CommunicationService::writeJournal()
{
    bool failed = false;
    std::unique_lock<std::mutex> lock(m_writerMutex);
    while (!m_writerStop) {
        m_writerWake.wait_for(lock, std::chrono::milliseconds(JournalIntervalMs));
        const bool last = m_writerStop;
        lock.unlock();
        std::deque<RevBuffer> blocks = m_receiveQueue.takeUnjournaled();
        if (!blocks.empty()) {
            QString error;
            if (!m_journal.append(blocks, &error) && !failed) {
                failed = true;
                QMetaObject::invokeMethod(this, [error] {
                    ShowStatus(QStringLiteral("接收日志写入失败，收到的数据只保存在内存中：") + error);
                });
            } else if (failed && m_journal.isOpen() && blocks.front().journalEnd >= 0) {
                failed = false;
            }
            m_receiveQueue.addJournaled(std::move(blocks));
            QMetaObject::invokeMethod(this, [this] {
                if (m_receiveQueue.size() >= EarlyDrainBlocks)
                    scheduleDrain();
            });
        }
        lock.lock();
        if (last)
            break;
    }
}

std::deque<RevBuffer> CommunicationService::takeWaiting()
{
    std::deque<RevBuffer> blocks = m_receiveQueue.takeAll();
    if (!m_journal.isOpen())
        return blocks;
    // While blocks wait in the journal only, what came since waits behind them there.
    if (m_spilled) {
        while (!blocks.empty() && blocks.back().journalStart >= 0 &&
               !(blocks.back().journalFile < m_spillFrom.file ||
                 (blocks.back().journalFile == m_spillFrom.file && blocks.back().journalStart < m_spillFrom.offset)))
            blocks.pop_back();
    }
    // Within the memory bound; beyond it the newest blocks wait in the journal.
    qint64 bytes = 0;
    size_t keep = 0;
    for (; keep < blocks.size(); ++keep) {
        bytes += blocks[keep].getBuff().size() + 64;
        if (bytes > m_memoryBound)
            break;
    }
    if (keep < blocks.size() && blocks[keep].journalStart >= 0) {
        if (!m_spilled || blocks[keep].journalFile < m_spillFrom.file ||
            (blocks[keep].journalFile == m_spillFrom.file && blocks[keep].journalStart < m_spillFrom.offset))
            m_spillFrom = {blocks[keep].journalFile, blocks[keep].journalStart};
        if (!m_spilled)
            ShowStatus(QStringLiteral("待保存的数据超过内存上限，其余的暂存在接收日志中。"));
        m_spilled = true;
        blocks.erase(blocks.begin() + qsizetype(keep), blocks.end());
    }
    // Nothing in memory: the next of what waits in the journal.
    if (blocks.empty() && m_spilled) {
        blocks = m_journal.readBack(&m_spillFrom, std::clamp<qint64>(m_memoryBound, 64 << 10, 8ll << 20), true);
        const JournalPosition end = m_journal.end();
        if (m_spillFrom.file == end.file && m_spillFrom.offset >= end.offset)
            m_spilled = false;
    }
    return blocks;
}

void CommunicationService::databaseFailed(const QString &error)
{
    if (m_databaseDown)
        return;
    m_databaseDown = true;
    ShowStatus(QStringLiteral("数据库访问失败，收到的数据暂存待写：") + error);
}

void CommunicationService::databaseBack()
{
    if (!std::exchange(m_databaseDown, false))
        return;
    ShowStatus(QStringLiteral("数据库已恢复，暂存的数据继续写入。"));
}

void CommunicationService::drainReceiveQueue(bool tick)
{
    m_keptForTick = false;
    if (!m_parser)
        return;
    // A failed database is tried again by the ticks only, and repaired at most once a second.
    if (m_databaseDown) {
        if (!tick)
            return;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (now - m_lastRepairMs < 1000) {
            // Received blocks are journaled all the same.
            m_receiveQueue.putBack(takeWaiting());
            return;
        }
        m_lastRepairMs = now;
        if (!DBIO::repair()) {
            m_receiveQueue.putBack(takeWaiting());
            return;
        }
    }
    // The waiting blocks are taken at once (one lock, not one per block against the socket
    // thread); what the drain leaves goes back to the front of the queue.
    std::deque<RevBuffer> blocks = takeWaiting();
    if (blocks.empty())
        return;
    QElapsedTimer spent;
    spent.start();
    // One commit for the whole drain; each packet is its own savepoint inside it.
    DbTransaction tx;
    if (!tx.active()) {
        databaseFailed(DBIO::shared().lastError().text());
        m_receiveQueue.putBack(std::move(blocks));
        return;
    }
    m_sites.beginBatch();
    m_parser->beginBatch();
    size_t handled = 0; // blocks[0, handled) were handled in this transaction
    std::optional<QString> fault;
    while (handled < blocks.size()) {
        RevBuffer &block = blocks[handled];
        try {
            m_parser->setClosedOrigin(block.fromClosedConnection ? &block.peer : nullptr);
            const qsizetype from =
                CheckReceivedBlock(block.getSockIndex(), block.getLenBuffer(), block.getBuff(), *m_parser);
            m_parser->setClosedOrigin(nullptr);
            if (from >= 0) {
                // The database could not tell the packet's station: it and the rest of its
                // block wait at the front of the queue for the next tick.
                const QByteArray &bytes = block.getBuff();
                const int length = block.getLenBuffer();
                const qsizetype end = length >= 0 && length < bytes.size() ? length : bytes.size();
                // Its first lines are handled: in the journal the block counts as stored, and
                // its rest waits in memory (a crash before it is stored loses that rest).
                RevBuffer rest = block;
                rest.setBuff(bytes.mid(from, end - from));
                rest.setLenBuffer(int(end - from));
                rest.journalFile = rest.journalStart = rest.journalEnd = -1;
                ++handled;
                blocks.insert(blocks.begin() + qsizetype(handled), std::move(rest));
                m_keptForTick = true;
                break;
            }
        } catch (const DbError &e) {
            // The database failed, not the packet: the whole drain is done again.
            m_parser->setClosedOrigin(nullptr);
            fault = e.text();
            break;
        } catch (const std::exception &e) {
            m_parser->setClosedOrigin(nullptr);
            ShowStatus(QString::fromUtf8(e.what()));
        }
        ++handled;
        if (spent.elapsed() >= DrainBudgetMs)
            break;
    }
    if (!fault) {
        try {
            m_parser->flush();
        } catch (const DbError &e) {
            fault = e.text();
        }
    }
    m_parser->endBatch();
    if (!fault) {
        try {
            m_sites.endBatch();
            // The journal position of the last handled block, with its rows.
            for (size_t i = handled; i-- > 0;)
                if (blocks[i].journalEnd >= 0) {
                    JournalStore::setPosition(QSysInfo::machineHostName(),
                                              {blocks[i].journalFile, blocks[i].journalEnd});
                    break;
                }
        } catch (const DbError &e) {
            fault = e.text();
        }
    } else {
        m_sites.endBatch(false);
    }
    if (!fault && !tx.commit())
        fault = DBIO::shared().lastError().text();
    if (fault) {
        tx.rollback();
        // Every block of the drain goes back, in order, in front of what came meanwhile; a
        // block split above is whole again.
        if (std::exchange(m_keptForTick, false))
            blocks.erase(blocks.begin() + qsizetype(handled)); // the rest split off above
        m_receiveQueue.putBack(std::move(blocks));
        databaseFailed(*fault);
        m_lastRepairMs = 0;
        return;
    }
    databaseBack();
    for (size_t i = handled; i-- > 0;)
        if (blocks[i].journalEnd >= 0) {
            m_journal.stored({blocks[i].journalFile, blocks[i].journalEnd});
            break;
        }
    blocks.erase(blocks.begin(), blocks.begin() + qsizetype(handled));
    m_receiveQueue.putBack(std::move(blocks));
    if (m_receiveQueue.size() > 0 || m_spilled)
        scheduleDrain();
}

void CommunicationService::tick200ms()
{
    writeAcceptLog();
    drainReceiveQueue(true);
    if (m_transport)
        m_sendQueue.step(m_sites, *m_transport);
}

void CommunicationService::tick1s()
{
    tick1s(Clock::now());
}

void CommunicationService::tick1s(const QDateTime &now)
{
    if (m_backupway == 1 && TimerDuties::isWeeklyBackupSecond(now))
        Q_EMIT weeklyBackupDue();
    Q_EMIT secondElapsed();
    if (m_communication)
        ExecuteUserCommands();
}

void CommunicationService::tick60s()
{
    tick60s(Clock::now());
}

void CommunicationService::tick60s(const QDateTime &now)
{
    ReloadSites();
    // The backup mode may have been changed by another copy of the centre.
    const QString backupway = DBIO::GetCenterProperty(QStringLiteral("backupway"));
    if (!backupway.isEmpty())
        m_backupway = backupway.toInt();
    // Both roles ask; a viewing instance's requests travel through UserCommand.
    if (TimerDuties::isRuntimeRequestMinute(now))
        RequestRuntimeAll();
    if (!m_communication) {
        RefreshStationStates();
        Q_EMIT viewsNeedRefresh();
    }
}

void CommunicationService::ExecuteUserCommands()
{
    for (const UserCommandRow &command : CommandStore::waitingUserCommands()) {
        for (int i = 0; i < m_sites.size(); ++i) {
            const SiteRecord &station = m_sites.record(i);
            if (station.sid != command.sid || !station.connected)
                continue;
            ShowStatus(command.userName + QStringLiteral("执行命令:") + MaskPassword(command.cmdstr));
            m_sendQueue.append(QueuedCommand(station, command.cmdstr.toLatin1())); // frames are plain ASCII
        }
        // A row is compared with the site list once and then dropped, sent or not; with an
        // empty list it waits.
        if (m_sites.size() == 0)
            continue;
        try {
            CommandStore::deleteUserCommand(command.id);
        } catch (const DbError &) {
            // The next second reads the row again.
        }
    }
}

void CommunicationService::RequestRuntimeAll()
{
    for (int i = 0; i < m_sites.size(); ++i) {
        const SiteRecord station = m_sites.record(i);
        if (CheckStationLink(station))
            BuildTextCommand(station, CommandKind::AutoRuntimeRequest, 2041, {}, {}, m_sendQueue);
    }
}

void CommunicationService::ReloadSites()
{
    // Cheap against the minute: one read of the site table and of the link settings.
    const SiteList::MergeResult merged = m_sites.MergeSiteTree(!m_communication);
    if (!merged.read)
        return;
    stationsEdited();
    if (!merged.changed)
        return;
    ShowStatus(QStringLiteral("站点列表已按数据库更新。"));
    Q_EMIT sitesReloaded(merged.selectionChanged);
}

void CommunicationService::reloadAfterRestore()
{
    m_sites.LoadSiteTree(false);
    stationsEdited();
}

void CommunicationService::stationsEdited()
{
    if (m_parser)
        m_parser->forgetStations();
}

void CommunicationService::pauseTimers()
{
    m_pausedActive = m_pausedActive || m_timer5.isActive();
    m_timer5.stop();
    m_timer1.stop();
    m_timer2.stop();
}

void CommunicationService::resumeTimers()
{
    if (std::exchange(m_pausedActive, false) && !m_timer5.isActive())
        startTimers();
}

void CommunicationService::RefreshStationStates()
{
    const QDateTime recent = TimeRanges::fewerMinutesBefore(Clock::now(), 10);
    const QHash<QString, SiteStore::LinkState> states = SiteStore::linkStates();
    for (int i = 0; i < m_sites.size(); ++i) {
        const auto state = states.constFind(m_sites.record(i).sid);
        if (state == states.cend())
            continue;
        const QDateTime &last = state->lastDataTime;
        m_sites.setConnected(i, state->connected && last.isValid() && last >= recent);
    }
}
