#pragma once
// Steps through the rows of one select without holding them all, for reads too large for
// Records (a year of minute data is half a million rows). Values are read by their place in
// the select list, as the database hands them over: typed on SQLite, text on PostgreSQL (read
// straight from the connection's libpq handle; Qt's conversions cost more than the query).
// A statement that fails reads as no rows, and error() says why.
// Threading: the thread of the connection, which runs nothing else until the cursor is at its
// end, finished or destroyed.
#include <QByteArrayView>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <memory>

class RowCursor
{
public:
    enum class Kind { Null, Integer, Real, Text };

    RowCursor(const QString &sql, const QVariantList &params = {}, QSqlDatabase db = {});
    RowCursor(RowCursor &&other) noexcept;
    RowCursor &operator=(RowCursor &&other) noexcept;
    ~RowCursor();

    // The next row; false at the end or after a failure.
    bool next();
    bool failed() const;
    QString error() const;
    int columnCount() const;

    Kind kind(int column) const;
    bool isNull(int column) const { return kind(column) == Kind::Null; }
    // Integer and Real values; 0 for Null and Text.
    double real(int column) const;
    qint64 integer(int column) const;
    // The value as the database writes it, UTF-8 (numbers too); valid until the next call of next().
    QByteArrayView text(int column) const;
    // True when numbers arrive as the server's text (PostgreSQL): text() then costs nothing,
    // real() parses it.
    bool numbersAsText() const;
    // The value as a QVariant (Null invalid, Integer qint64, Real double, Text QString).
    QVariant value(int column) const;

    // Ends the statement before its last row; the connection is free again.
    void finish();

    class Impl;

private:
    std::unique_ptr<Impl> d;
};
