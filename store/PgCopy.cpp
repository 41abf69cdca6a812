#include "PgCopy.h"

#include "DBIO.h"
#include "DbInternal.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <libpq-fe.h>

#include <optional>

namespace
{
struct Failure {
    QString text, code;
};

// What a result says, when it is not `expected`. A fault of the database throws.
std::optional<Failure> failureOf(PGconn *conn, PGresult *r, ExecStatusType expected)
{
    if (r && PQresultStatus(r) == expected)
        return std::nullopt;
    const char *state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    Failure f{QString::fromUtf8(r ? PQresultErrorMessage(r) : PQerrorMessage(conn)).trimmed(),
              QString::fromLatin1(state ? state : "")};
    if (PQstatus(conn) != CONNECTION_OK || f.code.isEmpty() || DbInternal::isPgFaultState(f.code)) {
        PQclear(r);
        throw DbError(f.text, f.code.isEmpty() ? QStringLiteral("08006") : f.code);
    }
    return f;
}

std::optional<Failure> execute(PGconn *conn, const char *sql)
{
    PGresult *r = PQexec(conn, sql);
    std::optional<Failure> f = failureOf(conn, r, PGRES_COMMAND_OK);
    PQclear(r);
    return f;
}

// The rest of a command's results, up to the null that ends them.
void finish(PGconn *conn)
{
    while (PGresult *r = PQgetResult(conn))
        PQclear(r);
}

// A value in COPY's text form: \N for none, and the four characters that end a value or a
// line, and the backslash, escaped.
void appendValue(QByteArray &out, const std::optional<QByteArray> &value)
{
    if (!value) {
        out += "\\N";
        return;
    }
    for (const char c : *value) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
}

// One COPY of the rows `which`, all of them with the columns `columns`.
std::optional<Failure> copy(PGconn *conn, const QByteArray &table, const QByteArray &columns,
                            const std::vector<PgCopy::Row> &rows, const std::vector<size_t> &which)
{
    const QByteArray sql = "COPY " + table + " (" + columns + ") FROM STDIN";
    PGresult *r = PQexec(conn, sql.constData());
    std::optional<Failure> f = failureOf(conn, r, PGRES_COPY_IN);
    PQclear(r);
    if (f) {
        finish(conn);
        return f;
    }
    const auto send = [conn](QByteArray &data) {
        if (!data.isEmpty() && PQputCopyData(conn, data.constData(), int(data.size())) != 1)
            throw DbError(QString::fromUtf8(PQerrorMessage(conn)).trimmed(), QStringLiteral("08006"));
        data.clear();
    };
    constexpr qsizetype Piece = 1 << 20;
    QByteArray data;
    data.reserve(Piece + 4096);
    for (const size_t i : which) {
        const auto &values = rows[i].insert.values;
        for (size_t v = 0; v < values.size(); ++v) {
            if (v)
                data += '\t';
            appendValue(data, values[v]);
        }
        data += '\n';
        if (data.size() >= Piece)
            send(data);
    }
    send(data);
    if (PQputCopyEnd(conn, nullptr) != 1)
        throw DbError(QString::fromUtf8(PQerrorMessage(conn)).trimmed(), QStringLiteral("08006"));
    r = PQgetResult(conn);
    f = failureOf(conn, r, PGRES_COMMAND_OK);
    PQclear(r);
    finish(conn);
    return f;
}

// The rows `which` in one savepoint, a COPY for each set of columns; none of them stays when
// one COPY fails.
std::optional<Failure> copyAll(PGconn *conn, const QByteArray &table, const std::vector<PgCopy::Row> &rows,
                               const std::vector<size_t> &which)
{
    if (which.empty())
        return std::nullopt;
    QHash<QByteArray, size_t> groupOf;
    std::vector<std::vector<size_t>> groups;
    for (const size_t i : which) {
        const auto it = groupOf.constFind(rows[i].columns);
        if (it != groupOf.cend()) {
            groups[*it].push_back(i);
        } else {
            groupOf.insert(rows[i].columns, groups.size());
            groups.push_back({i});
        }
    }
    if (auto f = execute(conn, "SAVEPOINT tarvel_copy"))
        return f;
    for (const std::vector<size_t> &group : groups) {
        if (auto f = copy(conn, table, rows[group.front()].columns, rows, group)) {
            execute(conn, "ROLLBACK TO SAVEPOINT tarvel_copy");
            execute(conn, "RELEASE SAVEPOINT tarvel_copy");
            return f;
        }
    }
    return execute(conn, "RELEASE SAVEPOINT tarvel_copy");
}

// An array of text in PostgreSQL's literal form.
QByteArray arrayLiteral(const std::vector<PgCopy::Row> &rows, const std::vector<size_t> &which, size_t column)
{
    QByteArray out = "{";
    for (const size_t i : which) {
        if (out.size() > 1)
            out += ',';
        out += '"';
        for (const char c : *rows[i].insert.values[column]) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + '}';
}

// Which of the rows `which` have a key the table holds already (their places in `which`), or
// the failure of the question. One index lookup a row, whatever the planner knows of the
// table: the lateral subquery with its limit is run once for each row.
std::optional<Failure> present(PGconn *conn, const QByteArray &table, const std::vector<PgCopy::KeyColumn> &key,
                               const std::vector<PgCopy::Row> &rows, const std::vector<size_t> &which,
                               QSet<size_t> *places)
{
    QByteArray arrays, names, match;
    std::vector<QByteArray> literals;
    for (size_t k = 0; k < key.size(); ++k) {
        const QByteArray n = QByteArray::number(qulonglong(k + 1));
        arrays += (k ? "," : "") + ("$" + n + "::" + key[k].type + "[]");
        names += "k" + n + ",";
        match += (k ? " and " : "") + ("t." + key[k].name + "=u.k" + n);
        literals.push_back(arrayLiteral(rows, which, k));
    }
    const QByteArray sql = "select u.n from unnest(" + arrays + ") with ordinality as u(" + names + "n) " +
                           "cross join lateral (select 1 from " + table + " t where " + match + " limit 1) x";
    std::vector<const char *> values;
    for (const QByteArray &l : literals)
        values.push_back(l.constData());
    PGresult *r =
        PQexecParams(conn, sql.constData(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
    std::optional<Failure> f = failureOf(conn, r, PGRES_TUPLES_OK);
    if (!f) {
        for (int row = 0; row < PQntuples(r); ++row)
            places->insert(size_t(QByteArray(PQgetvalue(r, row, 0)).toULongLong() - 1));
    }
    PQclear(r);
    return f;
}
} // namespace

void PgCopy::insertNew(pg_conn *conn, const QByteArray &table, const std::vector<KeyColumn> &key,
                       std::vector<Row> &rows)
{
    if (rows.empty())
        return;
    if (!conn || PQstatus(conn) != CONNECTION_OK)
        throw DbError(QStringLiteral("no database connection"), QStringLiteral("-1"));
    enum class Outcome { Pending, Stored, There, Alone };
    std::vector<Outcome> outcome(rows.size(), Outcome::Pending);
    // Of equal keys the first is the one stored.
    std::vector<size_t> candidates;
    bool keyed = !key.empty();
    QSet<QByteArray> seen;
    for (size_t i = 0; i < rows.size() && keyed; ++i) {
        QByteArray k;
        for (size_t c = 0; c < key.size(); ++c) {
            const auto &v = c < rows[i].insert.values.size() ? rows[i].insert.values[c] : std::nullopt;
            if (!v) {
                keyed = false; // no key to tell equal rows by: each row alone below
                break;
            }
            k += *v;
            k += '\0';
        }
        if (!keyed)
            break;
        if (seen.contains(k)) {
            outcome[i] = Outcome::There;
        } else {
            seen.insert(k);
            candidates.push_back(i);
        }
    }
    if (!keyed)
        outcome.assign(rows.size(), Outcome::Pending);
    std::optional<Failure> failed;
    if (keyed) {
        failed = copyAll(conn, table, rows, candidates);
        if (failed && failed->code == QLatin1String("23505")) {
            // Some keys are in the table already (a station sending its data again): those
            // rows are left out and the others copied.
            QSet<size_t> places;
            failed = present(conn, table, key, rows, candidates, &places);
            if (!failed) {
                std::vector<size_t> fresh;
                for (size_t p = 0; p < candidates.size(); ++p) {
                    if (places.contains(p))
                        outcome[candidates[p]] = Outcome::There;
                    else
                        fresh.push_back(candidates[p]);
                }
                candidates = std::move(fresh);
                failed = copyAll(conn, table, rows, candidates);
            }
        }
        if (!failed)
            for (const size_t i : candidates)
                outcome[i] = Outcome::Stored;
    }
    std::vector<int> affected(rows.size(), 0);
    std::vector<std::optional<QString>> errors(rows.size());
    if (failed || !keyed) {
        // A row the server refuses: every row not yet decided is stored alone, so that one
        // reports its own error.
        std::vector<PgPipeline::Statement> alone;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (outcome[i] != Outcome::Pending && outcome[i] != Outcome::Stored)
                continue;
            outcome[i] = Outcome::Alone;
            PgPipeline::Statement st{rows[i].insert.sql, rows[i].insert.values, {}};
            st.done = [&affected, &errors, i](int n, const QString *error) {
                affected[i] = n;
                if (error)
                    errors[i] = *error;
            };
            alone.push_back(std::move(st));
        }
        PgPipeline::run(conn, alone);
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto &done = rows[i].insert.done;
        if (!done)
            continue;
        switch (outcome[i]) {
        case Outcome::Stored:
            done(1, nullptr);
            break;
        case Outcome::Alone:
            done(affected[i], errors[i] ? &*errors[i] : nullptr);
            break;
        default:
            done(0, nullptr);
        }
    }
}
