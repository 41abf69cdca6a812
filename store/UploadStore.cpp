#include "UploadStore.h"

#include "DBIO.h"
#include "PgCopy.h"
#include "PgPipeline.h"
#include "TimeRange.h"

#include <QHash>
#include <QSqlRecord>
#include <QStringList>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace
{
std::atomic<quint64> insertTexts{0}; // the insert texts made, each one's id

std::u16string_view u16(QStringView v)
{
    return {v.utf16(), size_t(v.size())};
}

// FNV-1a over the characters: field keys are a handful of characters.
struct ViewHash {
    using is_transparent = void;
    size_t operator()(std::u16string_view v) const
    {
        uint64_t h = 14695981039346656037ull;
        for (const char16_t c : v)
            h = (h ^ c) * 1099511628211ull;
        return size_t(h);
    }
};
} // namespace

// The columns of one data table, and which of them each field a station sends goes to.
class UploadStore::TableColumns
{
public:
    TableColumns(QString table, const QStringList &names, const QHash<QString, int> &widths)
        : m_table(std::move(table)), m_names(names)
    {
        for (int i = 0; i < m_names.size(); ++i) {
            m_index.insert(m_names[i], i);
            m_widths.push_back(widths.value(m_names[i], 0));
        }
        m_used.assign(size_t(m_names.size()), 0);
        m_keys = {m_index.value(QStringLiteral("sid"), -1), m_index.value(QStringLiteral("datatime"), -1),
                  m_index.value(QStringLiteral("datatype"), -1)};
    }
    enum class Key { Sid, DataTime, DataType };
    const QString &table() const { return m_table; }
    const QString &name(int id) const { return m_names[id]; }
    int id(const QString &name) const { return m_index.value(name, -1); }
    // The most characters the column holds; 0 when it sets no bound.
    int width(int id) const { return id < 0 ? 0 : m_widths[size_t(id)]; }
    // The column of a "code-kind=value" field ("B01-Rtd" -> "fb01_rtd"), or -1 when the
    // table has none. Stations send the same fields again and again, so the answers are
    // remembered.
    int column(const PacketField &f)
    {
        const auto hit = m_fields.find(u16(f.key));
        if (hit != m_fields.end())
            return hit->second;
        const QString name = (QStringLiteral("F") + f.code.toString() + QLatin1Char('_') + f.kind.toString()).toLower();
        const int id = m_index.value(name, -1);
        if (m_fields.size() >= 4096) // a stream of made-up fields must not grow it without end
            m_fields.clear();
        m_fields.emplace(std::u16string(u16(f.key)), id);
        return id;
    }
    // The same for the field at `position` of a packet: stations send their fields in the same
    // order packet after packet, so the field found there last time is compared first.
    int column(const PacketField &f, qsizetype position)
    {
        if (position >= MaxLayout)
            return column(f);
        if (size_t(position) >= m_layout.size())
            m_layout.resize(size_t(position) + 1);
        LayoutEntry &last = m_layout[size_t(position)];
        const std::u16string_view key = u16(f.key);
        // Compared as bytes: char16_t's compare goes one character at a time.
        if (last.id != Unknown && last.key.size() == key.size() &&
            std::memcmp(last.key.data(), key.data(), key.size() * sizeof(char16_t)) == 0)
            return last.id;
        last.key.assign(key);
        last.id = column(f);
        return last.id;
    }
    // One row's columns (the first value of a column wins) and their values.
    class Row
    {
    public:
        explicit Row(TableColumns &columns) : m_columns(columns) {}
        ~Row()
        {
            for (const int id : m_ids)
                m_columns.m_used[size_t(id)] = 0;
        }
        Row(const Row &) = delete;
        Row &operator=(const Row &) = delete;
        bool has(int id) const { return m_columns.m_used[size_t(id)] != 0; }
        // Texts are views: what they show must outlive the row's insert.
        void add(int id, DbValue value)
        {
            m_columns.m_used[size_t(id)] = 1;
            m_ids.append(id);
            m_values.append(value);
        }
        // A number field given its column (-1: none): true when the row took it; a field
        // without a column or without a number is noted instead, and a second value of a
        // column left out.
        bool addNumber(int column, const PacketField &f, UploadStore::FieldNotes *notes)
        {
            if (column < 0)
                notes->append({&f, UploadStore::Note::NoColumn});
            else if (f.refusal == FieldRefusal::NotANumber)
                notes->append({&f, UploadStore::Note::NotANumber});
            else if (!has(column)) {
                add(column, DbValue::ofReal(f.number));
                return true;
            }
            return false;
        }
        // A key column; false when the table has no such column.
        bool addKey(Key key, DbValue value)
        {
            const int id = m_columns.m_keys[size_t(key)];
            if (id < 0 || has(id))
                return false;
            add(id, value);
            return true;
        }
        // The insert; false when the key was there already.
        bool insert(UploadStore &store) const
        {
            return store.insertRow(m_columns.m_table, insertStatement(), m_values.constData(), m_values.size());
        }
        // "insert into <table> (<columns>) values (?, ...) on conflict do nothing", made once
        // for each set of columns.
        const InsertText &insertStatement() const
        {
            // Looked up without a copy of the column list; copied only when new.
            const QByteArray signature = QByteArray::fromRawData(reinterpret_cast<const char *>(m_ids.constData()),
                                                                 qsizetype(m_ids.size() * sizeof(int)));
            auto &cache = m_columns.m_inserts;
            const auto hit = cache.constFind(signature);
            if (hit != cache.cend())
                return *hit;
            InsertText text;
            QString columns, marks;
            for (qsizetype i = 0; i < m_ids.size(); ++i) {
                columns += (i ? QStringLiteral(",") : QString()) + m_columns.name(m_ids[i]);
                marks += i ? QStringLiteral(",?") : QStringLiteral("?");
            }
            text.sql = QStringLiteral("insert into ") + m_columns.m_table + QStringLiteral(" (") + columns +
                       QStringLiteral(") values (") + marks + QStringLiteral(") on conflict do nothing");
            text.numbered = PgPipeline::numbered(text.sql);
            text.columns = columns.toUtf8();
            text.id = ++insertTexts;
            if (cache.size() >= 1024)
                cache.clear();
            return *cache.insert(QByteArray(signature.constData(), signature.size()), text);
        }

