#include "PgCopy.h"

#include "DBIO.h"
#include "DbInternal.h"
#include "PgPipeline.h"

#include <QScopeGuard>

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>
#include <unordered_set>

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

[[noreturn]] void lostConnection(PGconn *conn)
{
    throw DbError(QString::fromUtf8(PQerrorMessage(conn)).trimmed(), QStringLiteral("08006"));
}

void appendEscaped(QByteArray &out, char c)
{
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

// The fields of a line of COPY's text form, as written.
std::vector<std::string_view> fieldsOf(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t from = 0;
    for (;;) {
        const size_t tab = line.find('\t', from);
        fields.push_back(line.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from));
        if (tab == std::string_view::npos)
            return fields;
        from = tab + 1;
    }
}

// A field back from COPY's text form: none for \N.
std::optional<QByteArray> unescaped(std::string_view field)
{
    if (field == "\\N")
        return std::nullopt;
    QByteArray out;
    out.reserve(qsizetype(field.size()));
    for (size_t i = 0; i < field.size(); ++i) {
        char c = field[i];
        if (c == '\\' && i + 1 < field.size()) {
            const char next = field[++i];
            c = next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        }
        out += c;
    }
    return out;
}
} // namespace

namespace PgCopy
{
Batch::Batch(QByteArray table, const std::vector<KeyColumn> &key, QByteArray columns, QByteArray insert)
    : m_table(std::move(table)), m_key(&key), m_columns(std::move(columns)), m_insert(std::move(insert))
{
}

void Batch::beginRow()
{
    m_rowStart = m_data.size();
    m_firstValue = true;
}

void Batch::separate()
{
    if (!std::exchange(m_firstValue, false))
        m_data += '\t';
}

void Batch::addText(QStringView text)
{
    separate();
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii) {
        for (const QChar c : text)
            appendEscaped(m_data, char(c.unicode()));
        return;
    }
    // In UTF-8 no byte of a longer character is an ASCII one: only those are escaped.
    for (const char c : text.toUtf8())
        appendEscaped(m_data, c);
}

void Batch::addReal(double value)
{
    separate();
    char text[40];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr; // shortest exact form
    m_data.append(text, end - text);
}

void Batch::addInteger(qint64 value)
{
    separate();
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    m_data.append(text, end - text);
}

void Batch::addNull()
{
    separate();
    m_data += "\\N";
}

void Batch::endRow(Done done, quint64 sequence)
{
    m_rows.push_back({m_rowStart, m_data.size() - m_rowStart, sequence, std::move(done)});
    m_data += '\n';
}

namespace
{
enum class Outcome : quint8 {
    Pending,
    Stored,
    Present, // the table holds its key
    SameKey, // an earlier row of the call has its key
    Failed,  // refused when stored alone: see its error
};
struct Result {
    Outcome outcome = Outcome::Pending;
    QString error;
};
struct Ref {
    Batch *batch;
    size_t row;
};
} // namespace

// The work of insert(), with the batches' insides at hand.
struct Copier {
    PGconn *conn;
    std::vector<Batch> &batches;
    std::vector<std::vector<Result>> results; // per batch, per row

    Result &result(const Ref &r) { return results[size_t(r.batch - batches.data())][r.row]; }
    Outcome &outcome(const Ref &r) { return result(r).outcome; }
    static std::string_view line(const Ref &r)
    {
        const auto &row = r.batch->m_rows[r.row];
        return {r.batch->m_data.constData() + row.from, size_t(row.size)};
    }
    static quint64 sequence(const Ref &r) { return r.batch->m_rows[r.row].sequence; }

