#pragma once
// What the files of the database layer share among themselves; not for its callers.
// Threading: as DBIO.
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

struct sqlite3_stmt;

namespace DbInternal
{
// The given connection, or the shared one when none is given.
QSqlDatabase resolve(QSqlDatabase db);
// Binds a value to a SQLite statement as the write path does (dates as local text, numbers as
// numbers), with SQLite's own copy of texts, so the statement may be stepped later.
int bindSqliteValue(sqlite3_stmt *statement, int index, const QVariant &value);
// Drops the columns and prepared statements kept for a connection that closes or changes.
// A PostgreSQL SQLSTATE that is a fault of the database rather than of the statement:
// connection exceptions, insufficient resources (a full disk), operator intervention (a
// shutdown), system errors, and a transaction rolled back by the server itself.
bool isPgFaultState(const QString &code);
void forgetConnection(const QString &name);
} // namespace DbInternal
