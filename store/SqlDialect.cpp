/*
 * Builds the SQL fragments and Qt driver name that differ between SQLite and PostgreSQL, each
 * method picking its text from the stored backend; fromSetting turns a configuration value into a
 * backend.
 */
#include "SqlDialect.h"

QString SqlDialect::now() const
{
    return m_backend == Backend::SQLite ? QStringLiteral("datetime('now','localtime')")
                                        : QStringLiteral("localtimestamp(0)");
}

QString SqlDialect::secondsAgo(int seconds) const
{
    return m_backend == Backend::SQLite ? QStringLiteral("datetime('now','localtime','-%1 seconds')").arg(seconds)
                                        : QStringLiteral("(localtimestamp(0) - interval '%1 seconds')").arg(seconds);
}

QString SqlDialect::limit(int rows) const
{
    // Both backends take the same clause, so the backend is not consulted; the leading space lets
    // callers append it directly to a select.
    return QStringLiteral(" limit %1").arg(rows);
}

QString SqlDialect::monthLabel(const QString &column) const
{
    // The cast drops the leading zero: strftime('%m') gives "03" for March, cast to integer gives
    // 3, so the label reads "2024-3".
    if (m_backend == Backend::SQLite)
        return QStringLiteral("(strftime('%Y',%1)||'-'||cast(strftime('%m',%1) as integer))").arg(column);
    return QStringLiteral("(extract(year from %1)::int||'-'||extract(month from %1)::int)").arg(column);
}

QString SqlDialect::exclusiveWriteLock(const QString &table) const
{
    if (m_backend == Backend::SQLite)
        return QString();
    return QStringLiteral("lock table %1 in share row exclusive mode").arg(table);
}

QString SqlDialect::driver() const
{
    return m_backend == Backend::SQLite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL");
}

Backend SqlDialect::fromSetting(const QString &value, bool *ok)
{
    const QString v = value.trimmed().toLower();
    // ok is true only for empty, "sqlite", "postgresql" or "postgres"; "postgresx" still yields
    // PostgreSQL with ok false, and any other text yields SQLite.
    if (ok)
        *ok = v.isEmpty() || v == QLatin1String("sqlite") || v == QLatin1String("postgresql") ||
              v == QLatin1String("postgres");
    return v.startsWith(QLatin1String("postgres")) ? Backend::PostgreSQL : Backend::SQLite;
}
