// The service's standard output: status lines written by their own thread, in order, in the
// form the pane shows them, and the pane's emptying rule kept when the text is not.
#include "StreamSink.h"
#include "Clock.h"
#include "StatusLog.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace
{
QByteArray readAll(std::FILE *f)
{
    std::fflush(f);
    std::rewind(f);
    QByteArray all;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        all.append(buffer, qsizetype(n));
    return all;
}

class RecordingSink final : public StatusSink
{
public:
    void lineAppended(const QString &, bool cleared) override { clears += cleared ? 1 : 0; }
    void partsAppended(const QString &, const QString &, bool cleared, TextFilter) override
    {
        clears += cleared ? 1 : 0;
    }
    int clears = 0;
};

class StreamSinkTest : public ::testing::Test
{
protected:
    void SetUp() override { Clock::setFixed(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9))); }
    void TearDown() override
    {
        StatusLog::instance().setSink(nullptr);
        StatusLog::instance().setKeepsText(true);
        StatusLog::instance().clear();
        Clock::setFixed({});
    }
};

TEST_F(StreamSinkTest, LinesKeepTheirOrderAndForm)
{
    std::FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
        StreamSink sink(file);
        StatusLog::instance().setSink(&sink);
        StatusLog::instance().setKeepsText(false);
        ShowStatus(QStringLiteral("开始监听端口2000"));
        ShowStatus(QStringLiteral("##0010ABC\r\n##0010DEF"));         // a shown block of two packets
        sink.lineAppended(QStringLiteral("\r\nwhole line 😀"), false); // a line handed over whole
        for (int i = 0; i < 20000; ++i)
            ShowStatus(QString::number(i));
        sink.flush();
        const QByteArray head = readAll(file).left(200);
        EXPECT_TRUE(head.startsWith("2024-03-05 07:08:09  " + QStringLiteral("开始监听端口2000").toUtf8() +
                                    "\n2024-03-05 07:08:09  ##0010ABC\n##0010DEF\nwhole line " +
                                    QStringLiteral("😀").toUtf8() + "\n2024-03-05 07:08:09  0\n"))
            << head.constData();
        StatusLog::instance().setSink(nullptr);
        ShowStatus(QStringLiteral("last"));
    }
    // Everything reached the file, in order; nothing after the sink was removed.
    const QList<QByteArray> lines = readAll(file).split('\n');
    ASSERT_EQ(lines.size(), 3 + 1 + 20000 + 1);
    for (int i = 0; i < 20000; ++i)
        ASSERT_EQ(lines[4 + i], "2024-03-05 07:08:09  " + QByteArray::number(i));
    std::fclose(file);
}

TEST_F(StreamSinkTest, PaneRuleHoldsWithoutKeptText)
{
    RecordingSink sink;
    StatusLog::instance().clear();
    StatusLog::instance().setSink(&sink);
    StatusLog::instance().setKeepsText(false);
    const QString stamp = QStringLiteral("\r\n2024-03-05 07:08:09  ");
    // 5000 characters exactly do not empty the pane; one more does, before the next line.
    ShowStatus(QString(StatusLog::PaneLimit - stamp.size(), QLatin1Char('x')));
    ShowStatus(QStringLiteral("a"));
    EXPECT_EQ(sink.clears, 0);
    ShowStatus(QStringLiteral("b"));
    EXPECT_EQ(sink.clears, 1);
    EXPECT_TRUE(StatusLog::instance().text().isEmpty());
}
} // namespace

// A few lines, far fewer than are gathered before a hand-over, still reach the stream once
// the event loop waits, without a flush.
TEST_F(StreamSinkTest, GatheredLinesGoOutWhenTheLoopWaits)
{
    std::FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
        StreamSink sink(file);
        StatusLog::instance().setSink(&sink);
        StatusLog::instance().setKeepsText(false);
        ShowStatus(QStringLiteral("接受子站127.0.0.1:5000呼叫！"));
        QByteArray written;
        for (int i = 0; i < 100 && written.isEmpty(); ++i) {
            QEventLoop loop; // waits, as the service's loop does between its timers
            QTimer::singleShot(2 * StreamSink::WriteDelayMs, &loop, &QEventLoop::quit);
            loop.exec();
            written = readAll(file);
        }
        EXPECT_EQ(written, "2024-03-05 07:08:09  " + QStringLiteral("接受子站127.0.0.1:5000呼叫！").toUtf8() + "\n");
        StatusLog::instance().setSink(nullptr);
    }
    std::fclose(file);
}

// A reader that stops reading never holds up the lines' writers (the drain): beyond the
// waiting bound lines are dropped, and one line says how many where they would have stood.
TEST_F(StreamSinkTest, AStalledReaderCostsLinesNotTheWriter)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::FILE *out = ::fdopen(fds[1], "w");
    ASSERT_NE(out, nullptr);
    const int total = int(StreamSink::MaxWaiting) + 50000;
    QElapsedTimer spent;
    spent.start();
    {
        StreamSink sink(out);
        for (int i = 0; i < total; ++i)
            sink.lineAppended(QStringLiteral("line %1").arg(i), false);
        sink.handOver();
        // Nothing has been read yet: the writer thread sits in a full pipe.
        EXPECT_LT(spent.elapsed(), 20000);
        EXPECT_GT(sink.dropped(), 0u);
        // The reader comes back.
        QByteArray all;
        std::thread reader([&] {
            char buffer[65536];
            for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
                all.append(buffer, qsizetype(n));
        });
        const size_t dropped = sink.dropped();
        sink.flush(20000);
        std::fclose(out);
        reader.join();
        const QList<QByteArray> lines = all.split('\n');
        int shown = 0;
        size_t counted = 0;
        for (const QByteArray &line : lines) {
            if (line.startsWith("line "))
                ++shown;
            else if (line.endsWith(QStringLiteral("条状态信息未显示").toUtf8()))
                counted += line.left(line.indexOf(QStringLiteral("条").toUtf8())).toULongLong();
        }
        EXPECT_EQ(counted, dropped);
        EXPECT_EQ(size_t(shown) + counted, size_t(total));
        EXPECT_TRUE(lines.first().startsWith("line 0"));
    }
    ::close(fds[0]);
}

// A reader that went away: no SIGPIPE death, one note on the error stream, nothing more.
TEST_F(StreamSinkTest, AClosedOutputIsNotedOnce)
{
    std::signal(SIGPIPE, SIG_IGN); // as the service does
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    std::FILE *out = ::fdopen(fds[1], "w");
    std::FILE *errors = std::tmpfile();
    {
        StreamSink sink(out, errors);
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < 200; ++i)
                sink.lineAppended(QStringLiteral("line %1").arg(i), false);
            sink.flush();
        }
    }
    EXPECT_EQ(QString::fromUtf8(readAll(errors)).count(QStringLiteral("状态信息的输出已关闭")), 1);
    std::fclose(errors);
    std::fclose(out);
}
