/*
 * Keeps each host's journal position as a centerProperty row named "receivejournal@" followed by
 * the host, with the file number and offset as text separated by one space. Reads throw on failure
 * instead of reading as no position. Writes update the row in place and insert one only when none
 * matched.
 */
#include "JournalStore.h"

#include "DBIO.h"

namespace
{
QString propertyName(const QString &host)
{
    return QStringLiteral("receivejournal@") + host;
}
} // namespace

std::optional<JournalPosition> JournalStore::position(const QString &host)
{
    const Records rows =
        DBIO::ReadRecords(QStringLiteral("select propertyValue from centerProperty where lower(propertyName)=lower(?)"),
                          {propertyName(host)});
    if (rows.isEmpty())
        return std::nullopt;
    // For example, "3 4096" gives file 3 and offset 4096. Anything that is not exactly two
    // integers split by one space, such as "3  4096", reads as no position.
    const QStringList parts = rows[0].value(0).toString().split(QLatin1Char(' '));
    bool fileOk = false, offsetOk = false;
    JournalPosition p;
    if (parts.size() == 2) {
        p.file = parts[0].toLongLong(&fileOk);
        p.offset = parts[1].toLongLong(&offsetOk);
    }
    if (!fileOk || !offsetOk)
        return std::nullopt;
    return p;
}

void JournalStore::setPosition(const QString &host, const JournalPosition &position)
{
    const QString value = QString::number(position.file) + QLatin1Char(' ') + QString::number(position.offset);
    // Zero affected rows means no row exists yet, so one is inserted.
    if (DBIO::ExecuteSQL(QStringLiteral("update centerProperty set propertyValue=? where lower(propertyName)=lower(?)"),
                         {value, propertyName(host)}) == 0)
        DBIO::ExecuteSQL(QStringLiteral("insert into centerProperty (propertyName, propertyValue) values (?,?)"),
                         {propertyName(host), value});
}
