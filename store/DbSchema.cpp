// The schema of an empty catalog and the first administrator account.
#include "DBIO.h"
#include "DbInternal.h"

#include "DbConfig.h"
#include "LeaseStore.h"
#include "UserMessages.h"
#include "clsRC4.h"

#include <QFile>

bool DBIO::ensureSchema(QSqlDatabase db)
{
    const SqlDialect d = dialect(db);
    const QString probe = d.backend() == Backend::SQLite
                              ? QStringLiteral("select count(*) from sqlite_master where type='table' and name='site'")
                              : QStringLiteral("select count(*) from information_schema.tables where "
                                               "table_schema=current_schema() and table_name='site'");
    if (GetValue(probe, {}, db).toInt() > 0)
        return LeaseStore::ensureTable(db); // tables added since the catalog was made
    QFile script(d.backend() == Backend::SQLite ? QStringLiteral(":/sql/schema-sqlite.sql")
                                                : QStringLiteral(":/sql/schema-postgresql.sql"));
    if (!script.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromUtf8(script.readAll());
    QList<SqlStatement> statements;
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
    return ExecuteBatch(statements, db) && LeaseStore::ensureTable(db);
}

bool DBIO::ensureAdministrator(const QString &password, QSqlDatabase db)
{
    db = DbInternal::resolve(db);
    if (!clsRC4::canStore(password))
        return false; // it would decipher to something else
    const QString admin = QStringLiteral("管理员");
    if (!GetRecords(QStringLiteral("select userName from users where userName=?"), {admin}, db).isEmpty())
        return true;
    try {
        ExecuteSQL(QStringLiteral("insert into users (userName, password, description, userlevel, isclosed) "
                                  "values (?,?,?,1,0)"),
                   {admin, clsRC4::EncryptString(password, DbConfig::passwordKey()), QStringLiteral("系统管理员")}, db);
        return true;
    } catch (const DbError &e) {
        StatusHook::write(e.text());
        return false;
    }
}
