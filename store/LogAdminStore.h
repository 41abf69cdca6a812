#pragma once
// The log viewer's statements: the centre-log rows of a period, and the purge of old ones.
// Threading: the thread of the shared connection.
#include <QDateTime>
#include <QString>
#include <QVector>

#include <optional>

struct CenterLogRow {
    QDateTime logTime;
    int category = 0;
    QString content, userName;
};

namespace LogAdminStore
{
// The rows with from <= logtime < to, oldest first; none when the read failed.
std::optional<QVector<CenterLogRow>> rows(const QDateTime &from, const QDateTime &to);
// Deletes the rows with logtime < before. Throws DbError.
int deleteBefore(const QDateTime &before);
} // namespace LogAdminStore
