// The receive journal's files: what a run wrote is read back from a stored position on, across
// files, without the record a crash tore at the end; files whose blocks are stored go.
#include "ReceiveJournal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
RevBuffer block(int socket, const QByteArray &bytes, const QString &peer)
{
    RevBuffer b;
    b.setSockIndex(socket);
    b.setBuff(bytes);
    b.setLenBuffer(int(bytes.size()));
    b.peer = peer;
    return b;
}

QList<QByteArray> contents(const std::deque<RevBuffer> &blocks)
{
    QList<QByteArray> out;
    for (const RevBuffer &b : blocks)
        out << b.getBuff();
    return out;
}

TEST(ReceiveJournal, AnEarlierRunIsReadBackFromItsStoredPositionWithoutItsTornEnd)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString error;
    JournalPosition afterFirst;
    {
        ReceiveJournal journal;
        ASSERT_TRUE(journal.open(dir.path(), std::nullopt, &error)) << error.toStdString();
        std::deque<RevBuffer> blocks;
        blocks.push_back(block(3, "##first\r\n", QStringLiteral("10.0.0.3")));
        blocks.push_back(block(4, "##second\r\n", QStringLiteral("10.0.0.4")));
        ASSERT_TRUE(journal.append(blocks, &error)) << error.toStdString();
        afterFirst = {blocks[0].journalFile, blocks[0].journalEnd};
        std::deque<RevBuffer> more{block(3, "##third\r\n", QStringLiteral("10.0.0.3"))};
        ASSERT_TRUE(journal.append(more, &error));
    }
    // A crash in the middle of the next write.
    const QString first = QDir(dir.path()).filePath(QStringLiteral("tarvel_receive.1.journal"));
    {
        QFile f(first);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QByteArray("\x40\x00\x00\x00\x01\x02", 6));
    }

    ReceiveJournal again;
    ASSERT_TRUE(again.open(dir.path(), afterFirst, &error)) << error.toStdString();
    JournalPosition from = again.replayFrom();
    EXPECT_EQ(from.file, 1);
    EXPECT_EQ(from.offset, afterFirst.offset);
    std::deque<RevBuffer> back = again.readBack(&from, 1 << 20, true);
    EXPECT_EQ(contents(back), (QList<QByteArray>{"##second\r\n", "##third\r\n"}));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_TRUE(back[0].fromClosedConnection);
    EXPECT_EQ(back[0].peer, QStringLiteral("10.0.0.4"));
    // The new run's blocks follow in a file of their own.
    std::deque<RevBuffer> fresh{block(5, "##fourth\r\n", QStringLiteral("10.0.0.5"))};
    ASSERT_TRUE(again.append(fresh, &error));
    EXPECT_EQ(fresh[0].journalFile, 2);
    EXPECT_EQ(contents(again.readBack(&from, 1 << 20, true)), QList<QByteArray>{"##fourth\r\n"});
    EXPECT_EQ(from.file, again.end().file);
    EXPECT_EQ(from.offset, again.end().offset);

    // Once the second file's blocks are stored, the first goes.
    again.stored(again.end());
    EXPECT_FALSE(QFile::exists(first));
}
// A clean end leaves no file whose blocks are all stored (a next run on another database would
// take them for its own), keeps one that holds blocks not stored, and numbers go on after the
// stored position.
TEST(ReceiveJournal, ACleanEndRemovesOnlyAFileWhoseBlocksAreAllStored)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString error;
    const QString first = QDir(dir.path()).filePath(QStringLiteral("tarvel_receive.1.journal"));
    JournalPosition end;
    {
        ReceiveJournal journal;
        ASSERT_TRUE(journal.open(dir.path(), std::nullopt, &error)) << error.toStdString();
        std::deque<RevBuffer> blocks{block(3, "##stored\r\n", QStringLiteral("10.0.0.3"))};
        ASSERT_TRUE(journal.append(blocks, &error));
        end = journal.end();
        journal.stored(end);
        journal.close();
    }
    EXPECT_FALSE(QFile::exists(first));

    ReceiveJournal next;
    ASSERT_TRUE(next.open(dir.path(), end, &error)) << error.toStdString();
    EXPECT_EQ(next.end().file, 2);
    EXPECT_EQ(next.replayFrom().file, 2); // nothing of the first run to handle again
    EXPECT_EQ(next.replayFrom().offset, 0);
    std::deque<RevBuffer> waiting{block(3, "##waiting\r\n", QStringLiteral("10.0.0.3"))};
    ASSERT_TRUE(next.append(waiting, &error));
    next.close();
    EXPECT_TRUE(QFile::exists(QDir(dir.path()).filePath(QStringLiteral("tarvel_receive.2.journal"))));
}
} // namespace
