/*
 * Keeps received blocks in numbered append-only files so that they outlive a crash or a database
 * outage. `open` removes the files that an earlier run had fully stored, notes where the unstored
 * blocks begin and starts a fresh file numbered after every known one. `append` writes each block
 * that has no place yet as a checksummed record and records its file and offsets in the block.
 * `readBack` walks those records across files, and `stored` deletes the files before a committed
 * position and rotates the current file once it is fully stored and large. One mutex guards the
 * descriptor, file number and size that the writer thread and the other callers share.
 */
#include "ReceiveJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// The smallest complete record: 8 bytes of length and checksum plus the 6-byte head of a body with
// an empty address and an empty block, so fewer bytes left in a file cannot hold another record.
constexpr int HeaderBytes = 14; // length, checksum, socket element, address length

constexpr quint32 ChecksumStart = 2166136261u;

// FNV-1a, carried on over the pieces of a record: the same as over the record at once.
quint32 checksum(const char *data, qsizetype size, quint32 h = ChecksumStart)
{
    // Each byte is folded into the running value, so passing one call's result as `h` to the next
    // continues the sum over the concatenation; `append` relies on this when it sums head, address
    // and block separately.
    for (qsizetype i = 0; i < size; ++i)
        h = (h ^ quint8(data[i])) * 16777619u;
    return h;
}

// Little-endian, so the bytes on disk do not depend on the host; get32 reads them back the same
// way.
void put32(QByteArray &out, quint32 v)
{
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    out.append(b, 4);
}

quint32 get32(const char *p)
{
    return quint32(quint8(p[0])) | quint32(quint8(p[1])) << 8 | quint32(quint8(p[2])) << 16 |
           quint32(quint8(p[3])) << 24;
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Flushes the folder itself, so that a file just created stays listed after a crash and not only
// its contents.
bool syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}
} // namespace

ReceiveJournal::~ReceiveJournal()
{
    close();
}

bool ReceiveJournal::isOpen() const
{
    QMutexLocker lock(&m_mutex);
    return m_fd >= 0;
}

JournalPosition ReceiveJournal::replayFrom() const
{
    QMutexLocker lock(&m_mutex);
    return m_replayFrom;
}

JournalPosition ReceiveJournal::end() const
{
    QMutexLocker lock(&m_mutex);
    return {m_file, m_size};
}

QString ReceiveJournal::path(qint64 file) const
{
    return QDir(m_folder).filePath(QStringLiteral("tarvel_receive.%1.journal").arg(file));
}

std::vector<qint64> ReceiveJournal::files() const
{
    // The number is the second dot-separated part of the name; names whose part is not a positive
    // integer are skipped.
    std::vector<qint64> numbers;
    const QStringList names =
        QDir(m_folder).entryList({QStringLiteral("tarvel_receive.*.journal")}, QDir::Files, QDir::NoSort);
    for (const QString &name : names) {
        bool ok = false;
        const qint64 n = name.section(QLatin1Char('.'), 1, 1).toLongLong(&ok);
        if (ok && n > 0)
            numbers.push_back(n);
    }
    // Sorted as numbers, so file 10 comes after file 9, which name order would not give.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

bool ReceiveJournal::open(const QString &folder, const std::optional<JournalPosition> &stored, QString *error)
{
    QMutexLocker lock(&m_mutex);
    closeFile();
    m_folder = folder;
    // Called with an error pointer that is written on failure, as in every failure path of this
    // file.
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot create ") + folder;
        return false;
    }
    const std::vector<qint64> existing = files();
    // What an earlier run left: from the stored position on; the files before it are done.
    m_replayFrom = {};
    // Example: stored {3, 100} with files 2, 3 and 4. File 2 is removed, file 3 is removed when it
    // holds at most 100 bytes, and otherwise replay starts at {3, 100}; without it, replay starts
    // at {4, 0}.
    for (const qint64 n : existing) {
        if (stored && (n < stored->file || (n == stored->file && QFileInfo(path(n)).size() <= stored->offset))) {
            QFile::remove(path(n));
            continue;
        }
        if (m_replayFrom.file == 0)
            m_replayFrom = {n, stored && n == stored->file ? stored->offset : 0};
    }
    // Numbers only grow: the stored position may name a file that was removed when everything
    // in it was stored.
    const qint64 next = std::max(existing.empty() ? 0 : existing.back(), stored ? stored->file : 0) + 1;
    // Kept so that `close` can tell whether the file it closes holds anything not yet stored.
    m_stored = stored.value_or(JournalPosition{});
    if (!startFile(next, error))
        return false;
    // With nothing left to replay, replay starts at the new empty file's end, so `readBack`
    // returns nothing.
    if (m_replayFrom.file == 0)
        m_replayFrom = {m_file, m_size};
    return true;
}

