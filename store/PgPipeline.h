#pragma once
// Many statements on a PostgreSQL connection in one round trip (libpq's pipeline mode), each
// standing or falling alone: they run inside a savepoint; when one fails, the savepoint is
// rolled back, that statement reports its error, and the others are run again, so one bad
// row costs one more round trip, not a savepoint per row.
// Threading: the thread of the connection.
#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

struct pg_conn;

namespace PgPipeline
{
struct Statement {
    QByteArray sql;                                // with $1, $2, ... placeholders
    std::vector<std::optional<QByteArray>> values; // text form; none is NULL
    // Called once the batch is through: rows affected, or the statement's error.
    std::function<void(int affected, const QString *error)> done;
};
// "?" placeholders as libpq numbers them.
QByteArray numbered(const QString &sql);
// Runs them inside the caller's transaction. A failure of the database (the connection lost,
// the server shutting down) throws DbError before any `done` was called.
void run(pg_conn *conn, std::vector<Statement> &statements);
} // namespace PgPipeline
