#include "CommunicationService.h"

#include "Clock.h"
#include "CommandBuilder.h"
#include "DBIO.h"
#include "ReceiveCheck.h"
#include "StationServer.h"
#include "StationTransport.h"
#include "StatusLog.h"
#include "TimeRange.h"
#include "UploadParser.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QTimer>

CommunicationService::CommunicationService(QObject *parent) : QObject(parent) {}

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
    m_communication = communicationInstance;
    loadSites();
    if (!m_communication) {
        makeParser();
        return;
    }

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

    QString error;
    quint16 shown = port;
    if (!m_server->StartListening(port, &error))
        ShowStatus(QStringLiteral("产生错误! (") + error + QStringLiteral(")"));
    else
        shown = m_server->port(); // the port really bound, when 0 asked for any
    ShowStatus(QStringLiteral("开始监听端口") + QString::number(shown));
}

void CommunicationService::stop()
{
    if (m_server) {
        // Closing from this side is no station's doing: no further events are handled.
        m_server->disconnect(this);
        m_server->stop();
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
    writeAcceptLog();
    m_receiveQueue.clear();
    m_sendQueue.clear();
}

void CommunicationService::onAccepted(int socketIndex, const QString &peer)
{
    Q_UNUSED(socketIndex);
    // The pane line now; the centre-log row with the next tick, in one transaction with the
    // other acceptances: when a whole network reconnects at once, a commit (and its wait for
    // the disk) for each of thousands of stations would hold up the window thread for seconds.
    const QString text = QStringLiteral("接受子站") + peer + QStringLiteral("呼叫！");
    ShowStatus(text);
    m_acceptLog.push_back({Clock::now(), text});
}

void CommunicationService::writeAcceptLog()
{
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
    if (socketIndex < 1)
        return;
    const QString name = m_sites.unbindSocket(socketIndex);
    if (!name.isEmpty())
        ShowStatus(name + QStringLiteral("连接断开!"));
    m_sendQueue.removeSocket(socketIndex);
}

void CommunicationService::scheduleDrain()
{
    if (m_drainScheduled)
        return;
    m_drainScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_drainScheduled = false;
        drainReceiveQueue();
    });
}

void CommunicationService::drainReceiveQueue()
{
    if (!m_parser || m_receiveQueue.size() == 0)
        return;
    QElapsedTimer spent;
    spent.start();
    // One commit for the whole drain; each packet is its own savepoint inside it.
    DbTransaction tx;
    m_sites.beginBatch();
    m_parser->beginBatch();
    // The waiting blocks are taken at once (one lock, not one per block against the socket
    // thread); what the time budget leaves goes back to the front of the queue.
    std::deque<RevBuffer> blocks = m_receiveQueue.takeAll();
    while (!blocks.empty()) {
        const RevBuffer block = std::move(blocks.front());
        blocks.pop_front();
        try {
            CheckReceivedBlock(block.getSockIndex(), block.getLenBuffer(), block.getBuff(), *m_parser);
        } catch (const std::exception &e) {
            ShowStatus(QString::fromUtf8(e.what()));
        }
        if (spent.elapsed() >= DrainBudgetMs)
            break;
    }
    m_receiveQueue.putBack(std::move(blocks));
    m_parser->endBatch();
    m_sites.endBatch();
    if (tx.active() && !tx.commit())
        ShowStatus(DBIO::shared().lastError().text());
    if (m_receiveQueue.size() > 0)
        scheduleDrain();
}

void CommunicationService::tick200ms()
{
    writeAcceptLog();
    drainReceiveQueue();
    if (m_transport)
        m_sendQueue.step(m_sites, *m_transport);
}

void CommunicationService::tick1s()
{
    if (m_communication)
        ExecuteUserCommands();
}

void CommunicationService::tick60s()
{
    if (Clock::now().time().minute() == 0)
        RequestRuntimeAll();
    if (!m_communication) {
        RefreshStationStates();
        Q_EMIT viewsNeedRefresh();
    }
}

void CommunicationService::ExecuteUserCommands()
{
    const Records rows =
        DBIO::GetRecords(QStringLiteral("select id,UserName,sid,cmdstr from usercommand where flag=0 order by id"));
    for (const Row &row : rows) {
        const QVariant id = row[0];
        const QString userName = row[1].toString();
        const QString sid = row[2].toString();
        const QString cmdstr = row[3].toString();
        for (int i = 0; i < m_sites.size(); ++i) {
            const SiteRecord &station = m_sites.record(i);
            if (station.sid != sid || !station.connected)
                continue;
            ShowStatus(userName + QStringLiteral("执行命令:") + MaskPassword(cmdstr));
            RevBuffer frame;
            frame.setSockIndex(station.socketIndex);
            const QByteArray bytes = cmdstr.toLatin1(); // frames are plain ASCII
            frame.setBuff(bytes);
            frame.setLenBuffer(int(cmdstr.size()));
            frame.nodeIndex = station.index;
            frame.stopwait = station.stopwait;
            m_sendQueue.append(std::move(frame));
        }
        // A row is compared with the site list once and then dropped, sent or not; with an
        // empty list it waits.
        if (m_sites.size() == 0)
            continue;
        try {
            DBIO::ExecuteSQL(QStringLiteral("delete from usercommand where id=?"), {id});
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

void CommunicationService::RefreshStationStates()
{
    const QDateTime recent = TimeRanges::fewerMinutesBefore(Clock::now(), 10);
    for (int i = 0; i < m_sites.size(); ++i) {
        const Records rows = DBIO::GetRecords(QStringLiteral("select lastdatatime,isconnected from site where sid=?"),
                                              {m_sites.record(i).sid});
        if (rows.isEmpty())
            continue;
        const QDateTime last = DBIO::toDateTime(rows[0][0]);
        const bool connected = rows[0][1].toInt() != 0 && last.isValid() && last >= recent;
        m_sites.setConnected(i, connected);
    }
}
