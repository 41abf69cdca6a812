/*
 * Runs a real StationServer on a free loopback port and drives it with QTcpSocket clients in the
 * same process. Signal spies record accepted connections, closed ones and status lines. Complete
 * received blocks are drained from the shared ReceiveQueue into blocks. The tests cover how
 * connections get their element numbers and how reads are cut into blocks of complete CRLF-ended
 * lines. They also cover the rules that drop short or overlong data, the limits that close
 * stalled, idle or surplus connections, and sending and closing from the server side. SetUp starts
 * listening before each test; TearDown closes the client sockets before destroying the server.
 */
#include "StationServer.h"
#include "Hj212.h"
#include "StationQueues.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace
{

// Every wait in these tests gives up after this many milliseconds. The many-station test waits
// four times as long.
constexpr int kWaitMs = 5000;

class StationServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server = std::make_unique<StationServer>(queue);
        accepted = std::make_unique<QSignalSpy>(server.get(), &StationServer::accepted);
        disconnected = std::make_unique<QSignalSpy>(server.get(), &StationServer::disconnected);
        status = std::make_unique<QSignalSpy>(server.get(), &StationServer::statusLine);
        QString error;
        ASSERT_TRUE(server->StartListening(0, &error)) << error.toStdString();
        ASSERT_NE(server->port(), 0);
    }
    void TearDown() override
    {
        clients.clear();
        server.reset();
    }

    // Connects a station and returns the element the server put it on (0 when none).
    QTcpSocket *connectStation(int *element)
    {
        // The accepted count taken before connecting identifies this connection's signal even when
        // earlier ones are still in the spy. The client connecting is not enough on its own: the
        // server must also have emitted accepted.
        const int before = accepted->count();
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QStringLiteral("127.0.0.1"), server->port());
        *element = 0;
        if (!socket->waitForConnected(kWaitMs) || !QTest::qWaitFor([&] { return accepted->count() > before; }, kWaitMs))
            return nullptr;
        const QList<QVariant> args = accepted->at(before);
        EXPECT_EQ(args.at(1).toString(), QStringLiteral("127.0.0.1"));
        *element = args.at(0).toInt();
        // The socket is kept in clients so it stays open until TearDown or until the test closes
        // it.
        clients.push_back(std::move(socket));
        return clients.back().get();
    }
    static void send(QTcpSocket *socket, const QByteArray &bytes)
    {
        socket->write(bytes);
        // Waiting for the bytes to be written makes the data leave before the caller starts
        // waiting for the server to react.
        socket->waitForBytesWritten(kWaitMs);
    }
    // Collects blocks until their bytes add up to `total`.
    bool collect(qsizetype total)
    {
        // qWaitFor keeps processing events between polls, so the server can deliver blocks. Each
        // poll moves whatever is queued into blocks and compares the running byte total with
        // total.
        return QTest::qWaitFor(
            [&] {
                for (RevBuffer &b : queue.takeAll())
                    blocks.push_back(std::move(b));
                return receivedBytes() >= total;
            },
            kWaitMs);
    }
    qsizetype receivedBytes() const
    {
        qsizetype n = 0;
        for (const RevBuffer &b : blocks)
            n += b.getBuff().size();
        return n;
    }
    bool waitDisconnected(int count)
    {
        return QTest::qWaitFor([&] { return disconnected->count() >= count; }, kWaitMs);
    }

    ReceiveQueue queue;
    std::unique_ptr<StationServer> server;
    std::unique_ptr<QSignalSpy> accepted, disconnected, status;
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    std::vector<RevBuffer> blocks;
};