    // One COPY of `which`, rows of one batch.
    std::optional<Failure> copy(Batch &batch, const std::vector<Ref> &which)
    {
        const QByteArray sql = "COPY " + batch.m_table + " (" + batch.m_columns + ") FROM STDIN";
        PGresult *r = PQexec(conn, sql.constData());
        std::optional<Failure> f = failureOf(conn, r, PGRES_COPY_IN);
        PQclear(r);
        if (f) {
            finish(conn);
            return f;
        }
        const auto send = [this](const char *data, qsizetype size) {
            constexpr qsizetype Piece = 1 << 20;
            for (qsizetype at = 0; at < size; at += Piece)
                if (PQputCopyData(conn, data + at, int(std::min(Piece, size - at))) != 1)
                    lostConnection(conn);
        };
        if (which.size() == batch.m_rows.size()) {
            send(batch.m_data.constData(), batch.m_data.size());
        } else {
            QByteArray part;
            for (const Ref &ref : which) {
                const std::string_view l = line(ref);
                part.append(l.data(), qsizetype(l.size()));
                part += '\n';
            }
            send(part.constData(), part.size());
        }
        if (PQputCopyEnd(conn, nullptr) != 1)
            lostConnection(conn);
        r = PQgetResult(conn);
        f = failureOf(conn, r, PGRES_COMMAND_OK);
        PQclear(r);
        finish(conn);
        return f;
    }

    // The rows `which` of one table in one savepoint, a COPY for each batch; none of them
    // stays when one COPY fails.
    std::optional<Failure> copyAll(const std::vector<Ref> &which)
    {
        if (which.empty())
            return std::nullopt;
        std::vector<std::pair<Batch *, std::vector<Ref>>> groups;
        for (const Ref &ref : which) {
            auto it = std::find_if(groups.begin(), groups.end(), [&](const auto &g) { return g.first == ref.batch; });
            if (it == groups.end()) {
                groups.push_back({ref.batch, {}});
                it = groups.end() - 1;
            }
            it->second.push_back(ref);
        }
        if (auto f = execute(conn, "SAVEPOINT tarvel_copy"))
            return f;
        for (auto &[batch, refs] : groups) {
            if (auto f = copy(*batch, refs)) {
                execute(conn, "ROLLBACK TO SAVEPOINT tarvel_copy");
                execute(conn, "RELEASE SAVEPOINT tarvel_copy");
                return f;
            }
        }
        return execute(conn, "RELEASE SAVEPOINT tarvel_copy");
    }

