#pragma once
// The few places where the SQL of SQLite and PostgreSQL differ. Everything else the
// programs send is plain SQL both accept. Stateless value type.
#include <QString>

enum class Backend { SQLite, PostgreSQL };

class SqlDialect
{
public:
    explicit SqlDialect(Backend backend = Backend::SQLite) : m_backend(backend) {}
    Backend backend() const { return m_backend; }

    // The database server's current local time, to the second.
    QString now() const;
    // The database server's current local time less `seconds` (a number of the program's own).
    QString secondsAgo(int seconds) const;
    // Row limit appended to a select.
    QString limit(int rows) const;
    // Text "year-month" without leading zeros ("2024-3") of a date-time column.
    QString monthLabel(const QString &column) const;
    // A statement that makes other writers of the table wait until this transaction ends
    // (empty on SQLite, where a writing transaction already holds the one write lock).
    QString exclusiveWriteLock(const QString &table) const;
    // Qt driver name and the name used in dbconfig.sys.
    QString driver() const;
    static Backend fromSetting(const QString &value, bool *ok = nullptr);

private:
    Backend m_backend;
};
