/*
 * Builds the list of simulated stations and writes it into the centre's site, sitevariables and
 * usersite tables through DBIO. registerStations and assignStations each read what already exists
 * into a set, skip matching entries, and collect every insert into one batch that goes to
 * DBIO::ExecuteBatch in a single call. registeredStations reads back, ordered by sid, the site
 * rows whose sid starts with a prefix.
 */
#include "SimRegistry.h"

#include "DBIO.h"
#include "SimPackets.h"

#include <QSet>

namespace Sim
{

QVector<StationEntry> plannedStations(const QString &sidPrefix, int count)
{
    QVector<StationEntry> list;
    list.reserve(count);
    // Numbers run from 1 to count, so a count of 0 gives an empty list; prefix "SIM" and i = 3
    // give stationSid("SIM", 3) and stationName(3).
    for (int i = 1; i <= count; ++i)
        list.push_back({stationName(i), stationSid(sidPrefix, i), QStringLiteral("123456")});
    return list;
}

RegisterResult registerStations(const QVector<StationEntry> &stations, int factorCount, QSqlDatabase db)
{
    RegisterResult result;
    // Both sets start from the table and grow with each accepted entry, so a duplicate within the
    // input list is also skipped and counted as existing.
    QSet<QString> sids, names;
    for (const Row &r : DBIO::GetRecords(QStringLiteral("select sid, siteName from site"), {}, db)) {
        sids.insert(r[0].toString());
        names.insert(r[1].toString());
    }
    // New rows continue the idx numbering after the current maximum; when the query yields no
    // number, toInt gives 0 and the first new station gets idx 1.
    int idx = DBIO::GetValue(QStringLiteral("select max(idx) from site"), {}, db).toInt();
    const QVector<Factor> &factors = waterFactors();
    // A factorCount of 0 registers one variable and 15 registers all of them; the variables are
    // taken in waterFactors order, flow first.
    const int variables = std::clamp(factorCount, 1, int(factors.size()));
    QList<SqlStatement> batch;
    for (const StationEntry &s : stations) {
        if (sids.contains(s.sid) || names.contains(s.name)) {
            ++result.existing;
            continue;
        }
        sids.insert(s.sid);
        names.insert(s.name);
        batch.push_back({QStringLiteral("insert into site (siteName, sid, password, connectMethod, idx, isconnected, "
                                        "description) values (?,?,?,?,?,0,?)"),
                         {s.name, s.sid, s.password, 2, ++idx, QStringLiteral("station_simulator")}});
        // The variable rows are keyed by station name, not by sid.
        for (int i = 0; i < variables; ++i)
            batch.push_back({QStringLiteral("insert into sitevariables (sitename, variableId) values (?,?)"),
                             {s.name, QString::fromLatin1(factors[i].code)}});
        ++result.inserted;
    }
    // When the batch fails, inserted is reset to 0 while existing keeps its count.
    result.ok = DBIO::ExecuteBatch(batch, db);
    if (!result.ok)
        result.inserted = 0;
    return result;
}

int assignStations(const QString &userName, const QVector<StationEntry> &stations, QSqlDatabase db)
{
    QSet<QString> assigned;
    // Only this user's current assignments are read; the set also drops sids repeated within the
    // input.
    for (const Row &r : DBIO::GetRecords(QStringLiteral("select sId from usersite where username=?"), {userName}, db))
        assigned.insert(r[0].toString());
    QList<SqlStatement> batch;
    for (const StationEntry &s : stations) {
        if (assigned.contains(s.sid))
            continue;
        assigned.insert(s.sid);
        batch.push_back({QStringLiteral("insert into usersite (username, sId) values (?,?)"), {userName, s.sid}});
    }
    if (!DBIO::ExecuteBatch(batch, db))
        return -1;
    // The batch size equals the number of rows added, which is 0 when every station was already
    // assigned.
    return int(batch.size());
}

QVector<StationEntry> registeredStations(const QString &sidPrefix, int count, QSqlDatabase db)
{
    QVector<StationEntry> list;
    // The prefix is matched in code: a LIKE pattern would treat "_" and "%" in it specially.
    const Records rows = DBIO::GetRecords(
        QStringLiteral("select siteName, sid, password from site where sid >= ? order by sid"), {sidPrefix}, db);
    // Rows arrive ordered by sid from the prefix upward, so the loop stops at the first sid that
    // no longer starts with the prefix.
    for (const Row &r : rows) {
        const QString sid = r[1].toString();
        if (!sid.startsWith(sidPrefix))
            break;
        list.push_back({r[0].toString(), sid, r[2].toString()});
        if (list.size() >= count)
            break;
    }
    return list;
}

} // namespace Sim
