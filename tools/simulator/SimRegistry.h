#pragma once
// The simulated stations in the centre's database: registering them (site row and the
// station's monitoring variables) and reading back the ones that exist.
// Threading: the thread that owns the connection passed in (default: the shared one).
#include <QSqlDatabase>
#include <QString>
#include <QVector>

namespace Sim
{

struct StationEntry {
    QString name;
    QString sid;
    QString password;
};

// The N stations the simulator plays, numbered from 1, with the default password 123456.
QVector<StationEntry> plannedStations(const QString &sidPrefix, int count);

struct RegisterResult {
    int inserted = 0;
    int existing = 0;
    bool ok = true;
};
// Inserts the stations that are not yet registered (by sid or by name): site row with
// connect method 2 (GPRS) and one sitevariables row per variable. One transaction.
RegisterResult registerStations(const QVector<StationEntry> &stations, int factorCount,
                                QSqlDatabase db = QSqlDatabase());
// Gives the user the stations (usersite rows) it does not have yet: an account other than the
// administrator sees, and as the communication instance serves, only its own stations.
// Returns the number of rows added, -1 when the insert failed.
int assignStations(const QString &userName, const QVector<StationEntry> &stations, QSqlDatabase db = QSqlDatabase());
// Registered stations whose sid starts with the prefix, ordered by sid, at most `count`.
QVector<StationEntry> registeredStations(const QString &sidPrefix, int count, QSqlDatabase db = QSqlDatabase());

} // namespace Sim
