/*
 * Keeps station commands in the UserCommand table. Writers add rows with flag 0, and the reader
 * takes the waiting rows back in id order and deletes each one by its id. A runtime query only
 * checks whether a row exists. Writes and deletes throw DbError on failure, while failed reads
 * come back empty.
 */
#include "CommandStore.h"

#include "DBIO.h"

void CommandStore::leaveUserCommand(const QString &userName, const QString &sid, const QDateTime &time,
                                    const QString &cmdstr)
{
    DBIO::ExecuteSQL(QStringLiteral("insert into UserCommand(UserName,sid,cmdtime,cmdstr,flag) values(?,?,?,?,0)"),
                     {userName, sid, time, cmdstr});
}

QVector<UserCommandRow> CommandStore::waitingUserCommands()
{
    QVector<UserCommandRow> commands;
    // Select order fixes the fields: id stays a QVariant as read, the rest become strings.
    for (const Row &row :
         DBIO::GetRecords(QStringLiteral("select id,UserName,sid,cmdstr from usercommand where flag=0 order by id")))
        commands.append({row[0], row[1].toString(), row[2].toString(), row[3].toString()});
    return commands;
}

void CommandStore::deleteUserCommand(const QVariant &id)
{
    DBIO::ExecuteSQL(QStringLiteral("delete from usercommand where id=?"), {id});
}

bool CommandStore::hasRuntimeRow(const QString &sid, const QDateTime &from, const QDateTime &to)
{
    // The span is half-open, and limit(1) stops at the first match because only existence counts.
    return !DBIO::GetRecords(QStringLiteral("select mn from runtime where mn=? and datatime>=? and datatime<?") +
                                 DBIO::dialect().limit(1),
                             {sid, from, to})
                .isEmpty();
}