    private:
        TableColumns &m_columns;
        QVarLengthArray<int, 48> m_ids;
        QVarLengthArray<DbValue, 48> m_values;
    };

private:
    QString m_table;
    QStringList m_names;
    QHash<QString, int> m_index;
    std::vector<int> m_widths;
    std::unordered_map<std::u16string, int, ViewHash, std::equal_to<>> m_fields;
    struct LayoutEntry {
        std::u16string key;
        int id = Unknown;
    };
    static constexpr int Unknown = -2;
    static constexpr qsizetype MaxLayout = 256;
    std::vector<LayoutEntry> m_layout; // the field last seen at each position of a packet
    std::vector<uint8_t> m_used;       // columns of the row being built
    std::array<int, 3> m_keys{};       // by Key
    QHash<QByteArray, InsertText> m_inserts;
};

UploadStore::UploadStore() = default;
UploadStore::~UploadStore() = default;

void UploadStore::setDeferring(bool on)
{
    m_deferring = on && !m_sqlite;
    if (!m_deferring) {
        m_batches.clear();
        m_batchIds.clear();
    }
}

namespace
{
// The unique key of a table whose rows are deferred, the key's columns first in each row.
const std::vector<PgCopy::KeyColumn> &keyOf(const QString &table)
{
    static const std::vector<PgCopy::KeyColumn> realTime{{"sid", "varchar"}, {"datatime", "timestamp"}};
    static const std::vector<PgCopy::KeyColumn> history{
        {"sid", "varchar"}, {"datatime", "timestamp"}, {"datatype", "integer"}};
    static const std::vector<PgCopy::KeyColumn> none;
    if (table == QLatin1String("rtdatanew"))
        return realTime;
    if (table == QLatin1String("historydatanew"))
        return history;
    return none;
}
} // namespace

