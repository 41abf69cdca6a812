#pragma once
// Rows of one table put into PostgreSQL by COPY: a drain's thousands of rows in a few round
// trips, the server inserting them as fast as it can take them. Each row still stands or
// falls alone: a row whose key the table already holds, or an earlier row of the same call
// holds, is not stored and is told so; when the COPY fails on a row for another reason, the
// rows go one by one through PgPipeline instead, so the row at fault reports its own error
// and costs the others nothing.
// Threading: the thread of the connection.
#include "PgPipeline.h"

#include <QByteArray>

#include <vector>

struct pg_conn;

namespace PgCopy
{
// A column of the table's unique key and the type its values are compared as.
struct KeyColumn {
    QByteArray name;
    QByteArray type; // "varchar", "timestamp", "integer"
};
struct Row {
    // The columns of insert.values, comma-separated; the key's columns first, in the key's
    // order. Names the caller took from the table itself, never from outside input.
    QByteArray columns;
    // The row's own "insert … on conflict do nothing", used when it must be stored alone;
    // its done is called with 1 when the row was stored, 0 when its key was there already.
    PgPipeline::Statement insert;
};
// Inside the caller's transaction, in the order given (the first of equal keys wins). Throws
// DbError on a fault of the database (the connection lost, the server shutting down): no done
// is called then.
void insertNew(pg_conn *conn, const QByteArray &table, const std::vector<KeyColumn> &key, std::vector<Row> &rows);
} // namespace PgCopy
