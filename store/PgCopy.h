#pragma once
// Rows put into PostgreSQL by COPY: a drain's thousands of rows in a few round trips, the
// server inserting them as fast as it can take them. Each row still stands or falls alone: a
// row whose key its table already holds, or an earlier row of the same call holds, is not
// stored and is told so; when a COPY fails on a row for another reason, the rows go one by
// one through PgPipeline instead, so the row at fault reports its own error and costs the
// others nothing.
// Rows are written straight into COPY's text form, one buffer for the rows of a table and set
// of columns: a drain's rows cost no allocation each.
// Threading: the thread of the connection.
#include <QByteArray>
#include <QString>
#include <QStringView>

#include <functional>
#include <vector>

struct pg_conn;

namespace PgCopy
{
struct Copier;
// A column of a table's unique key and the type its values are compared as.
struct KeyColumn {
    QByteArray name;
    QByteArray type; // "varchar", "timestamp", "integer"
};
using Done = std::function<void(bool stored, const QString *error)>;

// Rows of one table with the same columns.
class Batch
{
public:
    // `columns`: comma-separated, the key's columns first, in the key's order; names taken from
    // the table itself, never from outside input. `insert`: the statement that stores one row
    // alone ("… values ($1, …) on conflict do nothing").
    Batch(QByteArray table, const std::vector<KeyColumn> &key, QByteArray columns, QByteArray insert);

    // A row, its values in the order of the columns: beginRow, a value for each column, endRow.
    void beginRow();
    void addText(QStringView text);
    void addReal(double value);
    void addInteger(qint64 value);
    void addNull();
    // `done` is called once the rows are through; the row's place among all rows added is
    // `sequence` (the first of equal keys is the one stored, and the calls come in that order).
    void endRow(Done done, quint64 sequence);

    const QByteArray &table() const { return m_table; }
    bool empty() const { return m_rows.empty(); }

private:
    friend struct Copier;
    struct Row {
        qsizetype from, size; // the line in m_data, without its '\n'
        quint64 sequence;
        Done done;
    };
    void separate();
    QByteArray m_table;
    const std::vector<KeyColumn> *m_key;
    QByteArray m_columns, m_insert;
    QByteArray m_data;
    std::vector<Row> m_rows;
    qsizetype m_rowStart = 0;
    bool m_firstValue = true;
};

// Stores the rows of all batches inside the caller's transaction, then calls each row's done
// in the order of the rows' sequences. Throws DbError on a fault of the database (the
// connection lost, the server shutting down): no done is called then. The batches are left
// empty.
void insert(pg_conn *conn, std::vector<Batch> &batches);
} // namespace PgCopy