    // Which of the rows `which` have a key the table holds already (their places in `which`).
    // One index lookup a row, whatever the planner knows of the table: the lateral subquery
    // with its limit runs once for each row.
    std::optional<Failure> present(const QByteArray &table, const std::vector<KeyColumn> &key,
                                   const std::vector<Ref> &which, std::vector<bool> *places)
    {
        std::vector<QByteArray> arrays(key.size(), QByteArray("{"));
        for (const Ref &ref : which) {
            const std::vector<std::string_view> fields = fieldsOf(line(ref));
            for (size_t k = 0; k < key.size(); ++k) {
                QByteArray &a = arrays[k];
                if (a.size() > 1)
                    a += ',';
                a += '"';
                for (const char c : unescaped(fields[k]).value_or(QByteArray())) {
                    if (c == '"' || c == '\\')
                        a += '\\';
                    a += c;
                }
                a += '"';
            }
        }
        QByteArray unnest, names, match;
        for (size_t k = 0; k < key.size(); ++k) {
            arrays[k] += '}';
            const QByteArray n = QByteArray::number(qulonglong(k + 1));
            unnest += (k ? "," : "") + ("$" + n + "::" + key[k].type + "[]");
            names += "k" + n + ",";
            match += (k ? " and " : "") + ("t." + key[k].name + "=u.k" + n);
        }
        const QByteArray sql = "select u.n from unnest(" + unnest + ") with ordinality as u(" + names + "n) " +
                               "cross join lateral (select 1 from " + table + " t where " + match + " limit 1) x";
        std::vector<const char *> values;
        for (const QByteArray &a : arrays)
            values.push_back(a.constData());
        PGresult *r =
            PQexecParams(conn, sql.constData(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0);
        std::optional<Failure> f = failureOf(conn, r, PGRES_TUPLES_OK);
        if (!f) {
            places->assign(which.size(), false);
            for (int row = 0; row < PQntuples(r); ++row) {
                const qulonglong n = QByteArray(PQgetvalue(r, row, 0)).toULongLong();
                if (n >= 1 && n <= which.size())
                    (*places)[size_t(n - 1)] = true;
            }
        }
        PQclear(r);
        return f;
    }

    // The rows of one table, in the order of their sequences.
    void storeTable(const QByteArray &table, const std::vector<KeyColumn> &key, const std::vector<Ref> &rows)
    {
        // Of equal keys the first is the one stored.
        std::vector<Ref> candidates;
        bool keyed = !key.empty();
        std::unordered_set<std::string_view> seen;
        for (const Ref &ref : rows) {
            // The key: the line up to the end of its key's last field.
            const std::string_view l = line(ref);
            size_t end = std::string_view::npos, from = 0;
            for (size_t k = 0; k < key.size(); ++k) {
                const size_t tab = l.find('\t', from);
                if (tab == std::string_view::npos) {
                    end = k + 1 == key.size() ? l.size() : std::string_view::npos;
                    break;
                }
                end = tab;
                from = tab + 1;
            }
            keyed = end != std::string_view::npos;
            if (!keyed)
                break;
            if (seen.insert(l.substr(0, end)).second)
                candidates.push_back(ref);
            else
                outcome(ref) = Outcome::SameKey;
        }
        std::optional<Failure> failed;
        if (keyed) {
            failed = copyAll(candidates);
            if (failed && failed->code == QLatin1String("23505")) {
                // Some keys are in the table already (a station sending its data again):
                // those rows are left out and the others copied.
                std::vector<bool> places;
                failed = present(table, key, candidates, &places);
                if (!failed) {
                    std::vector<Ref> fresh;
                    for (size_t p = 0; p < candidates.size(); ++p) {
                        if (places[p])
                            outcome(candidates[p]) = Outcome::Present;
                        else
                            fresh.push_back(candidates[p]);
                    }
                    candidates = std::move(fresh);
                    failed = copyAll(candidates);
                }
            }
            if (!failed) {
                for (const Ref &ref : candidates)
                    outcome(ref) = Outcome::Stored;
                return;
            }
        }
        // A row the server refuses: every row not known to be in the table already is stored
        // alone, in order, so that one reports its own error and an equal key after it is
        // stored in its place.
        std::vector<PgPipeline::Statement> alone;
        for (const Ref &ref : rows) {
            if (outcome(ref) == Outcome::Present)
                continue;
            PgPipeline::Statement st;
            st.sql = ref.batch->m_insert;
            for (const std::string_view field : fieldsOf(line(ref)))
                st.values.push_back(unescaped(field));
            Result *r = &result(ref);
            st.done = [r](int n, const QString *error) {
                r->outcome = error ? Outcome::Failed : n > 0 ? Outcome::Stored : Outcome::Present;
                if (error)
                    r->error = *error;
            };
            alone.push_back(std::move(st));
        }
        PgPipeline::run(conn, alone);
    }

    void run()
    {
        for (const Batch &b : batches)
            results.emplace_back(b.m_rows.size());
        std::vector<Ref> all;
        for (Batch &b : batches)
            for (size_t i = 0; i < b.m_rows.size(); ++i)
                all.push_back({&b, i});
        std::sort(all.begin(), all.end(), [](const Ref &a, const Ref &b) { return sequence(a) < sequence(b); });
        // A table at a time, in the order tables first appear.
        std::vector<QByteArray> tables;
        for (const Ref &r : all)
            if (std::find(tables.begin(), tables.end(), r.batch->m_table) == tables.end())
                tables.push_back(r.batch->m_table);
        for (const QByteArray &table : tables) {
            std::vector<Ref> rows;
            const std::vector<KeyColumn> *key = nullptr;
            for (const Ref &r : all)
                if (r.batch->m_table == table) {
                    rows.push_back(r);
                    key = r.batch->m_key;
                }
            storeTable(table, *key, rows);
        }
        for (const Ref &r : all) {
            const Done &done = r.batch->m_rows[r.row].done;
            const Result &res = result(r);
            if (done)
                done(res.outcome == Outcome::Stored, res.outcome == Outcome::Failed ? &res.error : nullptr);
        }
    }
};

void insert(pg_conn *conn, std::vector<Batch> &batches)
{
    const auto emptied = qScopeGuard([&batches] { batches.clear(); });
    if (std::all_of(batches.begin(), batches.end(), [](const Batch &b) { return b.empty(); }))
        return;
    if (!conn || PQstatus(conn) != CONNECTION_OK)
        throw DbError(QStringLiteral("no database connection"), QStringLiteral("-1"));
    Copier{conn, batches, {}}.run();
}
} // namespace PgCopy
