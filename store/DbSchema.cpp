// The schema of an empty catalog and the first administrator account.
#include "DBIO.h"
#include "DbInternal.h"

#include "DbConfig.h"
#include "LeaseStore.h"
#include "UserMessages.h"
#include "clsRC4.h"

#include <QFile>

namespace
{
// Station codes are up to 24 characters: a catalog made when its code columns held 14 has them
// widened (PostgreSQL refuses a longer text; SQLite holds any). Widening a varchar rewrites
// no rows. A catalog that cannot be altered (no right to) keeps working with 14 characters.
void widenCodeColumns(const SqlDialect &d, QSqlDatabase db)
{
    if (d.backend() != Backend::PostgreSQL)
        return;
    // Only these table and column pairs are altered. Narrow sid or mn columns in other tables are
    // reported by the query below but left alone.
    static const char *const columns[][2] = {
        {"site", "sid"},       {"rtdatanew", "sid"}, {"historydatanew", "sid"}, {"historydatanewtmp", "sid"},
        {"runstatus", "mn"},   {"runtime", "mn"},    {"alarm", "mn"},           {"usersite", "sid"},
        {"usercommand", "sid"}};
    Records narrow;
    try {
        // Read through ReadRecords so that a failed read can be told apart from no narrow columns;
        // on failure nothing is widened.
        narrow = DBIO::ReadRecords(QStringLiteral("select table_name,column_name from information_schema.columns where "
                                                  "table_schema=current_schema() and character_maximum_length<24 and "
                                                  "column_name in ('sid','mn')"),
                                   {}, db);
    } catch (const DbError &) {
        return;
    }
    QList<SqlStatement> statements;
    for (const Row &row : narrow) {
        const QString table = row.value(0).toString(), column = row.value(1).toString();
        for (const auto &known : columns)
            if (table == QLatin1String(known[0]) && column == QLatin1String(known[1]))
                statements.append(SqlStatement{QStringLiteral("alter table ") + table +
                                                   QStringLiteral(" alter column ") + column +
                                                   QStringLiteral(" type varchar(24)"),
                                               {}});
    }
    if (statements.isEmpty())
        return;
    // The columns and prepared statements kept for this connection are dropped before the types
    // change, so nothing made from the old definitions is used afterwards.
    DbInternal::forgetConnection(db.connectionName());
    // The result is not checked. On the first failing alter, ExecuteBatch rolls all of them back
    // and writes the error to the status pane, so every column keeps its old width.
    DBIO::ExecuteBatch(statements, db);
}
} // namespace

bool DBIO::ensureSchema(QSqlDatabase db)
{
    const SqlDialect d = dialect(db);
    const QString probe = d.backend() == Backend::SQLite
                              ? QStringLiteral("select count(*) from sqlite_master where type='table' and name='site'")
                              : QStringLiteral("select count(*) from information_schema.tables where "
                                               "table_schema=current_schema() and table_name='site'");
    // A table named site marks a catalog that is already installed. Such a catalog only gets the
    // later additions, and the lease table's result becomes this method's result.
    if (GetValue(probe, {}, db).toInt() > 0) {
        // Tables and widths added since the catalog was made.
        widenCodeColumns(d, db);
        return LeaseStore::ensureTable(db);
    }
    QFile script(d.backend() == Backend::SQLite ? QStringLiteral(":/sql/schema-sqlite.sql")
                                                : QStringLiteral(":/sql/schema-postgresql.sql"));
    if (!script.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(script.readAll());
    QList<SqlStatement> statements;
    // Statements are split only where a semicolon ends a line. Lines whose trimmed text starts
    // with "--" are dropped, so "-- users\ncreate table users(...)" becomes "create table
    // users(...)". Parts left empty, such as the text after the last ";\n", are skipped.
    for (const QString &part : text.split(QStringLiteral(";\n"))) {
        QStringList lines;
        for (const QString &line : part.split(QLatin1Char('\n')))
            if (!line.trimmed().startsWith(QLatin1String("--")))
                lines << line;
        const QString sql = lines.join(QLatin1Char('\n')).trimmed();
        if (!sql.isEmpty())
            statements.append({sql, {}});
    }
    DbInternal::forgetConnection(db.connectionName());
    // Because && short-circuits, a failed install skips the lease table and returns false.
    return ExecuteBatch(statements, db) && LeaseStore::ensureTable(db);
}

bool DBIO::ensureAdministrator(const QString &password, QSqlDatabase db)
{
    db = DbInternal::resolve(db);
    // The password is rejected before anything is read or written.
    if (!clsRC4::canStore(password))
        return false; // it would decipher to something else
    const QString admin = QStringLiteral("管理员");
    // An existing administrator keeps its password and the given one is ignored. A failed read
    // looks like a missing account, so the insert is tried.
    if (!GetRecords(QStringLiteral("select userName from users where userName=?"), {admin}, db).isEmpty())
        return true;
    try {
        // The account is created with level 1, not closed, and its password enciphered with the
        // configured key. A refused insert is written to the status pane and gives false.
        ExecuteSQL(QStringLiteral("insert into users (userName, password, description, userlevel, isclosed) "
                                  "values (?,?,?,1,0)"),
                   {admin, clsRC4::EncryptString(password, DbConfig::passwordKey()), QStringLiteral("系统管理员")}, db);
        return true;
    } catch (const DbError &e) {
        StatusHook::write(e.text());
        return false;
    }
}
