#pragma once
// Where the receive journal of a host has been stored up to: written in the same transaction
// as the rows of the blocks before it, so after a crash the rows and the position agree.
// Threading: the thread of the shared connection.
#include <QString>

#include <optional>

struct JournalPosition {
    qint64 file = 0;   // the journal file's number
    qint64 offset = 0; // bytes of it whose blocks are stored
};

namespace JournalStore
{
// The position committed for the journal of `host`; none when nothing was ever committed.
// Throws DbError when it cannot be read.
std::optional<JournalPosition> position(const QString &host);
// Sets it inside the caller's transaction. Throws DbError.
void setPosition(const QString &host, const JournalPosition &position);
} // namespace JournalStore
