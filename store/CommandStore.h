#pragma once
// Station commands that travel through the database: the UserCommand rows a viewing
// instance leaves for the communication instance, and what the automatic run-time request
// asks of the runtime table first.
// Threading: the thread of the shared connection.
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVector>

struct UserCommandRow {
    QVariant id;
    QString userName, sid, cmdstr;
};

namespace CommandStore
{
// Leaves a command for the communication instance. Throws DbError when it cannot be written.
void leaveUserCommand(const QString &userName, const QString &sid, const QDateTime &time, const QString &cmdstr);
// The waiting commands, oldest first; a failed read is none.
QVector<UserCommandRow> waitingUserCommands();
// Throws DbError.
void deleteUserCommand(const QVariant &id);
// True when the station has a runtime row in [from, to).
bool hasRuntimeRow(const QString &sid, const QDateTime &from, const QDateTime &to);
} // namespace CommandStore
