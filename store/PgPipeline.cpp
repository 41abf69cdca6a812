#include "PgPipeline.h"

#include "DBIO.h"
#include "DbInternal.h"

#include <QHash>
#include <QPair>

#include <libpq-fe.h>

#include <poll.h>

#include <algorithm>

namespace
{
struct Outcome {
    bool ran = false;
    bool failed = false;
    int affected = 0;
    QString error, code;
};

DbError connectionError(PGconn *conn)
{
    return DbError(QString::fromUtf8(PQerrorMessage(conn)).trimmed(), QStringLiteral("08006"));
}

// Leaves pipeline mode, whatever state the connection is in.
void leavePipeline(PGconn *conn)
{
    while (PGresult *r = PQgetResult(conn))
        PQclear(r);
    PQexitPipelineMode(conn);
}

// The statements prepared on each server session (a session is its connection and the
// server process behind it: a reset connection has a new one). The server parses and plans a
// row's insert once per session instead of once per row.
struct Prepared {
    QHash<QByteArray, QByteArray> names; // sql -> statement name
    int next = 0;
};
Prepared &preparedOn(PGconn *conn)
{
    thread_local QHash<QPair<quintptr, int>, Prepared> sessions;
    const QPair<quintptr, int> key(quintptr(conn), PQbackendPID(conn));
    auto it = sessions.find(key);
    if (it == sessions.end()) {
        // A reset connection keeps its address: what was prepared before is gone.
        for (auto old = sessions.begin(); old != sessions.end();)
            old = old.key().first == key.first ? sessions.erase(old) : std::next(old);
        it = sessions.insert(key, Prepared());
    }
    return *it;
}

constexpr qsizetype MaxPrepared = 1000;

// What each result of a round trip answers.
enum class Command { Savepoint, Prepare, Statement, Release };

// One round trip: SAVEPOINT, the statements of `order` (each prepared first when this session
// has not prepared it yet), RELEASE, Sync. Returns the position in `order` of the statement
// that failed, or -1.
qsizetype runOnce(PGconn *conn, std::vector<PgPipeline::Statement> &statements, const std::vector<size_t> &order,
                  std::vector<Outcome> &outcomes)
{
    if (PQenterPipelineMode(conn) != 1)
        throw connectionError(conn);
    const auto check = [conn](int sent) {
        if (sent != 1) {
            const DbError e = connectionError(conn);
            leavePipeline(conn);
            throw e;
        }
    };
    Prepared &prepared = preparedOn(conn);
    // Per command sent: what it is, its position in `order`, and the name it prepares.
    struct Sent {
        Command command;
        qsizetype index;
        QByteArray sql, name;
    };
    std::vector<Sent> sent;
    sent.reserve(order.size() + 4);
    check(PQsendQueryParams(conn, "SAVEPOINT tarvel_pipeline", 0, nullptr, nullptr, nullptr, nullptr, 0));
    sent.push_back({Command::Savepoint, -1, {}, {}});
    QHash<QByteArray, QByteArray> preparing; // in this round trip
    for (qsizetype k = 0; k < qsizetype(order.size()); ++k) {
        const PgPipeline::Statement &st = statements[order[size_t(k)]];
        QByteArray name = prepared.names.value(st.sql);
        if (name.isEmpty())
            name = preparing.value(st.sql);
        // A session keeps a bounded number of statements; rows of rarer column sets beyond it
        // are parsed with each row, as unnamed statements.
        const bool unnamed = name.isEmpty() && prepared.names.size() + preparing.size() >= MaxPrepared;
        if (name.isEmpty() && !unnamed) {
            name = "tarvel_p" + QByteArray::number(prepared.next++);
            check(PQsendPrepare(conn, name.constData(), st.sql.constData(), int(st.values.size()), nullptr));
            sent.push_back({Command::Prepare, k, st.sql, name});
            preparing.insert(st.sql, name);
        }
        std::vector<const char *> pointers;
        std::vector<int> lengths;
        pointers.reserve(st.values.size());
        for (const auto &v : st.values) {
            pointers.push_back(v ? v->constData() : nullptr);
            lengths.push_back(v ? int(v->size()) : 0);
        }
        if (unnamed)
            check(PQsendQueryParams(conn, st.sql.constData(), int(pointers.size()), nullptr, pointers.data(),
                                    lengths.data(), nullptr, 0));
        else
            check(PQsendQueryPrepared(conn, name.constData(), int(pointers.size()), pointers.data(), lengths.data(),
                                      nullptr, 0));
        sent.push_back({Command::Statement, k, {}, {}});
    }
    check(PQsendQueryParams(conn, "RELEASE SAVEPOINT tarvel_pipeline", 0, nullptr, nullptr, nullptr, nullptr, 0));
    sent.push_back({Command::Release, -1, {}, {}});
    if (PQpipelineSync(conn) != 1 || PQflush(conn) != 0) {
        const DbError e = connectionError(conn);
        leavePipeline(conn);
        throw e;
    }

    qsizetype failedAt = -1;
    std::optional<DbError> fault;
    // Results: one per command sent (each ended by a null), then the sync.
    for (const Sent &c : sent) {
        PGresult *r = PQgetResult(conn);
        if (!r) {
            fault = connectionError(conn);
            break;
        }
        const ExecStatusType status = PQresultStatus(r);
        const bool ofStatement = c.command == Command::Prepare || c.command == Command::Statement;
        if (status == PGRES_FATAL_ERROR) {
            const QString text = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
            const char *state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
            const QString code = QString::fromLatin1(state ? state : "");
            if (ofStatement) {
                Outcome &o = outcomes[order[size_t(c.index)]];
                o.failed = true;
                o.error = text;
                o.code = code;
                failedAt = c.index;
            } else {
                fault = DbError(text, code.isEmpty() ? QStringLiteral("08006") : code);
            }
        } else if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
            if (c.command == Command::Prepare) {
                // Prepared for the session: a rollback of the savepoint does not undo it.
                prepared.names.insert(c.sql, c.name);
            } else if (c.command == Command::Statement) {
                Outcome &o = outcomes[order[size_t(c.index)]];
                o.ran = true;
                o.affected = QByteArray(PQcmdTuples(r)).toInt();
            }
        }
        PQclear(r);
        // The null that ends this command's results.
        if (PGresult *end = PQgetResult(conn))
            PQclear(end);
    }
    if (!fault) {
        PGresult *sync = PQgetResult(conn);
        if (!sync || PQresultStatus(sync) != PGRES_PIPELINE_SYNC)
            fault = connectionError(conn);
        PQclear(sync);
    }
    leavePipeline(conn);
    if (fault)
        throw *fault;
    if (PQstatus(conn) != CONNECTION_OK)
        throw connectionError(conn);
    return failedAt;
}
} // namespace

