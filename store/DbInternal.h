#pragma once
// What the files of the database layer share among themselves; not for its callers.
// Threading: as DBIO.
#include <QSqlDatabase>
#include <QString>

namespace DbInternal
{
// The given connection, or the shared one when none is given.
QSqlDatabase resolve(QSqlDatabase db);
// Drops the columns and prepared statements kept for a connection that closes or changes.
void forgetConnection(const QString &name);
} // namespace DbInternal