TEST_F(StationServerTest, ConnectionsTakeTheLowestFreeElement)
{
    int first = 0, second = 0, third = 0;
    QTcpSocket *a = connectStation(&first);
    ASSERT_TRUE(a);
    ASSERT_TRUE(connectStation(&second));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(server->connectionCount(), 2);

    a->disconnectFromHost();
    ASSERT_TRUE(waitDisconnected(1));
    EXPECT_EQ(disconnected->at(0).at(0).toInt(), 1);
    // The closed element is counted out of the live connections. It still exists with its peer
    // address, but sending to it returns -1.
    EXPECT_EQ(server->connectionCount(), 1);
    // The closed element still exists and remembers its peer.
    EXPECT_TRUE(server->socketExists(1));
    EXPECT_EQ(server->peerAddress(1), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(server->SendToSocket(1, 3, QByteArrayLiteral("abc")), -1);

    ASSERT_TRUE(connectStation(&third));
    // The new connection takes element 1 again because it is the lowest free one, not element 3.
    EXPECT_EQ(third, 1);
    // Element 0 exists although no connection was ever given it. Element 3 was never created, and
    // -1 is out of range.
    EXPECT_TRUE(server->socketExists(0));
    EXPECT_TRUE(server->socketExists(2));
    EXPECT_FALSE(server->socketExists(3));
    EXPECT_FALSE(server->socketExists(-1));
    EXPECT_TRUE(server->peerAddress(3).isEmpty());
    EXPECT_TRUE(blocks.empty());
    EXPECT_EQ(queue.size(), 0u);
}

struct FramingCase {
    const char *name;
    std::vector<QByteArray> writes;
    // Each block must end in CRLF, and the blocks joined in order must equal expected.
    QByteArray expected; // all complete lines, in order
    int expectedBlocks;  // -1 when reads may merge differently
};

class StationServerFramingTest : public StationServerTest, public ::testing::WithParamInterface<FramingCase>
{
};

TEST_P(StationServerFramingTest, ReadsBecomeBlocksOfCompleteLines)
{
    const FramingCase &c = GetParam();
    int element = 0;
    QTcpSocket *station = connectStation(&element);
    ASSERT_TRUE(station);
    QSignalSpy arrived(server.get(), &StationServer::blocksArrived);
    for (const QByteArray &w : c.writes) {
        send(station, w);
        // The 30 ms pause usually makes each write a separate read on the server side, so the
        // cases really test joining and splitting.
        QTest::qWait(30); // usually a read of its own
    }
    ASSERT_TRUE(collect(c.expected.size()));
    // After the expected bytes have arrived, the test waits a little longer and drains again. Any
    // extra block would then show up in the count or in the joined text.
    QTest::qWait(50);
    for (RevBuffer &b : queue.takeAll())
        blocks.push_back(std::move(b));

    QByteArray all;
    for (const RevBuffer &b : blocks) {
        EXPECT_EQ(b.getSockIndex(), element);
        // A block's stated length must match its buffer, its element must be the connection's, and
        // it must carry a positive arrival time.
        EXPECT_EQ(b.getLenBuffer(), b.getBuff().size());
        EXPECT_TRUE(b.getBuff().endsWith("\r\n"));
        EXPECT_GT(b.arrivedMs, 0);
        all += b.getBuff();
    }
    EXPECT_EQ(all, c.expected);
    if (c.expectedBlocks >= 0) {
        EXPECT_EQ(int(blocks.size()), c.expectedBlocks);
    }
    EXPECT_GE(arrived.count(), 1);
    // None of these inputs is short or overlong, so no status line may appear.
    EXPECT_EQ(status->count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StationServerFramingTest,
    ::testing::Values(
        FramingCase{
            "PacketSplitOverTwoWrites", {"##0010QN=1;ST=32", "&&CP=&&ABCD\r\n"}, "##0010QN=1;ST=32&&CP=&&ABCD\r\n", 1},
        FramingCase{"TwoLinesInOneWrite", {"line-one\r\nline-two\r\n"}, "line-one\r\nline-two\r\n", 1},
        FramingCase{"CrAndLfInSeparateWrites", {"abcdefg\r", "\n"}, "abcdefg\r\n", 1},
        FramingCase{"TailWaitsForItsCrLf", {"first-line\r\nsec", "ond-line\r\n"}, "first-line\r\nsecond-line\r\n", -1},
        FramingCase{"LoneLfIsNoEnd", {"abc\ndef", "\r\n"}, "abc\ndef\r\n", 1},
        FramingCase{"SevenByteLineIsKept", {"12345\r\n"}, "12345\r\n", 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(StationServerTest, BlocksShorterThanSevenBytesAreDroppedSilently)
{
    int element = 0;
    QTcpSocket *station = connectStation(&element);
    ASSERT_TRUE(station);
    // "1234\r\n" is six bytes, one under the seven-byte minimum, so it is dropped without a status
    // line.
    send(station, QByteArrayLiteral("1234\r\n"));
    station->disconnectFromHost();
    // The close is read after the data, so once it is seen the short block is gone for good.
    ASSERT_TRUE(waitDisconnected(1));
    QCoreApplication::processEvents();
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_EQ(status->count(), 0);
}

TEST_F(StationServerTest, AnOverlongLineWithoutCrLfIsDroppedWithAStatusLine)
{
    int element = 0;
    QTcpSocket *station = connectStation(&element);
    ASSERT_TRUE(station);
    // The write is 100 bytes longer than Hj212::MaxCarryOver and has no CRLF, so the server drops
    // it and reports it once.
    send(station, QByteArray(Hj212::MaxCarryOver + 100, 'x'));
    ASSERT_TRUE(QTest::qWaitFor([&] { return status->count() == 1; }, kWaitMs));
    EXPECT_EQ(status->at(0).at(0).toString(), QStringLiteral("子站127.0.0.1数据过长且无包尾，已丢弃。"));
    // The connection stays; the next line arrives after whatever remained of the long one.
    send(station, QByteArrayLiteral("rest-of-it\r\ngood-line\r\n"));
    // "rest-of-it\r\ngood-line\r\n" is 23 bytes, which is why collect waits for 23.
    ASSERT_TRUE(collect(23));
    QByteArray all;
    for (const RevBuffer &b : blocks)
        all += b.getBuff();
    // (A few bytes of the long line may precede it when a read ended just past the bound.)
    const QByteArray tail = QByteArrayLiteral("rest-of-it\r\ngood-line\r\n");
    ASSERT_TRUE(all.endsWith(tail));
    EXPECT_EQ(all.chopped(tail.size()), QByteArray(all.size() - tail.size(), 'x'));
    EXPECT_EQ(server->connectionCount(), 1);
}

// Half a packet that is never completed, and a connection that never sends, are closed with a
// line each; a station that keeps completing its packets stays.
TEST_F(StationServerTest, StalledAndSilentConnectionsAreClosed)
{
    // With these limits, half a packet is closed after about 1 s and a silent connection after
    // about 3 s. The limits are checked every 50 ms.
    ConnectionLimits limits;
    limits.partialMs = 1000;
    limits.idleMs = 3000;
    limits.sweepMs = 50;
    server->setLimits(limits);
    int halfElement = 0, silentElement = 0, goodElement = 0;
    QTcpSocket *half = connectStation(&halfElement);
    QTcpSocket *silent = connectStation(&silentElement);
    QTcpSocket *good = connectStation(&goodElement);
    ASSERT_TRUE(half && silent && good);
    send(half, QByteArrayLiteral("##0101QN=2016"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return disconnected->count() >= 1; }, kWaitMs));
    // The half packet never gets its CRLF, so that connection is the first one closed.
    EXPECT_EQ(disconnected->at(0).at(0).toInt(), halfElement);
    EXPECT_EQ(status->at(0).at(0).toString(), QStringLiteral("子站127.0.0.1的数据包长时间没有收完，连接已关闭。"));
    // The good station sends a complete line (and an incomplete one it completes) in time.
    QElapsedTimer spent;
    spent.start();
    // Each loop pass sends half a line and then completes it about 50 ms later. The good
    // connection therefore never has an unfinished packet for long and never goes quiet, while the
    // silent one passes its idle limit.
    while (disconnected->count() < 2 && spent.elapsed() < 4 * kWaitMs) {
        send(good, QByteArrayLiteral("line-one-part"));
        QTest::qWait(50);
        send(good, QByteArrayLiteral("-two\r\n"));
        QTest::qWait(50);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return disconnected->count() >= 2; }, kWaitMs));
    EXPECT_EQ(disconnected->at(1).at(0).toInt(), silentElement);
    EXPECT_EQ(status->last().at(0).toString(), QStringLiteral("子站127.0.0.1长时间没有发送数据，连接已关闭。"));
    // Only the good station is still connected.
    EXPECT_EQ(server->connectionCount(), 1);
}

// Beyond the ceiling new connections are refused, with one line for a burst of refusals.
TEST_F(StationServerTest, ConnectionsBeyondTheCeilingAreRefusedWithOneLine)
{
    ConnectionLimits limits;
    limits.maxConnections = 2;
    server->setLimits(limits);
    int a = 0, b = 0;
    ASSERT_TRUE(connectStation(&a) && connectStation(&b));
    std::vector<std::unique_ptr<QTcpSocket>> refused;
    for (int i = 0; i < 5; ++i) {
        refused.push_back(std::make_unique<QTcpSocket>());
        // Each refused client's TCP connection still completes at the socket level; the server
        // closes it afterwards.
        refused.back()->connectToHost(QStringLiteral("127.0.0.1"), server->port());
        ASSERT_TRUE(refused.back()->waitForConnected(kWaitMs));
    }
    for (auto &socket : refused)
        EXPECT_TRUE(socket->state() == QAbstractSocket::UnconnectedState || socket->waitForDisconnected(kWaitMs));
    QCoreApplication::processEvents();
    // Only the two clients under the ceiling were accepted, and the whole burst of refusals
    // produced exactly one status line.
    EXPECT_EQ(accepted->count(), 2);
    ASSERT_EQ(status->count(), 1);
    EXPECT_EQ(status->at(0).at(0).toString(), QStringLiteral("站点连接数已达上限2，拒绝了1个新连接。"));
    // A place that frees up takes a new station again.
    clients.front()->disconnectFromHost();
    ASSERT_TRUE(waitDisconnected(1));
    int c = 0;
    EXPECT_TRUE(connectStation(&c));
}

TEST_F(StationServerTest, ManyReadsBetweenTwoEventLoopTurnsRaiseOneSignal)
{
    int element = 0;
    QTcpSocket *station = connectStation(&element);
    ASSERT_TRUE(station);
    QSignalSpy arrived(server.get(), &StationServer::blocksArrived);
    const QByteArray lines = QByteArrayLiteral("line-one\r\nline-two\r\nline-three\r\n");
    for (int i = 0; i < 3; ++i) {
        // The 33 bytes of three lines go out as writes of 10, 10 and 13 bytes, 20 ms apart.
        send(station, lines.mid(i * 10, i == 2 ? -1 : 10));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Wait without turning the event loop, so every read happens before the first signal is seen.
    QByteArray all;
    // The loop only sleeps, so this thread's event loop does not run. The blocks still reach the
    // queue, which shows the server reads outside this thread. Every read therefore happens before
    // any queued blocksArrived signal is delivered.
    for (int i = 0; i < 500 && all.size() < lines.size(); ++i) {
        for (const RevBuffer &b : queue.takeAll())
            all += b.getBuff();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(all, lines);
    QTest::qWait(50);
    // All those reads together must raise one signal. The next line, sent after the signal was
    // delivered, raises a second one.
    EXPECT_EQ(arrived.count(), 1);

    send(station, QByteArrayLiteral("line-four\r\n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return arrived.count() == 2; }, kWaitMs));
}

TEST_F(StationServerTest, SendToSocketWritesExactlyTheGivenLength)
{
    int element = 0;
    QTcpSocket *station = connectStation(&element);
    ASSERT_TRUE(station);
    // Only the first 12 bytes are sent, "##0012QN=1;\r", and the LF and "extra" are cut off. The
    // four binary bytes, including a zero and 0xff, are sent as they are, so the client reads 16
    // bytes in all.
    EXPECT_EQ(server->SendToSocket(element, 12, QByteArrayLiteral("##0012QN=1;\r\nextra")), 12);
    EXPECT_EQ(server->SendToSocket(element, 4, QByteArray("\x01\x00\x02\xff", 4)), 4);
    QByteArray got;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            station->waitForReadyRead(50);
            got += station->readAll();
            return got.size() >= 16;
        },
        kWaitMs));
    EXPECT_EQ(got, QByteArrayLiteral("##0012QN=1;\r") + QByteArray("\x01\x00\x02\xff", 4));

    // Elements -1, 0 and 7 have no connection, so each send returns -1.
    for (int missing : {-1, 0, 7})
        EXPECT_EQ(server->SendToSocket(missing, 3, QByteArrayLiteral("abc")), -1) << missing;
}

// A frame for a station that has hung up is refused with the Part's time-out line.
TEST_F(StationServerTest, SendingToAClosedConnectionIsRefusedAndSaid)
{
    int element = 0;
    QTcpSocket *station = connectStation(&element);
    ASSERT_TRUE(station);
    station->disconnectFromHost();
    ASSERT_TRUE(waitDisconnected(1));
    // The refusal comes with a status line as well as the -1 result.
    EXPECT_EQ(server->SendToSocket(element, 4, QByteArrayLiteral("ABCD")), -1);
    ASSERT_GE(status->count(), 1);
    EXPECT_EQ(status->last().at(0).toString(), QStringLiteral("命令发送超时，请重新发送！"));
}

TEST_F(StationServerTest, ClosingFromTheCentreReachesTheStationAndTheSignal)
{
    int element = 0;
    QTcpSocket *station = connectStation(&element);
    ASSERT_TRUE(station);
    // Closing from the server side emits disconnected for that element, ends the client's
    // connection, and makes later sends return -1.
    server->closeSocket(element);
    ASSERT_TRUE(waitDisconnected(1));
    EXPECT_EQ(disconnected->at(0).at(0).toInt(), element);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            station->waitForReadyRead(50);
            return station->state() == QAbstractSocket::UnconnectedState;
        },
        kWaitMs));
    EXPECT_EQ(server->SendToSocket(element, 3, QByteArrayLiteral("abc")), -1);
}