bool UploadStore::insertRow(const QString &table, const InsertText &text, const DbValue *values, qsizetype count)
{
    std::function<void(bool, const QString *)> done = std::exchange(m_next, {});
    if (!m_deferring || !done)
        return DBIO::ExecuteValues(text.sql, values, count, m_db) > 0;
    // The row goes to the batch of its table and columns (the last one used first: a drain's
    // rows mostly have the same columns).
    size_t b = m_lastBatch;
    if (b >= m_batchIds.size() || m_batchIds[b] != text.id) {
        b = size_t(std::find(m_batchIds.begin(), m_batchIds.end(), text.id) - m_batchIds.begin());
        if (b == m_batchIds.size()) {
            m_batchIds.push_back(text.id);
            m_batches.emplace_back(table.toUtf8(), keyOf(table), text.columns, text.numbered);
        }
        m_lastBatch = b;
    }
    PgCopy::Batch &batch = m_batches[b];
    batch.beginRow();
    for (qsizetype i = 0; i < count; ++i) {
        const DbValue &v = values[i];
        switch (v.kind) {
        case DbValue::Kind::Text:
            batch.addText(v.text);
            break;
        case DbValue::Kind::Real:
            batch.addReal(v.real);
            break;
        case DbValue::Kind::Integer:
            batch.addInteger(v.integer);
            break;
        case DbValue::Kind::Null:
            batch.addNull();
            break;
        }
    }
    batch.endRow(std::move(done), m_sequence++);
    return true;
}

void UploadStore::flush()
{
    m_batchIds.clear();
    PgCopy::insert(DBIO::pgHandle(m_db), m_batches); // leaves m_batches empty
}

void UploadStore::use(const QSqlDatabase &db)
{
    if (db.connectionName() != m_db.connectionName() || db.driver() != m_db.driver()) {
        m_tables.clear();
        m_sqlite = db.driverName() == QLatin1String("QSQLITE");
    }
    m_db = db;
}

UploadStore::TableColumns &UploadStore::table(const QString &name)
{
    auto it = m_tables.find(name);
    if (it == m_tables.end())
        it =
            m_tables.emplace(name, std::make_unique<TableColumns>(name, DBIO::columns(name, m_db), widths(name))).first;
    return *it->second;
}

QHash<QString, int> UploadStore::widths(const QString &table)
{
    // SQLite keeps the declared type ("varchar(8)") without enforcing it; PostgreSQL refuses a
    // longer text. Both are held to the declared width here.
    const QString sql = m_sqlite ? QStringLiteral("select name,type from pragma_table_info(?)")
                                 : QStringLiteral("select column_name,character_maximum_length from "
                                                  "information_schema.columns where table_schema=current_schema() "
                                                  "and table_name=?");
    Records rows;
    if (m_sqlite) {
        rows = DBIO::ReadRecords(sql, {table}, m_db);
    } else {
        DbSavepoint scope(m_db);
        rows = DBIO::ReadRecords(sql, {table.toLower()}, m_db);
        scope.keep();
    }
    QHash<QString, int> widths;
    for (const Row &row : rows) {
        int width = 0;
        if (m_sqlite) {
            const QString type = row.value(1).toString();
            const qsizetype open = type.indexOf(QLatin1Char('('));
            const qsizetype close = type.indexOf(QLatin1Char(')'), open + 1);
            if (type.startsWith(QLatin1String("varchar"), Qt::CaseInsensitive) && open > 0 && close > open)
                width = type.mid(open + 1, close - open - 1).trimmed().toInt();
        } else {
            width = row.value(1).toInt();
        }
        widths.insert(row.value(0).toString().toLower(), width);
    }
    return widths;
}

