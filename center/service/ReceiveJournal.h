#pragma once
// The receive journal: every block the communication instance received, appended to a file
// beside the database before it is handled (one write and one fdatasync per drain, not per
// packet). The drain commits the position it has stored up to with the rows, so after a crash
// the blocks after that position are handled again and nothing received is lost or stored
// twice. While the database is away the same files hold what does not fit in memory.
// Files "tarvel_receive.<number>.journal" in one folder; a file whose blocks are all stored
// is deleted. A record: length (4 bytes), checksum (4), socket element (4), address length
// (2), address (UTF-8), the block's bytes; a torn record at the end (a crash while writing)
// ends the file.
// Threading: append runs on a writer thread of its own, the rest on the user-interface
// thread (mutex inside).
#include "JournalStore.h"
#include "RevBuffer.h"

#include <QMutex>
#include <QString>

#include <deque>
#include <functional>
#include <vector>

class ReceiveJournal
{
public:
    // A file is started anew once everything in it is stored and it has grown this large.
    static constexpr qint64 RotateBytes = 64ll << 20;

    ReceiveJournal() = default;
    ~ReceiveJournal();
    ReceiveJournal(const ReceiveJournal &) = delete;
    ReceiveJournal &operator=(const ReceiveJournal &) = delete;

    // Opens the journal in `folder` and starts a new file after the existing ones. The blocks
    // not yet stored (after `stored`, or all of them when nothing was ever stored) are to be
    // read with readBack from replayFrom(). False with *error when the folder or file cannot
    // be written.
    bool open(const QString &folder, const std::optional<JournalPosition> &stored, QString *error);
    // Closes the file; when everything in it is stored, the file goes too.
    void close();
    bool isOpen() const;
    // Where the blocks left from an earlier run begin; the end of the journal when none are.
    JournalPosition replayFrom() const;
    // The end of what was written.
    JournalPosition end() const;

    // Writes the blocks without a place yet (in one write and one fdatasync) and gives each its
    // place. False with *error when the write failed (the blocks then stay without a place).
    bool append(std::deque<RevBuffer> &blocks, QString *error);
    // Reads blocks from `*from` on, about `maxBytes` of them, crossing into later files, and
    // moves `*from` past them; they come as blocks of closed connections when `closed` (an
    // earlier run's), else with their socket elements. Nothing more when `*from` == end().
    std::deque<RevBuffer> readBack(JournalPosition *from, qint64 maxBytes, bool closed);
    // Everything before `position` is stored: older files go, and the current one starts
    // anew once it is all stored and large.
    void stored(const JournalPosition &position);
    QString folder() const { return m_folder; }

private:
    QString path(qint64 file) const;
    std::vector<qint64> files() const;
    bool startFile(qint64 number, QString *error);
    void closeFile();

    mutable QMutex m_mutex;
    QString m_folder;
    int m_fd = -1;
    qint64 m_file = 0;
    qint64 m_size = 0;
    JournalPosition m_replayFrom;
    JournalPosition m_stored; // the last position stored
};
