/*
 * Checks how SendQueue paces, repeats and drops frames for each station setting, and how
 * ReceiveQueue orders received blocks. FakeTransport stands in for the sockets and logs each write
 * with the tick on which it happened. runUntilEmpty moves the tick on by one before each
 * queue.step, so the write and drop ticks can be compared as numbers. Station settings come from a
 * one-station SiteList, and a frame's nodeIndex picks its station.
 */
#include "SiteList.h"
#include "StationQueues.h"
#include "StationTransport.h"
#include "StatusLog.h"

#include <QSet>

#include <gtest/gtest.h>

namespace
{

// Counts every write by the tick it happened on; refuses writes when told to.
class FakeTransport : public StationTransport
{
public:
    // Each attempt is logged, refused ones too; a refusal returns -1, and otherwise the write
    // reports length bytes sent.
    int SendToSocket(int socketIndex, int length, const QByteArray &bytes) override
    {
        writes.push_back({tick, socketIndex, length, bytes});
        return refuse ? -1 : length;
    }
    // Only elements 0, 1 and 2 exist, so socket indexes such as -1 and 7 are unknown.
    bool socketExists(int socketIndex) const override { return elements.contains(socketIndex); }
    QString peerAddress(int) const override { return QString(); }

    struct Write {
        int tick, socketIndex, length;
        QByteArray bytes;
    };
    std::vector<Write> writes;
    QSet<int> elements{0, 1, 2};
    bool refuse = false;
    int tick = 0;