bool ReceiveJournal::startFile(qint64 number, QString *error)
{
    // O_TRUNC empties any leftover file with this number, which `open` and rotation only ever pick
    // above every existing number.
    const int fd = ::open(QFile::encodeName(path(number)).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = path(number) + QStringLiteral(": ") + systemError();
        return false;
    }
    syncFolder(m_folder);
    // The old descriptor is closed only after the new file opened, so a failed start leaves the
    // current file in use.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
    m_file = number;
    m_size = 0;
    return true;
}

void ReceiveJournal::close()
{
    QMutexLocker lock(&m_mutex);
    // A file whose every block is stored holds nothing for the next run (which might use
    // another database, with no position of its own).
    const bool allStored = m_fd >= 0 && (m_size == 0 || (m_stored.file == m_file && m_stored.offset >= m_size));
    closeFile();
    if (allStored)
        QFile::remove(path(m_file));
}

void ReceiveJournal::closeFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool ReceiveJournal::append(std::deque<RevBuffer> &blocks, QString *error)
{
    QMutexLocker lock(&m_mutex);
    if (m_fd < 0) {
        *error = QStringLiteral("closed");
        return false;
    }
    QByteArray out;
    std::vector<RevBuffer *> placed;
    for (RevBuffer &b : blocks) {
        // Blocks that already have a place are already on disk, and writing them again would
        // duplicate them in the journal.
        if (b.journalEnd >= 0)
            continue;
        const QByteArray peer = b.peer.toUtf8().left(0xffff);
        const QByteArray &bytes = b.getBuff();
        // The length is clamped to the buffer's size, so a block claiming more bytes than it holds
        // writes only what it has.
        const int length = std::clamp(b.getLenBuffer(), 0, int(bytes.size()));
        const qsizetype start = out.size();
        // Length and checksum first, of the body that follows them: socket element, address
        // length, address, the block's bytes.
        const quint32 socket = quint32(b.getSockIndex());
        const char head[6] = {char(socket),       char(socket >> 8), char(socket >> 16),
                              char(socket >> 24), char(peer.size()), char(peer.size() >> 8)};
        // Example: a 9-byte address and a 20-byte block give length 35 and a record of 43 bytes;
        // `journalEnd` minus `journalStart` is 43.
        put32(out, quint32(6 + peer.size() + length));
        // Chaining head, address and block gives the same value that `readBack` computes over the
        // whole body at once.
        put32(out, checksum(bytes.constData(), length, checksum(peer.constData(), peer.size(), checksum(head, 6))));
        out.append(head, 6);
        out.append(peer);
        out.append(bytes.constData(), length);
        b.journalFile = m_file;
        // The places are offsets in the file as it will be after this write, since `out` starts at
        // the current end `m_size`.
        b.journalStart = m_size + start;
        b.journalEnd = m_size + out.size();
        placed.push_back(&b);
    }
    if (out.isEmpty())
        return true;
    // Clearing the places lets the next append write these blocks again; when truncation fails the
    // file is closed, so later appends fail with "closed".
    const auto unplace = [&] {
        for (RevBuffer *b : placed)
            b->journalFile = b->journalStart = b->journalEnd = -1;
        // What a failed write left behind is cut off again.
        if (::ftruncate(m_fd, m_size) != 0)
            closeFile();
    };
    for (qsizetype done = 0; done < out.size();) {
        // pwrite at an explicit offset may write less than asked; the loop continues from where it
        // stopped and retries when interrupted by a signal.
        const ssize_t n = ::pwrite(m_fd, out.constData() + done, size_t(out.size() - done), m_size + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = systemError();
            unplace();
            return false;
        }
        done += n;
    }
    if (::fdatasync(m_fd) != 0) {
        *error = systemError();
        unplace();
        return false;
    }
    // The size grows only after fdatasync succeeds, so `readBack` of the current file never reads
    // bytes that are not yet durable.
    m_size += out.size();
    return true;
}

