#pragma once
// Backing up and restoring a catalog on the two backends: SQLite through its online backup
// API (the stations keep writing while a backup runs: it reads one snapshot), PostgreSQL
// through its client tools pg_dump and pg_restore (the password in a private pass file, never
// on their command line). A restore checks its file first and refuses anything that is not a
// backup of a centre catalog.
// Threading: every function opens connections of its own, so the long ones run on a worker
// thread; the progress callback is called on that thread.
#include "SqlDialect.h"

#include <QString>
#include <QStringList>

#include <functional>

// Where a backup comes from and a restore goes to.
struct BackupServer {
    Backend backend = Backend::SQLite;
    QString sqliteFolder; // SQLite: folder of the catalog files
    QString host;         // PostgreSQL
    int port = 5432;
    QString user, password;     // PostgreSQL login (password in plain text, held in memory only)
    QString configuredDatabase; // the catalog the centre uses
};

struct BackupError {
    QString code; // database error number or tool exit code
    QString text;
};

namespace BackupStore
{
// The server and catalog of dbconfig.sys.
BackupServer configured();
// The file of a SQLite catalog of this name.
QString sqliteFile(const BackupServer &server, const QString &database);
// The usual extension of a backup file of the backend (".db", ".dump").
QString extension(Backend backend);
// The catalogs a backup can be taken of: SQLite the centre's own; PostgreSQL every database of
// the server but the templates. Throws BackupError when the server cannot be reached.
QStringList databases(const BackupServer &server);

using Progress = std::function<void(int percent)>;
// A full backup of `database` into `file` (replaced when it exists). Throws BackupError.
void backup(const BackupServer &server, const QString &database, const QString &file, const Progress &progress);
// Throws BackupError when `file` is not a sound backup of a centre catalog for this backend.
void checkBackup(const BackupServer &server, const QString &file);
// Replaces the catalog `database` by the backup in `file` (checked first). Throws BackupError.
void restore(const BackupServer &server, const QString &database, const QString &file, const Progress &progress);

// The client tool of this name (pg_dump, pg_restore): on PATH, else beside the server's
// binaries. Empty when there is none.
QString clientTool(const QString &name);
} // namespace BackupStore