std::optional<UploadStore::Station> UploadStore::station(const QString &sid)
{
    const QString sql = QStringLiteral("select sitename,password from site where sid=?");
    Records site;
    if (m_sqlite) {
        // A failed read spoils no SQLite transaction.
        site = DBIO::ReadRecords(sql, {sid}, m_db);
    } else {
        DbSavepoint scope(m_db); // rolled back when the read throws
        site = DBIO::ReadRecords(sql, {sid}, m_db);
        scope.keep();
    }
    if (site.isEmpty())
        return std::nullopt;
    return Station{site[0].value(0).toString(), site[0].value(1).toString()};
}

namespace
{
// The text cut to `width` characters (0: no bound); *cut tells whether it was.
QStringView fitted(QStringView text, int width, bool *cut)
{
    *cut = width > 0 && text.size() > width;
    return *cut ? text.first(width) : text;
}

// Whether `codes` holds `code`. Factor codes are a few characters: compared inline, not
// through a library call each.
bool holds(const QVarLengthArray<QStringView, 48> &codes, QStringView code)
{
    const char16_t *want = code.utf16();
    for (const QStringView c : codes) {
        if (c.size() != code.size())
            continue;
        const char16_t *have = c.utf16();
        qsizetype i = 0;
        while (i < c.size() && have[i] == want[i])
            ++i;
        if (i == c.size())
            return true;
    }
    return false;
}

// The kind of the value field of the same factor nearest before field `i` in its item.
QStringView kindBefore(const DecodedPacket &p, qsizetype i)
{
    const PacketField &flag = p.fields[i];
    for (qsizetype j = i - 1; j >= 0 && p.fields[j].item == flag.item; --j)
        if (p.fields[j].use == FieldUse::Value && p.fields[j].code == flag.code)
            return p.fields[j].kind;
    return {};
}
} // namespace

UploadStore::Insert UploadStore::insertRealTime(const DecodedPacket &p, QStringView sid, FieldNotes *notes)
{
    TableColumns &table = this->table(QStringLiteral("rtdatanew"));
    TableColumns::Row row(table);
    using Key = TableColumns::Key;
    if (!row.addKey(Key::Sid, DbValue::ofText(sid)) || !row.addKey(Key::DataTime, DbValue::ofText(p.time.text())))
        throw DbError(QStringLiteral("rtdatanew: no key columns"), QStringLiteral("-1"));
    // The values, each to its column by name.
    QVarLengthArray<QStringView, 48> factors; // with a value in the row
    for (qsizetype i = 0; i < p.fields.size(); ++i) {
        const PacketField &f = p.fields[i];
        if (f.use != FieldUse::Value)
            continue;
        if (row.addNumber(f.refusal == FieldRefusal::NotAField ? -1 : table.column(f, i), f, notes) &&
            !holds(factors, f.code))
            factors.append(f.code);
    }
    if (factors.isEmpty())
        return Insert::NothingToStore;
    // The flags of those factors: the one after the factor's Rtd value wins over the others
    // (a flue-gas logger sends "01-Rtd=..,01-Flag=N" and "01-ZsRtd=..,01-Flag=N" in one item).
    struct Chosen {
        int column;
        const PacketField *field;
        bool afterRtd;
    };
    QVarLengthArray<Chosen, 48> chosen;
    for (qsizetype i = 0; i < p.fields.size(); ++i) {
        const PacketField &f = p.fields[i];
        if (f.use != FieldUse::Flag || !holds(factors, f.code))
            continue;
        const int column = table.column(f, i);
        if (column < 0) {
            notes->append({&f, Note::NoColumn});
            continue;
        }
        const bool afterRtd = kindBefore(p, i) == u"Rtd";
        auto it = std::find_if(chosen.begin(), chosen.end(), [&](const Chosen &c) { return c.column == column; });
        if (it == chosen.end())
            chosen.append({column, &f, afterRtd});
        else if (afterRtd && !it->afterRtd)
            *it = {column, &f, afterRtd};
    }
    for (const Chosen &c : chosen) {
        bool cut = false;
        const int width = table.width(c.column);
        row.add(c.column, DbValue::ofText(fitted(c.field->value, width, &cut)));
        if (cut)
            notes->append({c.field, Note::Cut, width});
    }
    return row.insert(*this) ? Insert::Stored : Insert::Duplicate;
}