std::deque<RevBuffer> ReceiveJournal::readBack(JournalPosition *from, qint64 maxBytes, bool closed)
{
    QMutexLocker lock(&m_mutex);
    std::deque<RevBuffer> blocks;
    qint64 taken = 0;
    while (taken < maxBytes && !(from->file == m_file && from->offset >= m_size) && from->file <= m_file) {
        QFile f(path(from->file));
        // In the current file only the confirmed `m_size` bytes count; an earlier file is read to
        // its length on disk.
        const qint64 limit = from->file == m_file ? m_size : -1;
        bool atEnd = true;
        if (f.open(QIODevice::ReadOnly) && f.seek(from->offset)) {
            const qint64 size = limit >= 0 ? limit : f.size();
            while (taken < maxBytes && from->offset + HeaderBytes <= size) {
                const QByteArray head = f.read(8);
                if (head.size() != 8)
                    break;
                const quint32 length = get32(head.constData());
                // A length past the end of the file means the record was cut short by a crash, and
                // reading in this file stops there.
                if (length < 6 || from->offset + 8 + qint64(length) > size)
                    break; // torn at the end
                const QByteArray body = f.read(length);
                // A checksum mismatch also ends reading in this file; any later records in it are
                // not read.
                if (body.size() != qsizetype(length) ||
                    checksum(body.constData(), body.size()) != get32(head.constData() + 4))
                    break;
                const int socket = int(get32(body.constData()));
                const int peerLength = quint8(body[4]) | quint8(body[5]) << 8;
                if (6 + peerLength > body.size())
                    break;
                RevBuffer b;
                b.setSockIndex(socket);
                const QByteArray bytes = body.mid(6 + peerLength);
                b.setBuff(bytes);
                b.setLenBuffer(int(bytes.size()));
                b.peer = QString::fromUtf8(body.constData() + 6, peerLength);
                b.fromClosedConnection = closed;
                b.journalFile = from->file;
                b.journalStart = from->offset;
                // The end is the header's 8 bytes plus the body, and it becomes the next record's
                // start.
                b.journalEnd = from->offset + 8 + length;
                from->offset = b.journalEnd;
                taken += b.journalEnd - b.journalStart;
                blocks.push_back(std::move(b));
            }
            // The file counts as finished when no full record fits after `from`, or when the
            // budget was not used up, which means reading stopped at a torn or bad record. Only a
            // full budget with room left keeps `from` in this file for the next call.
            atEnd = from->offset + HeaderBytes > size || taken < maxBytes;
        }
        if (from->file == m_file)
            break;
        if (!atEnd)
            break;
        // The rest of an earlier file is done (or torn): on with the next one.
        const std::vector<qint64> numbers = files();
        const auto next = std::upper_bound(numbers.begin(), numbers.end(), from->file);
        *from = {next == numbers.end() ? m_file : *next, 0};
    }
    return blocks;
}

void ReceiveJournal::stored(const JournalPosition &position)
{
    QMutexLocker lock(&m_mutex);
    if (m_fd < 0)
        return;
    m_stored = position;
    // Files numbered below the stored position hold only stored blocks.
    for (const qint64 n : files())
        if (n < position.file)
            QFile::remove(path(n));
    // Example: a current file of 70 MB, all of it stored, moves on to the next number and deletes
    // the old file; a 10 MB one keeps growing.
    if (position.file == m_file && position.offset >= m_size && m_size >= RotateBytes) {
        QString error;
        const qint64 old = m_file;
        if (startFile(m_file + 1, &error))
            QFile::remove(path(old));
    }
}
