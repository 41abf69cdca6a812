#include "UploadParser.h"

#include "DBIO.h"
#include "SiteList.h"
#include "StationTransport.h"
#include "StatusLog.h"
#include "TimeRange.h"

#include <QHash>
#include <QStringBuilder>
#include <QVarLengthArray>

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {
qsizetype indexOf(QStringView text, char16_t c);

// The text after the first "=" ("" when there is none).
QStringView afterEquals(QStringView text)
{
    const qsizetype eq = indexOf(text, u'=');
    return eq < 0 ? QStringView() : text.mid(eq + 1);
}

// The text before the first "=" (all of it when there is none).
QStringView beforeEquals(QStringView text)
{
    const qsizetype eq = indexOf(text, u'=');
    return eq < 0 ? text : text.left(eq);
}

// "code-Name=value" taken apart; the views point into the packet.
struct Field {
    QStringView key; // "code-Name", the text before "="
    QStringView code, name, value;
    bool ok = false;
};

// Position of c in text, or -1. QStringView::indexOf(QChar) takes Qt's general substring
// search, which costs more than the whole field for these short texts.
qsizetype indexOf(QStringView text, char16_t c)
{
    const char16_t *chars = text.utf16();
    for (qsizetype i = 0; i < text.size(); ++i)
        if (chars[i] == c)
            return i;
    return -1;
}

Field splitField(QStringView text)
{
    Field f;
    const qsizetype dash = indexOf(text, u'-');
    const qsizetype eq = indexOf(text, u'=');
    if (dash <= 0 || eq <= dash + 1)
        return f;
    f.key = text.left(eq);
    f.code = text.left(dash);
    f.name = text.mid(dash + 1, eq - dash - 1);
    f.value = text.mid(eq + 1);
    f.ok = true;
    return f;
}

// text split at every c into *parts, empty parts kept (as QString::split does).
template <class Parts> void splitAt(QStringView text, char16_t c, Parts *parts)
{
    qsizetype from = 0;
    for (qsizetype at = text.indexOf(QChar(c)); at >= 0; at = text.indexOf(QChar(c), at + 1)) {
        parts->append(text.mid(from, at - from));
        from = at + 1;
    }
    parts->append(text.mid(from));
}

// A decimal number as loggers write it ("12.5", "-0.001221", "1e3", blanks around it).
// Parsed from a small ASCII buffer: this runs for every value of every packet.
bool toNumber(QStringView text, double *value)
{
    // Most values are short plain decimals ("12.5", "-0.001221"): up to 15 digits make an
    // integer that a power of ten divides exactly once, which is the correctly rounded
    // value, as from_chars gives it. Anything else takes from_chars below.
    {
        const char16_t *c = text.utf16();
        const qsizetype n = text.size();
        qsizetype i = 0;
        const bool negative = n > 0 && c[0] == u'-';
        if (n > 0 && (c[0] == u'-' || c[0] == u'+'))
            ++i;
        int64_t digits = 0;
        int count = 0, decimals = 0;
        bool point = false, plain = i < n;
        for (; plain && i < n; ++i) {
            if (c[i] >= u'0' && c[i] <= u'9') {
                digits = digits * 10 + (c[i] - u'0');
                ++count;
                decimals += point ? 1 : 0;
            } else if (c[i] == u'.' && !point && count > 0 && i + 1 < n) {
                point = true;
            } else {
                plain = false;
            }
        }
        if (plain && count > 0 && count <= 15) {
            static constexpr double tens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7,
                                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
            const double v = double(digits) / tens[decimals];
            *value = negative ? -v : v;
            return true;
        }
    }
    const QStringView t = text.trimmed();
    char buffer[64];
    if (t.isEmpty() || t.size() >= qsizetype(sizeof buffer))
        return false;
    qsizetype n = 0;
    for (const QChar c : t) {
        if (c.unicode() > 0x7F)
            return false;
        buffer[n++] = char(c.unicode());
    }
    const char *first = buffer[0] == '+' && n > 1 && buffer[1] != '-' ? buffer + 1 : buffer;
    const auto [end, error] = std::from_chars(first, buffer + n, *value);
    return error == std::errc() && end == buffer + n && std::isfinite(*value);
}

std::u16string_view u16(QStringView v)
{
    return {reinterpret_cast<const char16_t *>(v.utf16()), size_t(v.size())};
}

// Position of an ASCII marker ("MN=") in a packet, or -1: a plain search, several times a
// packet.
template <size_t N>
qsizetype find(const QString &text, const char16_t (&marker)[N], qsizetype from = 0)
{
    constexpr qsizetype m = qsizetype(N) - 1;
    const char16_t *chars = reinterpret_cast<const char16_t *>(text.utf16());
    for (qsizetype i = from; i + m <= text.size(); ++i) {
        if (chars[i] != marker[0])
            continue;
        qsizetype k = 1;
        while (k < m && chars[i + k] == marker[k])
            ++k;
        if (k == m)
            return i;
    }
    return -1;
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

qint64 monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}

// The columns of one data table, and which of them each field a station sends goes to.
class UploadParser::TableColumns {
public:
    TableColumns(QString table, const QStringList &names) : m_table(std::move(table)), m_names(names)
    {
        for (int i = 0; i < m_names.size(); ++i)
            m_index.insert(m_names[i], i);
        m_used.assign(size_t(m_names.size()), 0);
        m_keys = {m_index.value(QStringLiteral("sid"), -1), m_index.value(QStringLiteral("datatime"), -1),
                  m_index.value(QStringLiteral("datatype"), -1)};
    }
    enum class Key { Sid, DataTime, DataType };
    const QString &table() const { return m_table; }
    const QString &name(int id) const { return m_names[id]; }
    // The column of a field ("B01-Rtd" -> "fb01_rtd"), or -1 when the table has none. Stations
    // send the same fields again and again, so the answers are remembered.
    int column(const Field &f)
    {
        const auto hit = m_fields.find(u16(f.key));
        if (hit != m_fields.end())
            return hit->second;
        const QString name =
            (QStringLiteral("F") + f.code.toString() + QLatin1Char('_') + f.name.toString()).toLower();
        const int id = m_index.value(name, -1);
        if (m_fields.size() >= 4096) // a stream of made-up fields must not grow it without end
            m_fields.clear();
        m_fields.emplace(std::u16string(u16(f.key)), id);
        return id;
    }
    // The same for the field at `position` of a packet: stations send their fields in the same
    // order packet after packet, so the field found there last time is compared first.
    int column(const Field &f, qsizetype position)
    {
        if (position >= MaxLayout)
            return column(f);
        if (size_t(position) >= m_layout.size())
            m_layout.resize(size_t(position) + 1);
        LayoutEntry &last = m_layout[size_t(position)];
        const std::u16string_view key = u16(f.key);
        if (last.id != Unknown && last.key == key)
            return last.id;
        last.key.assign(key);
        last.id = column(f);
        return last.id;
    }
    // One row's columns (the first value of a column wins) and their values.
    class Row {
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
        bool insert(const QSqlDatabase &db) const
        {
            return DBIO::ExecuteValues(insertStatement(), m_values.constData(), m_values.size(), db) > 0;
        }
        // "insert into <table> (<columns>) values (?, ...) on conflict do nothing", made once
        // for each set of columns.
        const QString &insertStatement() const
        {
            // Looked up without a copy of the column list; copied only when new.
            const QByteArray signature = QByteArray::fromRawData(reinterpret_cast<const char *>(m_ids.constData()),
                                                                 qsizetype(m_ids.size() * sizeof(int)));
            auto &cache = m_columns.m_inserts;
            const auto hit = cache.constFind(signature);
            if (hit != cache.cend())
                return *hit;
            QString sql = QStringLiteral("insert into ") + m_columns.m_table + QStringLiteral(" (");
            QString marks;
            for (qsizetype i = 0; i < m_ids.size(); ++i) {
                sql += (i ? QStringLiteral(",") : QString()) + m_columns.name(m_ids[i]);
                marks += i ? QStringLiteral(",?") : QStringLiteral("?");
            }
            sql += QStringLiteral(") values (") + marks + QStringLiteral(") on conflict do nothing");
            if (cache.size() >= 1024)
                cache.clear();
            return *cache.insert(QByteArray(signature.constData(), signature.size()), sql);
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
    std::unordered_map<std::u16string, int, ViewHash, std::equal_to<>> m_fields;
    struct LayoutEntry {
        std::u16string key;
        int id = Unknown;
    };
    static constexpr int Unknown = -2;
    static constexpr qsizetype MaxLayout = 256;
    std::vector<LayoutEntry> m_layout; // the field last seen at each position of a packet
    std::vector<uint8_t> m_used; // columns of the row being built
    std::array<int, 3> m_keys{};  // by Key
    QHash<QByteArray, QString> m_inserts;
};

// The connection the packets are stored on and the columns of its data tables. DBIO keeps
// the statements prepared across packets.
class UploadParser::Statements {
public:
    // The shared connection for the next packet; a new connection forgets the columns.
    void use(QSqlDatabase db)
    {
        if (db.connectionName() != m_db.connectionName() || db.driver() != m_db.driver()) {
            m_tables.clear();
            m_sqlite = db.driverName() == QLatin1String("QSQLITE");
        }
        m_db = db;
    }
    bool isSqlite() const { return m_sqlite; }
    const QSqlDatabase &db() const { return m_db; }
    TableColumns &table(const QString &name)
    {
        auto it = m_tables.find(name);
        if (it == m_tables.end())
            it = m_tables.emplace(name, std::make_unique<TableColumns>(name, DBIO::columns(name, m_db))).first;
        return *it->second;
    }
    int execute(const QString &sql, const QVariantList &params) { return DBIO::ExecuteSQL(sql, params, m_db); }
    // Like DBIO::GetRecords, a failing query reads as nothing.
    Records select(const QString &sql, const QVariantList &params) { return DBIO::GetRecords(sql, params, m_db); }

private:
    QSqlDatabase m_db;
    bool m_sqlite = false;
    std::map<QString, std::unique_ptr<TableColumns>> m_tables;
};

UploadParser::UploadParser(SiteList &sites, StationTransport *transport, QObject *parent)
    : QObject(parent), m_sites(sites), m_transport(transport), m_statements(std::make_unique<Statements>())
{
}

UploadParser::~UploadParser() = default;

void UploadParser::beginBatch()
{
    m_statements->use(DBIO::shared());
    m_batching = true;
}

void UploadParser::endBatch() { m_batching = false; }

void UploadParser::forgetStations()
{
    m_stations.clear();
    m_known.clear();
}

const UploadParser::Station *UploadParser::findStation(int socketIndex, QStringView mnView, QString *mn, Known **known)
{
    const qint64 now = monotonicMs();
    *known = nullptr;
    // Elements are numbered from 1 and reused; far beyond any server's count, no entry.
    if (socketIndex >= 0 && socketIndex < (1 << 20)) {
        if (size_t(socketIndex) >= m_known.size())
            m_known.resize(size_t(socketIndex) + 1);
        *known = &m_known[size_t(socketIndex)];
        Known &k = **known;
        if (!k.mn.isEmpty() && k.mn == mnView && now - k.station.readAtMs < StationCacheMs) {
            *mn = k.mn;
            return &k.station;
        }
    }
    *mn = mnView.toString();
    auto it = m_stations.find(*mn);
    if (it == m_stations.end() || now - it->readAtMs >= StationCacheMs) {
        const Records site =
            m_statements->select(QStringLiteral("select sitename,password from site where sid=?"), {*mn});
        if (site.isEmpty()) {
            if (it != m_stations.end())
                m_stations.erase(it);
            it = m_stations.end();
        } else {
            if (m_stations.size() >= 100000) // far more stations than a centre serves
                m_stations.clear();
            it = m_stations.insert(*mn, {site[0].value(0).toString(), site[0].value(1).toString(), now});
        }
    }
    if (it == m_stations.end()) {
        if (*known)
            **known = Known();
        return nullptr;
    }
    if (!*known)
        return &*it;
    Known &k = **known;
    k.mn = *mn;
    k.station = *it;
    k.siteKnown = false;
    return &k.station;
}

int UploadParser::siteIndex(const QString &mn, Known *known)
{
    // The remembered place counts while the list is the same and still has the sid there.
    if (known && known->siteKnown && known->siteGeneration == m_sites.generation() &&
        (known->siteIndex < 0 ||
         (known->siteIndex < m_sites.size() && m_sites.record(known->siteIndex).sid == mn)))
        return known->siteIndex;
    const int index = m_sites.findBySid(mn);
    if (known) {
        known->siteIndex = index;
        known->siteGeneration = m_sites.generation();
        known->siteKnown = true;
    }
    return index;
}

bool UploadParser::hasRowInSecond(const QString &table, const QString &timeColumn, const QString &mn,
                                  const QDateTime &time)
{
    const TimeRange r = TimeRanges::sameSecond(time);
    const QString sql = QStringLiteral("select 1 from %1 where MN=? and %2>=? and %2<? limit 1").arg(table, timeColumn);
    return !m_statements->select(sql, {mn, r.from, r.to}).isEmpty();
}

PacketSink::Result UploadParser::ParseStationPacket(int socketIndex, const QString &packet)
{
    // Within a drain the connection was taken once, at its start.
    if (!m_batching)
        m_statements->use(DBIO::shared());
    const qsizetype mnAt = find(packet, u"MN=");
    QString mn;
    Known *known = nullptr;
    const Station *station =
        mnAt < 0 ? nullptr : findStation(socketIndex, QStringView(packet).mid(mnAt + 3, 14), &mn, &known);
    if (!station) {
        ShowStatus(QStringLiteral("站点") + mn + QStringLiteral("尚未在系统中登记。"));
        return Result::Stop;
    }
    const QString name = station->name;

    // PW ends where ";MN=" begins; anything else between them makes the password wrong.
    const qsizetype pwAt = find(packet, u"PW=");
    const bool pwWellPlaced = pwAt >= 0 && mnAt - 1 >= pwAt + 3 && packet.at(mnAt - 1) == QLatin1Char(';');
    const QStringView pw = pwWellPlaced ? QStringView(packet).mid(pwAt + 3, mnAt - 1 - (pwAt + 3)) : QStringView();
    if (!pwWellPlaced || pw != station->password) {
        ShowStatus(name + QStringLiteral("数据包中密码不正确！"));
        return Result::Continue;
    }

    Packet p;
    p.socketIndex = socketIndex;
    p.mn = mn;
    p.name = name;
    p.address = m_transport ? m_transport->peerAddress(socketIndex) : QString();
    const qsizetype cnAt = find(packet, u"CN=");
    p.cn = cnAt < 0 ? 0 : QStringView(packet).mid(cnAt + 3, 4).toInt();
    const qsizetype cpFrom = find(packet, u"&&");
    // The closing "&&" is near the end: found with Qt's vectorised search for one character.
    qsizetype cpTo = -1;
    for (qsizetype amp = cpFrom < 0 ? -1 : packet.indexOf(u'&', cpFrom + 2); amp >= 0 && amp + 1 < packet.size();
         amp = packet.indexOf(u'&', amp + 1))
        if (packet[amp + 1] == u'&') {
            cpTo = amp;
            break;
        }
    if (cpTo > cpFrom)
        splitAt(QStringView(packet).mid(cpFrom + 2, cpTo - cpFrom - 2), u';', &p.items);

    // Real-time and history data are one insert each: on SQLite a statement stands or falls
    // whole inside the drain's transaction, so only the other kinds (several rows) and
    // PostgreSQL (where a failed statement spoils the transaction) need a savepoint.
    const bool oneStatement = p.cn == 2011 || p.cn == 2031 || p.cn == 2051 || p.cn == 2061;
    std::optional<DbSavepoint> scope;
    if (!(oneStatement && m_statements->isSqlite()))
        scope.emplace(m_statements->db());
    Stored stored = Stored::Nothing;
    try {
        const int index = siteIndex(mn, known);
        if (index >= 0)
            m_sites.bind(index, socketIndex, p.address);
        stored = store(p);
        if (scope)
            scope->keep();
    } catch (const DbError &e) {
        if (scope)
            scope->discard();
        ShowStatus(name + QStringLiteral("数据保存失败：") + e.text());
        return Result::Continue;
    }
    switch (stored) {
    case Stored::RealTime:
        Q_EMIT realTimeStored(mn);
        break;
    case Stored::RunStatus:
        Q_EMIT runStatusStored(mn);
        break;
    case Stored::Alarms:
        Q_EMIT alarmsStored(mn);
        break;
    case Stored::Other:
    case Stored::Nothing:
        break;
    }
    return Result::Continue;
}

void UploadParser::announce(const Packet &p, const QString &text) const
{
    ShowStatus(p.name % QStringLiteral("(IP:") % p.address % QLatin1Char(')') % text);
}

bool UploadParser::readTime(const Packet &p, int offset, QDateTime *time, QString *text) const
{
    // Fixed positions after "DataTime=" or "AlarmTime="; loggers that add milliseconds
    // send 17 digits, of which the first 14 count.
    const QStringView item = p.items.value(0);
    const qsizetype length = item.size() - offset;
    bool valid = length == 14 || length == 17;
    for (qsizetype i = offset; valid && i < item.size(); ++i)
        valid = item[i] >= QLatin1Char('0') && item[i] <= QLatin1Char('9');
    if (valid) {
        const auto number = [&](int from, int count) {
            int v = 0;
            for (int i = 0; i < count; ++i)
                v = v * 10 + (item[offset + from + i].unicode() - '0');
            return v;
        };
        const QDate date(number(0, 4), number(4, 2), number(6, 2));
        const int hour = number(8, 2), minute = number(10, 2), second = number(12, 2);
        valid = date.isValid() && QTime::isValid(hour, minute, second);
        if (valid) {
            if (time)
                *time = QDateTime(date, QTime(hour, minute, second));
            // The same text as TimeRanges::text, without a locale round trip.
            const QStringView d = item.mid(offset);
            const QChar chars[19] = {d[0], d[1], d[2], d[3], u'-', d[4], d[5], u'-', d[6], d[7],
                                     u' ', d[8], d[9], u':', d[10], d[11], u':', d[12], d[13]};
            // Written into the caller's string: one it keeps from packet to packet is not
            // allocated anew.
            text->resize(19);
            std::copy(std::begin(chars), std::end(chars), text->begin());
        }
    }
    if (!valid)
        ShowStatus(p.name + QStringLiteral("数据时间不正确：") + item.toString());
    return valid;
}

void UploadParser::reportItem(const Packet &p, const QString &time, const QString &text) const
{
    ShowStatus(p.name + time + text);
}

// Fields without a column come in one line per packet (flue-gas loggers send many "Zs"
// values the tables do not hold); each bad value gets its own.
void UploadParser::reportItems(const Packet &p, const QString &time, const QStringList &missing,
                               const QStringList &badValues) const
{
    if (!missing.isEmpty())
        reportItem(p, time,
                   QStringLiteral("因子") + missing.join(QLatin1Char(',')) +
                       QStringLiteral("没有对应的数据列，未保存。"));
    for (const QString &bad : badValues)
        reportItem(p, time, QStringLiteral("因子") + bad);
}

UploadParser::Stored UploadParser::store(const Packet &p)
{
    switch (p.cn) {
    case 2011:
        return storeRealTime(p);
    case 2021:
        announce(p, QStringLiteral("有运行状态上传！"));
        return storeDevices(p, QStringLiteral("runstatus"), QStringLiteral("device_rs"),
                            QStringLiteral("运行状态数据已存在，本条数据不处理！"))
                   ? Stored::RunStatus
                   : Stored::Nothing;
    case 2051:
    case 2061:
    case 2031:
        return storeHistory(p);
    case 2041:
        announce(p, QStringLiteral("有日运行时间数据上传！"));
        return storeDevices(p, QStringLiteral("runtime"), QStringLiteral("device_rt"),
                            QStringLiteral("日运行数据已存在，本条数据不处理！"))
                   ? Stored::Other
                   : Stored::Nothing;
    case 2071:
    case 2072:
        return storeAlarms(p);
    default:
        announce(p, QStringLiteral("有未知数据上传！"));
        return Stored::Other;
    }
}

// Each item gives its first field (the value) and, when it has exactly two, the second
// (normally the flag); an item whose value cannot be stored is left out whole.
UploadParser::Stored UploadParser::storeRealTime(const Packet &p)
{
    announce(p, QStringLiteral("有实时数据上传！"));
    QString &timeText = m_timeText;
    if (!readTime(p, 9, nullptr, &timeText))
        return Stored::Nothing;
    TableColumns &table = m_statements->table(QStringLiteral("rtdatanew"));
    TableColumns::Row row(table);
    using Key = TableColumns::Key;
    if (!row.addKey(Key::Sid, DbValue::ofText(p.mn)) || !row.addKey(Key::DataTime, DbValue::ofText(timeText)))
        throw DbError(QStringLiteral("rtdatanew: no key columns"), QStringLiteral("-1"));
    QStringList missing, problems;
    for (qsizetype i = 1; i < p.items.size(); ++i) {
        const QStringView item = p.items[i];
        if (item.isEmpty())
            continue;
        const qsizetype comma = indexOf(item, u',');
        const QStringView first = comma < 0 ? item : item.left(comma);
        const Field value = splitField(first);
        const int column = value.ok ? table.column(value, 2 * (i - 1)) : -1;
        double number = 0;
        if (column < 0) {
            missing << beforeEquals(first).toString();
            continue;
        }
        if (!toNumber(value.value, &number)) {
            problems << value.code.toString() + QStringLiteral("的数值不是数字：") + value.value.toString();
            continue;
        }
        if (row.has(column)) // the first value of a column wins
            continue;
        row.add(column, DbValue::ofReal(number));
        // The second field (normally the flag) counts when the item has exactly two.
        const QStringView second = comma < 0 ? QStringView() : item.mid(comma + 1);
        if (comma >= 0 && indexOf(second, u',') < 0) {
            const Field flag = splitField(second);
            const int flagColumn = flag.ok ? table.column(flag, 2 * (i - 1) + 1) : -1;
            if (flagColumn >= 0 && !row.has(flagColumn))
                row.add(flagColumn, DbValue::ofText(flag.value));
        }
    }
    if (!row.insert(m_statements->db())) {
        ShowStatus(p.name + timeText + QStringLiteral("实时数据已存在，本条数据不处理！"));
        return Stored::Nothing;
    }
    reportItems(p, timeText, missing, problems);
    return Stored::RealTime;
}

// Every field of every item is a statistic (Cou, Min, Avg, Max) of its factor.
UploadParser::Stored UploadParser::storeHistory(const Packet &p)
{
    announce(p, QStringLiteral("有历史数据上传！") + QString::number(p.cn));
    QString timeText;
    if (!readTime(p, 9, nullptr, &timeText))
        return Stored::Nothing;
    TableColumns &table = m_statements->table(QStringLiteral("historydatanew"));
    TableColumns::Row row(table);
    using Key = TableColumns::Key;
    if (!row.addKey(Key::Sid, DbValue::ofText(p.mn)) || !row.addKey(Key::DataTime, DbValue::ofText(timeText)) ||
        !row.addKey(Key::DataType, DbValue::ofInteger(p.cn)))
        throw DbError(QStringLiteral("historydatanew: no key columns"), QStringLiteral("-1"));
    QStringList missing, problems;
    for (qsizetype i = 1; i < p.items.size(); ++i) {
        for (const QStringView part : p.items[i].split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const Field f = splitField(part);
            const int column = f.ok ? table.column(f) : -1;
            double number = 0;
            if (column < 0)
                missing << beforeEquals(part).toString();
            else if (!toNumber(f.value, &number))
                problems << f.code.toString() + QStringLiteral("的数值不是数字：") + f.value.toString();
            else if (!row.has(column))
                row.add(column, DbValue::ofReal(number));
        }
    }
    if (!row.insert(m_statements->db())) {
        ShowStatus(p.name + timeText + QStringLiteral("历史数据已存在，本条数据不处理！"));
        return Stored::Nothing;
    }
    reportItems(p, timeText, missing, problems);
    return Stored::Other;
}

// Run status and run time: one row per device item, "name-XX=value".
bool UploadParser::storeDevices(const Packet &p, const QString &table, const QString &valueColumn,
                                const QString &duplicateText)
{
    QDateTime time;
    QString timeText;
    if (!readTime(p, 9, &time, &timeText))
        return false;
    if (hasRowInSecond(table, QStringLiteral("datatime"), p.mn, time)) {
        ShowStatus(p.name + timeText + duplicateText);
        return false;
    }
    const QString sql =
        QStringLiteral("insert into %1 (datatime,MN,device_name,%2) values (?,?,?,?)").arg(table, valueColumn);
    bool any = false;
    for (qsizetype i = 1; i < p.items.size(); ++i) {
        const QStringView item = p.items[i];
        if (item.isEmpty())
            continue;
        const qsizetype dash = item.indexOf(QLatin1Char('-'));
        const QString device = (dash < 0 ? beforeEquals(item) : item.left(dash)).toString();
        double number = 0;
        if (!toNumber(afterEquals(item), &number)) {
            reportItem(p, timeText,
                       QStringLiteral("设备") + device + QStringLiteral("的数值不是数字：") +
                           afterEquals(item).toString());
            continue;
        }
        m_statements->execute(sql, {timeText, p.mn, device, number});
        any = true;
    }
    return any;
}

// Alarm items: "code-Ala=value" with an optional ",AlarmType=n".
UploadParser::Stored UploadParser::storeAlarms(const Packet &p)
{
    announce(p, QStringLiteral("有污染物报警数据上传！"));
    QDateTime time;
    QString timeText;
    if (!readTime(p, 10, &time, &timeText))
        return Stored::Nothing;
    if (hasRowInSecond(QStringLiteral("alarm"), QStringLiteral("alarmtime"), p.mn, time)) {
        ShowStatus(p.name + timeText + QStringLiteral("报警数据已存在，本条数据不处理！"));
        return Stored::Nothing;
    }
    bool any = false;
    for (qsizetype i = 1; i < p.items.size(); ++i) {
        const QStringView item = p.items[i];
        if (item.isEmpty())
            continue;
        const QList<QStringView> parts = item.split(QLatin1Char(','));
        const qsizetype dash = parts[0].indexOf(QLatin1Char('-'));
        const QString code = (dash < 0 ? beforeEquals(parts[0]) : parts[0].left(dash)).toString();
        double value = 0;
        if (!toNumber(afterEquals(parts[0]), &value)) {
            reportItem(p, timeText,
                       QStringLiteral("因子") + code + QStringLiteral("的数值不是数字：") +
                           afterEquals(parts[0]).toString());
            continue;
        }
        if (item.contains(QLatin1String("AlarmType"))) {
            bool ok = false;
            const int type = afterEquals(parts.value(1)).trimmed().toInt(&ok);
            if (!ok) {
                reportItem(p, timeText,
                           QStringLiteral("因子") + code + QStringLiteral("的报警类型不是数字：") +
                               afterEquals(parts.value(1)).toString());
                continue;
            }
            m_statements->execute(QStringLiteral("insert into alarm (alarmtime,MN,param_name,param_ala,alarm_type) "
                                                 "values (?,?,?,?,?)"),
                                  {timeText, p.mn, code, value, type});
        } else {
            m_statements->execute(
                QStringLiteral("insert into alarm (alarmtime,MN,param_name,param_ala) values (?,?,?,?)"),
                {timeText, p.mn, code, value});
        }
        any = true;
    }
    return any ? Stored::Alarms : Stored::Nothing;
}