UploadStore::Insert UploadStore::insertHistory(const DecodedPacket &p, QStringView sid, FieldNotes *notes)
{
    TableColumns &table = this->table(QStringLiteral("historydatanew"));
    TableColumns::Row row(table);
    using Key = TableColumns::Key;
    if (!row.addKey(Key::Sid, DbValue::ofText(sid)) || !row.addKey(Key::DataTime, DbValue::ofText(p.time.text())) ||
        !row.addKey(Key::DataType, DbValue::ofInteger(p.cn)))
        throw DbError(QStringLiteral("historydatanew: no key columns"), QStringLiteral("-1"));
    bool any = false;
    for (const PacketField &f : p.fields) {
        if (f.use != FieldUse::Statistic)
            continue;
        any = row.addNumber(f.refusal == FieldRefusal::NotAField ? -1 : table.column(f), f, notes) || any;
    }
    if (!any)
        return Insert::NothingToStore;
    return row.insert(*this) ? Insert::Stored : Insert::Duplicate;
}

bool UploadStore::hasDeviceRow(DeviceTable table, const QString &sid, const QDateTime &time)
{
    const TimeRange r = TimeRanges::sameSecond(time);
    const QString sql =
        table == DeviceTable::RunStatus
            ? QStringLiteral("select 1 from runstatus where MN=? and datatime>=? and datatime<? limit 1")
            : QStringLiteral("select 1 from runtime where MN=? and datatime>=? and datatime<? limit 1");
    return !DBIO::GetRecords(sql, {sid, r.from, r.to}, m_db).isEmpty();
}

bool UploadStore::hasAlarm(const QString &sid, const QDateTime &time)
{
    const TimeRange r = TimeRanges::sameSecond(time);
    return !DBIO::GetRecords(QStringLiteral("select 1 from alarm where MN=? and alarmtime>=? and alarmtime<? limit 1"),
                             {sid, r.from, r.to}, m_db)
                .isEmpty();
}

int UploadStore::insertDevice(DeviceTable table, QStringView time, QStringView sid, QStringView device, double value)
{
    const bool status = table == DeviceTable::RunStatus;
    const QString sql =
        status ? QStringLiteral("insert into runstatus (datatime,MN,device_name,device_rs) values (?,?,?,?)")
               : QStringLiteral("insert into runtime (datatime,MN,device_name,device_rt) values (?,?,?,?)");
    const TableColumns &columns = this->table(status ? QStringLiteral("runstatus") : QStringLiteral("runtime"));
    const int width = columns.width(columns.id(QStringLiteral("device_name")));
    bool cut = false;
    const DbValue values[] = {DbValue::ofText(time), DbValue::ofText(sid), DbValue::ofText(fitted(device, width, &cut)),
                              DbValue::ofReal(value)};
    DBIO::ExecuteValues(sql, values, std::size(values), m_db);
    return cut ? width : 0;
}

int UploadStore::insertAlarm(QStringView time, QStringView sid, QStringView code, double value, std::optional<int> type)
{
    const TableColumns &columns = table(QStringLiteral("alarm"));
    const int width = columns.width(columns.id(QStringLiteral("param_name")));
    bool cut = false;
    const DbValue values[] = {DbValue::ofText(time), DbValue::ofText(sid), DbValue::ofText(fitted(code, width, &cut)),
                              DbValue::ofReal(value), DbValue::ofInteger(type.value_or(0))};
    if (type)
        DBIO::ExecuteValues(QStringLiteral("insert into alarm (alarmtime,MN,param_name,param_ala,alarm_type) "
                                           "values (?,?,?,?,?)"),
                            values, 5, m_db);
    else
        DBIO::ExecuteValues(QStringLiteral("insert into alarm (alarmtime,MN,param_name,param_ala) values (?,?,?,?)"),
                            values, 4, m_db);
    return cut ? width : 0;
}