QByteArray PgPipeline::numbered(const QString &sql)
{
    QByteArray out;
    const QByteArray in = sql.toUtf8();
    out.reserve(in.size() + 32);
    int n = 0;
    for (const char c : in) {
        if (c == '?')
            out += '$' + QByteArray::number(++n);
        else
            out += c;
    }
    return out;
}

void PgPipeline::run(pg_conn *conn, std::vector<Statement> &statements)
{
    // A few thousand at a time: the server's answers must not fill the socket while the
    // statements are still being sent.
    constexpr size_t Chunk = 2000;
    if (statements.size() > Chunk) {
        for (size_t from = 0; from < statements.size(); from += Chunk) {
            const auto begin = statements.begin() + qsizetype(from);
            const auto end = statements.begin() + qsizetype(std::min(from + Chunk, statements.size()));
            std::vector<Statement> part(std::make_move_iterator(begin), std::make_move_iterator(end));
            run(conn, part);
        }
        return;
    }
    if (statements.empty())
        return;
    if (!conn || PQstatus(conn) != CONNECTION_OK)
        throw DbError(QStringLiteral("no database connection"), QStringLiteral("-1"));
    std::vector<Outcome> outcomes(statements.size());
    std::vector<size_t> order(statements.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    while (!order.empty()) {
        for (const size_t i : order)
            outcomes[i] = {};
        const qsizetype failedAt = runOnce(conn, statements, order, outcomes);
        if (failedAt < 0)
            break;
        // Everything of this round was rolled back with the savepoint: again without the one
        // that failed, unless the database itself failed.
        PQclear(PQexec(conn, "ROLLBACK TO SAVEPOINT tarvel_pipeline"));
        PQclear(PQexec(conn, "RELEASE SAVEPOINT tarvel_pipeline"));
        const Outcome &failed = outcomes[order[size_t(failedAt)]];
        const DbError error(failed.error, failed.code);
        if (PQstatus(conn) != CONNECTION_OK || DbInternal::isPgFaultState(failed.code))
            throw error;
        order.erase(order.begin() + failedAt);
    }
    for (size_t i = 0; i < statements.size(); ++i) {
        if (outcomes[i].failed)
            statements[i].done(0, &outcomes[i].error);
        else
            statements[i].done(outcomes[i].affected, nullptr);
    }
}
