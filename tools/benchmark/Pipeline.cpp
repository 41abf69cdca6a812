#include "Pipeline.h"

#include "Clock.h"
#include "CommunicationService.h"
#include "DBIO.h"
#include "DbConfig.h"
#include "Session.h"
#include "SimPackets.h"
#include "StationTransport.h"
#include "StatusLog.h"
#include "StreamSink.h"

#include <chrono>
#include <cstdio>

namespace
{
class NoSockets final : public StationTransport
{
public:
    int SendToSocket(int, int length, const QByteArray &) override { return length; }
    bool socketExists(int socketIndex) const override { return socketIndex >= 1; }
    QString peerAddress(int socketIndex) const override
    {
        return QStringLiteral("127.0.0.1:") + QString::number(40000 + socketIndex);
    }
};
} // namespace

PipelineResult runPipeline(const BenchDatabase &db, const QVector<Sim::StationEntry> &stations, int64_t packets,
                           int perBlock)
{
    PipelineResult out;
    if (stations.isEmpty()) {
        out.error = QStringLiteral("no station");
        return out;
    }
    perBlock = std::max(1, perBlock);
    // The blocks are made before the clock starts.
    std::vector<Sim::StationModel> models;
    uint64_t seed = 11;
    for (const Sim::StationEntry &s : stations)
        models.emplace_back(s.sid, s.password, seed++, 10);
    const QDateTime first(QDate(2022, 1, 1), QTime(0, 0));
    std::vector<RevBuffer> blocks;
    {
        std::vector<int64_t> sent(models.size(), 0);
        RevBuffer block;
        QByteArray bytes;
        int inBlock = 0;
        int socket = 1;
        for (int64_t k = 0; k < packets; ++k) {
            const size_t s = size_t(k) % models.size();
            const QDateTime t = first.addSecs(sent[s]++);
            bytes += Sim::packet(models[s], 2011, Sim::realTimeCp(models[s], t), t);
            socket = int(s) + 1;
            if (++inBlock == perBlock || k + 1 == packets) {
                block.setSockIndex(socket);
                block.setBuff(bytes);
                block.setLenBuffer(int(bytes.size()));
                blocks.push_back(block);
                bytes.clear();
                inBlock = 0;
            }
        }
    }

    DbConfig::setPath(db.config);
    if (!DBIO::OpenDatabase()) {
        out.error = QStringLiteral("cannot open ") + db.file;
        DbConfig::setPath(QString());
        return out;
    }
    Session &session = Session::current();
    session.CurrentUserName = db.user;
    session.CurrentUserLevel = 1;
    std::FILE *devNull = std::fopen("/dev/null", "w");
    {
        // The sink's writer thread uses the stream until the sink is gone: closed after it.
        StreamSink sink(devNull ? devNull : stdout);
        StatusLog::instance().setSink(&sink);
        StatusLog::instance().setKeepsText(false); // as in the service
        {
            NoSockets transport;
            CommunicationService service;
            service.setTransport(&transport);
            service.startWithoutServer(true);
            const auto start = std::chrono::steady_clock::now();
            // Arrivals are fed as a flood would: what came since the last drain, then a drain.
            // The centre's clock moves with the packets, as under a flood of 7,500 packets/s, so
            // what happens once a second per station happens as often in every run (also under
            // valgrind, where a drain takes far longer).
            constexpr size_t arrivalsPerDrain = 1500;
            const QDateTime clockStart = QDateTime::currentDateTime();
            size_t next = 0;
            while (next < blocks.size() || service.receiveQueue().size() > 0) {
                for (size_t i = 0; i < arrivalsPerDrain && next < blocks.size(); ++i)
                    service.receiveQueue().append(std::move(blocks[next++]));
                Clock::setFixed(clockStart.addMSecs(qint64(next) * 2 / 15));
                service.tick200ms();
                ++out.drains;
            }
            Clock::setFixed(QDateTime());
            out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            out.packets = packets;
            out.stored = DBIO::GetValue(QStringLiteral("select count(*) from rtdatanew")).toLongLong();
            service.stop();
        }
        StatusLog::instance().setSink(nullptr);
        StatusLog::instance().setKeepsText(true);
    }
    if (devNull)
        std::fclose(devNull);
    DBIO::CloseDatabase();
    DbConfig::setPath(QString());
    return out;
}
