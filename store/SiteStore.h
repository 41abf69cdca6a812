#pragma once
// The site table as the station links use it: the rows of the site list, the link settings
// of every station, the link state the communication instance writes and viewers read.
// Threading: the thread of the shared connection.
#include <QDateTime>
#include <QHash>
#include <QPair>
#include <QString>
#include <QVector>

#include <optional>

// One row of the site table, columns by name.
struct SiteRow {
    QString siteName, city, province, sid;
    int cid = 0;
    QString phone, duanmian, liuyu, river, tuoguan, location, func, description;
    QString lastdatatime, lastalarmtime, lastfailuretime; // "yyyy-MM-dd HH:mm:ss" or empty
    QString username, password, computerName, mobileNumber;
    int connectMethod = 0;
    bool isConnected = false;
};

namespace SiteStore
{
// Every station (assignedTo empty) or the stations assigned to that user, in display order.
// A failed read is an empty list.
QVector<SiteRow> loadSites(const QString &assignedTo = {});
// The same, telling a failed read (none) from a list without stations (empty).
std::optional<QVector<SiteRow>> readSites(const QString &assignedTo = {});
// The link settings (addresses, "resendtime", "overtime", "stopwait") of every station in one
// read: (site name, lower-case property name) -> value, the first row of a name winning.
QHash<QPair<QString, QString>, QString> linkProperties();
// The communication instance's record of a link; a failure is left to the next write.
void markConnected(const QString &sid, const QDateTime &lastData);
// The same for the stations a drain heard, inside the drain's transaction: a refused update
// costs only these columns (a savepoint keeps the transaction usable on PostgreSQL); a fault
// of the database throws DbError, so the drain is done again.
void markConnectedAll(const QList<QPair<QString, QDateTime>> &seen);
// Every station not connected: the copy that takes the communication role starts with no
// connection, whatever a copy that ended without its clean stop left. Throws DbError.
void markAllDisconnected();
void markDisconnected(const QString &sid);

struct LinkState {
    QDateTime lastDataTime; // invalid when never heard
    bool connected = false;
};
// What the communication instance recorded of every station, by sid, in one read.
QHash<QString, LinkState> linkStates();
} // namespace SiteStore
