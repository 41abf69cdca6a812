#include "PgPipeline.h"

#include "DBIO.h"

#include <libpq-fe.h>

#include <poll.h>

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

// One round trip: SAVEPOINT, the statements of `order`, RELEASE, Sync. Returns the position in
// `order` of the statement that failed, or -1.
qsizetype runOnce(PGconn *conn, std::vector<PgPipeline::Statement> &statements, const std::vector<size_t> &order,
                  std::vector<Outcome> &outcomes)
{
    if (PQenterPipelineMode(conn) != 1)
        throw connectionError(conn);
    const auto send = [&](const QByteArray &sql, const std::vector<std::optional<QByteArray>> *values) {
        std::vector<const char *> pointers;
        std::vector<int> lengths;
        if (values) {
            pointers.reserve(values->size());
            for (const auto &v : *values) {
                pointers.push_back(v ? v->constData() : nullptr);
                lengths.push_back(v ? int(v->size()) : 0);
            }
        }
        if (PQsendQueryParams(conn, sql.constData(), int(pointers.size()), nullptr, pointers.data(), lengths.data(),
                              nullptr, 0) != 1) {
            const DbError e = connectionError(conn);
            leavePipeline(conn);
            throw e;
        }
    };
    send("SAVEPOINT tarvel_pipeline", nullptr);
    for (const size_t i : order)
        send(statements[i].sql, &statements[i].values);
    send("RELEASE SAVEPOINT tarvel_pipeline", nullptr);
    if (PQpipelineSync(conn) != 1 || PQflush(conn) != 0) {
        const DbError e = connectionError(conn);
        leavePipeline(conn);
        throw e;
    }

    qsizetype failedAt = -1;
    std::optional<DbError> fault;
    // Results: the savepoint, each statement, the release (each ended by a null), the sync.
    const qsizetype commands = qsizetype(order.size()) + 2;
    for (qsizetype c = 0; c < commands; ++c) {
        PGresult *r = PQgetResult(conn);
        if (!r) {
            fault = connectionError(conn);
            break;
        }
        const ExecStatusType status = PQresultStatus(r);
        const qsizetype index = c - 1; // position in `order`
        if (status == PGRES_FATAL_ERROR) {
            const QString text = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
            const char *state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
            const QString code = QString::fromLatin1(state ? state : "");
            if (index >= 0 && index < qsizetype(order.size())) {
                Outcome &o = outcomes[order[size_t(index)]];
                o.failed = true;
                o.error = text;
                o.code = code;
                failedAt = index;
            } else {
                fault = DbError(text, code.isEmpty() ? QStringLiteral("08006") : code);
            }
        } else if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
            if (index >= 0 && index < qsizetype(order.size())) {
                Outcome &o = outcomes[order[size_t(index)]];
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
        if (PQstatus(conn) != CONNECTION_OK || failed.code.startsWith(QLatin1String("08")) ||
            failed.code.startsWith(QLatin1String("57P")) || failed.code.startsWith(QLatin1String("53")) ||
            failed.code.startsWith(QLatin1String("58")) || failed.code.startsWith(QLatin1String("40")))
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
