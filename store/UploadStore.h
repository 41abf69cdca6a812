#pragma once
// The statements of the receive path: the station of a packet by its sid, the real-time and
// history rows (one insert each, "on conflict do nothing"), the run-status, run-time and
// alarm rows and the same-second checks before them. A field becomes a column only when the
// table has it; every value is bound; a text longer than its column is stored cut to it, alike
// on every backend.
// Threading: the thread of the connection it is given.
#include "PacketDecoder.h"
#include "PgCopy.h"

#include <QDateTime>
#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>

#include <QHash>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

struct DbValue;

class UploadStore
{
public:
    UploadStore();
    ~UploadStore();
    UploadStore(const UploadStore &) = delete;
    UploadStore &operator=(const UploadStore &) = delete;

    // The connection the next packets are stored on; another connection forgets the columns.
    void use(const QSqlDatabase &db);
    bool isSqlite() const { return m_sqlite; }
    const QSqlDatabase &db() const { return m_db; }

    struct Station {
        QString name, password;
    };
    // The station registered under `sid`; nothing when there is none. Throws DbError when the
    // site table cannot be read: a failed read is no answer. On PostgreSQL the read has a
    // savepoint of its own, so its failure leaves the caller's transaction usable.
    std::optional<Station> station(const QString &sid);

    // What happened to a field that was not stored as sent: the table has no column for it
    // (a field that is not "code-kind=value" has none), it has one but the value is not a
    // number, or the text was longer than its column and was stored cut to `width`.
    enum class Note : quint8 { NoColumn, NotANumber, Cut };
    struct FieldNote {
        const PacketField *field;
        Note note;
        int width = 0; // Cut: the column's width, in characters
    };
    using FieldNotes = QVarLengthArray<FieldNote, 16>;

    enum class Insert { Stored, Duplicate, NothingToStore };
    // The real-time row of a packet with a valid time: its Value fields by name, the first of
    // a column winning, and the flag of each factor that has a value in the row: of several,
    // the one that follows the factor's Rtd value in its item, else the first. Duplicate when
    // the station has a row at that time already; NothingToStore (and no row) when no value
    // can be stored. Throws DbError.
    Insert insertRealTime(const DecodedPacket &p, QStringView sid, FieldNotes *notes);
    // The history row of a packet with a valid time: its Statistic fields, the CN as the
    // data type. As insertRealTime. Throws DbError.
    Insert insertHistory(const DecodedPacket &p, QStringView sid, FieldNotes *notes);

    // On PostgreSQL, between these (one drain): the real-time and history inserts are sent
    // together by flush (PgCopy: a COPY of each table's rows), not one round trip and
    // savepoint each. Each insert then
    // reports through the function given with whenStored just before it; insertRealTime and
    // insertHistory return true for a deferred insert.
    void setDeferring(bool on);
    bool deferring() const { return m_deferring; }
    void whenStored(std::function<void(bool inserted, const QString *error)> done) { m_next = std::move(done); }
    // Runs the deferred inserts and calls their functions. Throws DbError when the database
    // fails (no function is called then, and the deferred inserts are dropped).
    void flush();

    enum class DeviceTable { RunStatus, RunTime };
    // True when the station has a row within the second of `time` (a failed read reads as
    // no row; the insert after it then fails).
    bool hasDeviceRow(DeviceTable table, const QString &sid, const QDateTime &time);
    bool hasAlarm(const QString &sid, const QDateTime &time);
    // One row each; `time` as "yyyy-MM-dd HH:mm:ss". A device name or factor code longer than
    // its column is stored cut: the return value is then the column's width, else 0. Throw
    // DbError.
    int insertDevice(DeviceTable table, QStringView time, QStringView sid, QStringView device, double value);
    int insertAlarm(QStringView time, QStringView sid, QStringView code, double value, std::optional<int> type);

private:
    class TableColumns;
    TableColumns &table(const QString &name);
    // "insert … on conflict do nothing" of a row: its text as written and as PostgreSQL
    // numbers its values, and its column list.
    struct InsertText {
        QString sql;
        QByteArray numbered, columns;
        quint64 id = 0; // one for each text made
    };
    // Runs the insert, or defers it (see setDeferring).
    bool insertRow(const QString &table, const InsertText &text, const DbValue *values, qsizetype count);
    // The declared width of each text column (lower-case name; 0: no bound).
    QHash<QString, int> widths(const QString &table);

    QSqlDatabase m_db;
    bool m_sqlite = false;
    std::map<QString, std::unique_ptr<TableColumns>> m_tables;
    bool m_deferring = false;
    std::function<void(bool, const QString *)> m_next;
    std::vector<PgCopy::Batch> m_batches; // deferred rows, by table and columns
    std::vector<quint64> m_batchIds;      // the insert text of each batch
    size_t m_lastBatch = 0;
    quint64 m_sequence = 0;
};