    std::vector<int> ticks() const
    {
        std::vector<int> t;
        for (const Write &w : writes)
            t.push_back(w.tick);
        return t;
    }
};

// Builds a frame for a socket element, whose length is the byte count and whose station index
// defaults to 0.
RevBuffer frame(int socketIndex, const QByteArray &bytes, int nodeIndex = 0)
{
    RevBuffer f;
    f.setSockIndex(socketIndex);
    f.setBuff(bytes);
    f.setLenBuffer(int(bytes.size()));
    f.nodeIndex = nodeIndex;
    return f;
}

// One station with these settings.
void addStation(SiteList &sites, int stopwait, int resendtime, int overtime)
{
    // The station gets stopwait (0 sends once, nonzero waits for a reply), resendtime repeats, and
    // overtime ticks of wait.
    SiteRecord r;
    r.siteName = QStringLiteral("站");
    r.stopwait = stopwait;
    r.resendtime = resendtime;
    r.overtime = overtime;
    sites.appendRecord(r);
}

// Steps until the queue is empty; returns the tick on which the frame left it.
int runUntilEmpty(SendQueue &queue, const SiteList &sites, FakeTransport &transport, int limit = 200)
{
    // The tick is raised before each step, so the first step is tick 1. The run returns -1 if the
    // queue still holds frames at tick 200.
    while (!queue.isEmpty() && transport.tick < limit) {
        ++transport.tick;
        queue.step(sites, transport);
    }
    return queue.isEmpty() ? transport.tick : -1;
}

// writeTicks lists the ticks on which a write is expected; droppedAt is the tick on which the
// queue is empty.
struct StepCase {
    const char *name;
    int stopwait, resendtime, overtime;
    bool refuse;
    std::vector<int> writeTicks;
    int droppedAt;
};

class SendQueueStepTest : public ::testing::TestWithParam<StepCase>
{
};

TEST_P(SendQueueStepTest, WritesAndDropsOnTheExpectedTicks)
{
    const StepCase &c = GetParam();
    SiteList sites;
    addStation(sites, c.stopwait, c.resendtime, c.overtime);
    FakeTransport transport;
    transport.refuse = c.refuse;
    SendQueue queue;
    queue.append(frame(2, QByteArrayLiteral("##0010QN=1;ST=32\r\n")));

    EXPECT_EQ(runUntilEmpty(queue, sites, transport), c.droppedAt);
    EXPECT_EQ(transport.ticks(), c.writeTicks);
    for (const auto &w : transport.writes) {
        EXPECT_EQ(w.socketIndex, 2);
        // 18 is the byte count of the frame: 16 characters plus CR LF.
        EXPECT_EQ(w.length, 18);
        EXPECT_EQ(w.bytes, QByteArrayLiteral("##0010QN=1;ST=32\r\n"));
    }
}

// Worked with the defaults (3, 3): there are 4 writes, 3 + 2 = 5 ticks apart, so on ticks 1, 6, 11
// and 16, and the drop comes on tick 21. With (1, 2) there are writes on ticks 1 and 5 and a drop
// on tick 9. A refused send-once frame is dropped on the tick of its last try, whereas
// stop-and-wait drops it one tick after.
INSTANTIATE_TEST_SUITE_P(
    Table, SendQueueStepTest,
    ::testing::Values(
        // Stop-and-wait: resendtime + 1 writes, overtime + 2 ticks apart, dropped on the next turn.
        StepCase{"StopAndWaitWithoutRepeatOrWait", 1, 0, 0, false, {1}, 3},
        StepCase{"StopAndWaitDefaults", 1, 3, 3, false, {1, 6, 11, 16}, 21},
        StepCase{"StopAndWaitOneRepeatTwoTicks", 2, 1, 2, false, {1, 5}, 9},
        // A refused write uses an attempt and is tried again on the next tick.
        StepCase{"StopAndWaitRefused", 1, 3, 3, true, {1, 2, 3, 4}, 5},
        // Send once: gone after the first accepted write; a refused one is tried resendtime + 2 times.
        StepCase{"SendOnceAccepted", 0, 3, 3, false, {1}, 1},
        StepCase{"SendOnceRefused", 0, 3, 3, true, {1, 2, 3, 4, 5}, 5},
        StepCase{"SendOnceRefusedNoRepeat", 0, 0, 3, true, {1, 2}, 2}),
    [](const auto &info) { return std::string(info.param.name); });

// A refused write is said each time it is tried again, and a frame dropped with every attempt
// refused is said to have failed; frames that went out say nothing.
TEST(SendQueueTest, RefusedWritesAndAFrameThatNeverWentOutAreReported)
{
    // Keeps only the text after the last space, dropping the time prefix.
    struct Lines : StatusSink {
        void lineAppended(const QString &line, bool) override
        {
            lines << line.mid(line.lastIndexOf(QLatin1Char(' ')) + 1);
        }
        QStringList lines;
    };
    struct Case {
        const char *name;
        int stopwait;
        bool refuse;
        QStringList lines;
    };
    const QString again = QStringLiteral("发送错误，重复发送！"), failed = QStringLiteral("发送命令不成功！");
    // The repeat line is said once per retry, never for the first try. Send once with resendtime 3
    // tries 5 times and gives 4 repeat lines; stop-and-wait tries 4 times and gives 3.
    const Case cases[] = {
        {"send once, refused", 0, true, {again, again, again, again, failed}},
        {"stop-and-wait, refused", 1, true, {again, again, again, failed}},
        {"send once, accepted", 0, false, {}},
        {"stop-and-wait, accepted", 1, false, {}},
    };
    for (const Case &c : cases) {
        Lines sink;
        StatusLog::instance().setSink(&sink);
        SiteList sites;
        addStation(sites, c.stopwait, 3, 3);
        FakeTransport transport;
        transport.refuse = c.refuse;
        SendQueue queue;
        queue.append(frame(2, QByteArrayLiteral("##0010QN=1;ST=32\r\n")));
        runUntilEmpty(queue, sites, transport);
        EXPECT_EQ(sink.lines, c.lines) << c.name;
        // Clears the sink before the stack-held Lines object goes away at the end of the pass.
        StatusLog::instance().setSink(nullptr);
    }
}

TEST(SendQueueTest, FramesWithoutASocketElementOrStationAreDroppedAtTheirFirstStep)
{
    struct Case {
        const char *name;
        int stopwait, socketIndex, nodeIndex;
    } cases[] = {
        {"unbound, send once", 0, -1, 0},   {"unbound, stop-and-wait", 1, -1, 0},
        {"element never created", 0, 7, 0}, {"element never created, stop-and-wait", 1, 7, 0},
        {"station left the list", 1, 1, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SiteList sites;
        addStation(sites, c.stopwait, 3, 3);
        FakeTransport transport;
        SendQueue queue;
        queue.append(frame(c.socketIndex, QByteArrayLiteral("frame"), c.nodeIndex));
        queue.append(frame(1, QByteArrayLiteral("next")));
        ++transport.tick;
        // One step drops the bad frame without writing; the next frame becomes the head but is not
        // sent in the same step.
        queue.step(sites, transport);
        EXPECT_TRUE(transport.writes.empty());
        ASSERT_EQ(queue.size(), 1u);
        EXPECT_EQ(queue.head().getBuff(), QByteArrayLiteral("next"));
    }
}

TEST(SendQueueTest, TheHeadFrameHoldsTheQueueUntilItIsDone)
{
    SiteList sites;
    addStation(sites, 1, 0, 0);
    FakeTransport transport;
    SendQueue queue;
    queue.append(frame(1, QByteArrayLiteral("first")));
    queue.append(frame(2, QByteArrayLiteral("second")));
    // The first frame is written on tick 1 and dropped on tick 3; only then is the second written,
    // on tick 4, and dropped on tick 6.
    EXPECT_EQ(runUntilEmpty(queue, sites, transport), 6);
    ASSERT_EQ(transport.writes.size(), 2u);
    EXPECT_EQ(transport.writes[0].bytes, QByteArrayLiteral("first"));
    EXPECT_EQ(transport.writes[1].tick, 4);
    EXPECT_EQ(transport.writes[1].bytes, QByteArrayLiteral("second"));
}

TEST(SendQueueTest, RemoveSocketDropsOnlyThatElementsFramesInOrder)
{
    SendQueue queue;
    queue.append(frame(1, QByteArrayLiteral("a")));
    queue.append(frame(2, QByteArrayLiteral("b")));
    queue.append(frame(1, QByteArrayLiteral("c")));
    queue.append(frame(3, QByteArrayLiteral("d")));
    // All frames for element 1 ("a" and "c") go, the others keep their order, and an unknown
    // element such as 9 changes nothing.
    queue.removeSocket(1);
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue.head().getBuff(), QByteArrayLiteral("b"));
    queue.removeSocket(2);
    queue.removeSocket(9);
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue.head().getBuff(), QByteArrayLiteral("d"));
}

TEST(ReceiveQueueTest, BlocksLeaveInArrivalOrderAndWhatIsPutBackLeavesFirst)
{
    ReceiveQueue queue;
    for (int i = 0; i < 3; ++i)
        queue.append(frame(i, QByteArray::number(i)));
    // takeAll hands over every block in arrival order and leaves the queue empty.
    auto taken = queue.takeAll();
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[0].getSockIndex(), 0);
    EXPECT_EQ(queue.size(), 0u);
    // A drain handled the first block; one more arrived meanwhile.
    taken.pop_front();
    queue.append(frame(3, QByteArrayLiteral("3")));
    // Put-back blocks go in front of the one that arrived meanwhile, so the order becomes 1, 2, 3.
    queue.putBack(std::move(taken));
    const auto rest = queue.takeAll();
    ASSERT_EQ(rest.size(), 3u);
    EXPECT_EQ(rest[0].getBuff(), QByteArrayLiteral("1"));
    EXPECT_EQ(rest[1].getBuff(), QByteArrayLiteral("2"));
    EXPECT_EQ(rest[2].getBuff(), QByteArrayLiteral("3"));
    EXPECT_EQ(queue.size(), 0u);
}

} // namespace