TEST_F(StationServerTest, StopClosesEverythingAndAllowsAFreshStart)
{
    int element = 0;
    QTcpSocket *station = connectStation(&element);
    ASSERT_TRUE(station);
    // The second stop must do nothing more. After stop no element exists, not even 0.
    server->stop();
    server->stop();
    EXPECT_EQ(server->connectionCount(), 0);
    EXPECT_FALSE(server->socketExists(0));
    EXPECT_FALSE(server->socketExists(element));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            station->waitForReadyRead(50);
            return station->state() == QAbstractSocket::UnconnectedState;
        },
        kWaitMs));

    // Listening starts again on a new free port, and element numbering starts again at 1.
    ASSERT_TRUE(server->StartListening(0));
    int again = 0;
    ASSERT_TRUE(connectStation(&again));
    EXPECT_EQ(again, 1);
}

TEST_F(StationServerTest, ManyStationsEachGetTheirOwnElementBothWays)
{
    // The test checks that the soft open-file limit was raised to the hard limit. 300 client
    // sockets plus their server-side ends in one process need that many descriptors.
    RaiseOpenFileLimit();
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(limit.rlim_cur, limit.rlim_max);

    constexpr int kStations = 300;
    std::vector<std::unique_ptr<QTcpSocket>> stations;
    for (int i = 0; i < kStations; ++i) {
        stations.push_back(std::make_unique<QTcpSocket>());
        stations.back()->connectToHost(QStringLiteral("127.0.0.1"), server->port());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return accepted->count() == kStations; }, 4 * kWaitMs));
    QSet<int> elements;
    for (const QList<QVariant> &args : *accepted)
        elements.insert(args.at(0).toInt());
    EXPECT_EQ(elements.size(), kStations);
    // 300 distinct elements from 1 to 300 mean each connection got its own number with no gaps.
    EXPECT_EQ(*std::min_element(elements.begin(), elements.end()), 1);
    EXPECT_EQ(*std::max_element(elements.begin(), elements.end()), kStations);

    // Each station learns its element from the centre and answers with it on its own connection.
    for (int e : elements)
        EXPECT_EQ(server->SendToSocket(e, 8, QByteArray::number(e).rightJustified(6, '0') + "\r\n"), 8);
    std::vector<QByteArray> heard(kStations);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            bool all = true;
            for (int i = 0; i < kStations; ++i) {
                heard[i] += stations[i]->readAll();
                // Once a client has all 8 bytes, it sends "element " plus those bytes back, 16
                // bytes, once. The property keeps it from answering twice.
                if (heard[i].size() == 8 && stations[i]->property("answered").isNull()) {
                    stations[i]->write("element " + heard[i]);
                    stations[i]->setProperty("answered", true);
                }
                all = all && heard[i].size() == 8;
            }
            return all;
        },
        4 * kWaitMs));
    ASSERT_TRUE(collect(qsizetype(kStations) * 16));
    int matched = 0;
    for (const RevBuffer &b : blocks)
        for (const QByteArray &line : b.getBuff().split('\n'))
            if (line.startsWith("element ")) {
                // The number in each reply must equal the element of the block that carried it, so
                // replies are never credited to the wrong connection.
                EXPECT_EQ(line.mid(8).trimmed().toInt(), b.getSockIndex());
                ++matched;
            }
    EXPECT_EQ(matched, kStations);
}

TEST_F(StationServerTest, APortInUseIsReportedWithCodeAndDescription)
{
    ReceiveQueue otherQueue;
    StationServer other(otherQueue);
    QString error;
    // The first server already holds the port. The second one fails, and its error text has the
    // form "<digits>:<description>".
    EXPECT_FALSE(other.StartListening(server->port(), &error));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+:.+$")).match(error).hasMatch()) << error.toStdString();
}

} // namespace
