/*
 * Replays a recording of station traffic through the receive path (LineFramer, then
 * CheckReceivedBlock, then UploadParser) on each database backend, and checks what reaches the
 * tables and the status pane. The sites are registered from the MN codes found in the recording
 * itself. A loopback transport absorbs every send to a station. Database writes are grouped into
 * transactions of 50 blocks.
 */
#include "BlockIntake.h"
#include "DBIO.h"
#include "Hj212.h"
#include "QtPrinters.h"
#include "RecordedTraffic.h"
#include "Session.h"
#include "SiteList.h"
#include "StationTransport.h"
#include "StatusRecorder.h"
#include "TestDatabase.h"
#include "UploadParser.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Reports every send as written in full and every socket as existing, so any reply the parser
// sends succeeds and goes nowhere.
class LoopbackTransport : public StationTransport
{
public:
    int SendToSocket(int, int length, const QByteArray &) override { return length; }
    bool socketExists(int) const override { return true; }
    QString peerAddress(int) const override { return QStringLiteral("127.0.0.1"); }
};

class RealTrafficTest : public ::testing::TestWithParam<Backend>
{
protected:
    // Session::current() is shared by the whole process; resetting it keeps this test's
    // administrator login out of the other tests.
    void TearDown() override { Session::current() = Session(); }
};

// One hour of packets as real stations sent them, replayed in reads of 1000 bytes through
// the framer, the receive checks and the parser, one transaction per 50 blocks.
TEST_P(RealTrafficTest, AnHourOfStationTrafficIsStoredWithoutDatabaseErrors)
{
    QByteArray traffic;
    READ_RECORDED_TRAFFIC(traffic);

    TestDatabase db(GetParam());
    Session::current().CurrentUserName = Session::AdministratorName;
    Session::current().CurrentUserLevel = 1;
    QSet<QString> stations;
    // Only 14-character alphanumeric codes are collected, and the set drops repeats, so each such
    // station is registered once under a generated name.
    static const QRegularExpression mn(QStringLiteral("MN=([A-Za-z0-9]{14})"));
    for (auto it = mn.globalMatch(QString::fromLatin1(traffic)); it.hasNext();)
        stations.insert(it.next().captured(1));
    int n = 0;
    for (const QString &sid : stations)
        db.addSite(QStringLiteral("站%1").arg(++n), sid);
    SiteList sites;
    ASSERT_TRUE(sites.LoadSiteTree(false));
    LoopbackTransport transport;
    UploadParser parser(sites, &transport);

    StatusRecorder status;
    LineFramer framer;
    std::unique_ptr<DbTransaction> tx;
    int blocks = 0;
    // The reads are 1000 bytes each, the last one shorter. A read that completes no line yields an
    // empty block and opens no transaction.
    for (qsizetype at = 0; at < traffic.size(); at += 1000) {
        const QByteArray block =
            framer.feed(traffic.constData() + at, size_t(qMin<qsizetype>(1000, traffic.size() - at)));
        if (block.isEmpty())
            continue;
        // A transaction opens at the first block after each commit; whatever is left open is
        // committed after the loop.
        if (!tx)
            tx = std::make_unique<DbTransaction>();
        CheckReceivedBlock(1, int(block.size()), block, parser);
        if (++blocks % 50 == 0) {
            EXPECT_TRUE(tx->commit());
            tx.reset();
        }
    }
    if (tx) {
        EXPECT_TRUE(tx->commit());
    }

    const auto count = [](const char *table) {
        return DBIO::GetValue(QStringLiteral("select count(*) from ") + QLatin1String(table)).toInt();
    };
    const auto lines = [&](const QString &text) { return int(status.messages.filter(text).size()); };
    EXPECT_EQ(lines(QStringLiteral("数据保存失败")), 0)
        << status.messages.filter(QStringLiteral("数据保存失败")).mid(0, 3).join(QLatin1Char('\n')).toStdString();
    // Every real-time and history packet that passed the checks is stored or refused as a repeat.
    EXPECT_EQ(count("rtdatanew") + lines(QStringLiteral("实时数据已存在")), lines(QStringLiteral("有实时数据上传！")));
    EXPECT_EQ(count("historydatanew") + lines(QStringLiteral("历史数据已存在")),
              lines(QStringLiteral("有历史数据上传！")));
    // These counts pin the outcome of this recording on every backend, including the four packets
    // that fail the length check.
    EXPECT_EQ(count("rtdatanew"), 4331);
    EXPECT_EQ(count("historydatanew"), 2053);
    EXPECT_EQ(count("runstatus"), 7112);
    EXPECT_EQ(count("alarm"), 7);
    EXPECT_EQ(lines(QStringLiteral("数据长度不符合！")), 4);
    // Every station collected from the recording must end with its site marked connected.
    EXPECT_EQ(DBIO::GetValue(QStringLiteral("select count(*) from site where isconnected=1")).toInt(),
              int(stations.size()));
}

INSTANTIATE_TEST_SUITE_P(Backends, RealTrafficTest, ::testing::ValuesIn(TestDatabase::backends()), BackendName());

} // namespace
