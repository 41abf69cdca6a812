#include "UploadParser.h"

#include "DBIO.h"
#include "PacketDecoder.h"
#include "SiteList.h"
#include "StationTransport.h"
#include "StatusLog.h"

#include <QStringBuilder>
#include <QStringList>

#include <chrono>
#include <optional>

namespace
{
qint64 monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

UploadParser::UploadParser(SiteList &sites, StationTransport *transport, QObject *parent)
    : QObject(parent), m_sites(sites), m_transport(transport), m_store(std::make_unique<UploadStore>())
{
}

UploadParser::~UploadParser() = default;

void UploadParser::beginBatch()
{
    m_store->use(DBIO::shared());
    m_store->setDeferring(true);
    m_batching = true;
}

void UploadParser::flush()
{
    m_store->flush();
}

void UploadParser::endBatch()
{
    m_batching = false;
    m_store->setDeferring(false);
}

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
        // A failed read throws before anything remembered changes.
        const std::optional<UploadStore::Station> site = m_store->station(*mn);
        if (!site) {
            if (it != m_stations.end())
                m_stations.erase(it);
            it = m_stations.end();
        } else {
            if (m_stations.size() >= 100000) // far more stations than a centre serves
                m_stations.clear();
            it = m_stations.insert(*mn, {site->name, site->password, now});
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
        (known->siteIndex < 0 || (known->siteIndex < m_sites.size() && m_sites.record(known->siteIndex).sid == mn)))
        return known->siteIndex;
    const int index = m_sites.findBySid(mn);
    if (known) {
        known->siteIndex = index;
        known->siteGeneration = m_sites.generation();
        known->siteKnown = true;
    }
    return index;
}

PacketSink::Result UploadParser::ParseStationPacket(int socketIndex, const QString &packet)
{
    // Within a drain the connection was taken once, at its start.
    if (!m_batching)
        m_store->use(DBIO::shared());
    DecodedPacket decoded;
    DecodePacket(packet, &decoded);
    QString mn;
    Known *known = nullptr;
    const Station *station = nullptr;
    try {
        station = decoded.hasMn ? findStation(socketIndex, decoded.mn, &mn, &known) : nullptr;
    } catch (const DbError &e) {
        // A fault of the database is the drain's to handle: its blocks are all tried again.
        if (DBIO::isFault(e, m_store->db()))
            throw;
        // Not knowing is not "not registered": the packet waits for the database.
        ShowStatus(QStringLiteral("数据库读取失败，数据包留待下次处理：") + e.text());
        return Result::Keep;
    }
    if (!station) {
        // Only this packet: a connection may carry several stations (a data concentrator).
        ShowStatus(QStringLiteral("站点") + (mn.isEmpty() ? decoded.mn.toString() : mn) +
                   QStringLiteral("尚未在系统中登记。"));
        return Result::Continue;
    }
    const QString name = station->name;
    if (!decoded.passwordPlaced || decoded.password != station->password) {
        ShowStatus(name + QStringLiteral("数据包中密码不正确！"));
        return Result::Continue;
    }

    const Packet p{decoded, mn, name,
                   m_closedPeer ? *m_closedPeer : (m_transport ? m_transport->peerAddress(socketIndex) : QString())};
    // Real-time and history data are one insert each: on SQLite a statement stands or falls
    // whole inside the drain's transaction, so only the other kinds (several rows) and
    // PostgreSQL (where a failed statement spoils the transaction) need a savepoint.
    const int cn = decoded.cn;
    const bool oneStatement = cn == 2011 || cn == 2031 || cn == 2051 || cn == 2061;
    std::optional<DbSavepoint> scope;
    if (!(oneStatement && (m_store->isSqlite() || m_store->deferring())))
        scope.emplace(m_store->db());
    Stored stored = Stored::Nothing;
    try {
        // A connection that has closed binds nothing: its station is not reachable over it.
        const int index = m_closedPeer ? -1 : siteIndex(mn, known);
        if (index >= 0)
            m_sites.bind(index, socketIndex, p.address);
        stored = store(p);
        if (scope)
            scope->keep();
    } catch (const DbError &e) {
        if (scope)
            scope->discard();
        if (DBIO::isFault(e, m_store->db()))
            throw;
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

bool UploadParser::timeValid(const Packet &p) const
{
    const PacketTime &time = p.decoded.time;
    if (!time.valid)
        ShowStatus(p.name % QStringLiteral("数据时间不正确：") % time.item);
    return time.valid;
}

void UploadParser::reportItem(const Packet &p, const QString &text) const
{
    ShowStatus(p.name % QLatin1Char(' ') % p.decoded.time.text() % text);
}

UploadParser::Stored UploadParser::store(const Packet &p)
{
    switch (p.decoded.cn) {
    case 2011:
        return storeRealTime(p);
    case 2021:
        announce(p, QStringLiteral("有运行状态上传！"));
        return storeDevices(p, UploadStore::DeviceTable::RunStatus,
                            QStringLiteral("运行状态数据已存在，本条数据不处理！"))
                   ? Stored::RunStatus
                   : Stored::Nothing;
    case 2051:
    case 2061:
    case 2031:
        return storeHistory(p);
    case 2041:
        announce(p, QStringLiteral("有日运行时间数据上传！"));
        return storeDevices(p, UploadStore::DeviceTable::RunTime, QStringLiteral("日运行数据已存在，本条数据不处理！"))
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

namespace
{
// Fields without a column come in one line per packet (flue-gas loggers send many "Zs"
// values the tables do not hold); each bad value and each cut text gets its own.
template <class Report> void reportNotes(const UploadStore::FieldNotes &notes, Report report)
{
    using Note = UploadStore::Note;
    QStringList missing;
    for (const UploadStore::FieldNote &n : notes)
        if (n.note == Note::NoColumn)
            missing << n.field->key.toString();
    if (!missing.isEmpty())
        report(QStringLiteral("因子") + missing.join(QLatin1Char(',')) + QStringLiteral("没有对应的数据列，未保存。"));
    for (const UploadStore::FieldNote &n : notes) {
        if (n.note == Note::NotANumber)
            report(QStringLiteral("因子") % n.field->code % QStringLiteral("的数值不是数字：") % n.field->value);
        else if (n.note == Note::Cut)
            report(QStringLiteral("因子") % n.field->key % QStringLiteral("的值超过") % QString::number(n.width) %
                   QStringLiteral("个字符，只保存了前") % QString::number(n.width) % QStringLiteral("个字符：") %
                   n.field->value);
    }
}
} // namespace

// A packet's row by CN; the notes of its fields are written whatever came of the row.
UploadParser::Stored UploadParser::storeRow(const Packet &p, bool history)
{
    if (!timeValid(p))
        return Stored::Nothing;
    UploadStore::FieldNotes notes;
    // On PostgreSQL within a drain the row is sent with the drain's others: whether it was a
    // duplicate or failed is told when they are through.
    const bool deferred = deferOutcome(p, history);
    const UploadStore::Insert result =
        history ? m_store->insertHistory(p.decoded, p.mn, &notes) : m_store->insertRealTime(p.decoded, p.mn, &notes);
    m_store->whenStored({}); // a packet that had nothing to store leaves nothing for the next
    reportNotes(notes, [&](const QString &text) { reportItem(p, text); });
    switch (result) {
    case UploadStore::Insert::Duplicate:
        ShowStatus(p.name % p.decoded.time.text() %
                   (history ? QStringLiteral("历史数据已存在，本条数据不处理！")
                            : QStringLiteral("实时数据已存在，本条数据不处理！")));
        return Stored::Nothing;
    case UploadStore::Insert::NothingToStore:
        // No row: the station's corrected packet of the same time is still taken.
        reportItem(p, QStringLiteral("没有可保存的数值，本条数据不处理！"));
        return Stored::Nothing;
    case UploadStore::Insert::Stored:
        break;
    }
    if (deferred)
        return Stored::Nothing; // told when the drain's rows are through
    return history ? Stored::Other : Stored::RealTime;
}

// Every field of every item, by its name: values to their columns, flags with their values.
UploadParser::Stored UploadParser::storeRealTime(const Packet &p)
{
    announce(p, QStringLiteral("有实时数据上传！"));
    return storeRow(p, false);
}

// Every field of every item is a statistic (Cou, Min, Avg, Max) of its factor.
UploadParser::Stored UploadParser::storeHistory(const Packet &p)
{
    announce(p, QStringLiteral("有历史数据上传！") + QString::number(p.decoded.cn));
    return storeRow(p, true);
}

bool UploadParser::deferOutcome(const Packet &p, bool history)
{
    if (!m_store->deferring())
        return false;
    const QString name = p.name, time = p.decoded.time.text().toString(), mn = p.mn;
    m_store->whenStored([this, name, time, mn, history](bool inserted, const QString *error) {
        if (error) {
            ShowStatus(name + QStringLiteral("数据保存失败：") + *error);
            return;
        }
        if (!inserted) {
            ShowStatus(name % time %
                       (history ? QStringLiteral("历史数据已存在，本条数据不处理！")
                                : QStringLiteral("实时数据已存在，本条数据不处理！")));
            return;
        }
        if (!history)
            Q_EMIT realTimeStored(mn);
    });
    return true;
}

// Run status and run time: one row per device item, "name-XX=value".
bool UploadParser::storeDevices(const Packet &p, UploadStore::DeviceTable table, const QString &duplicateText)
{
    if (!timeValid(p))
        return false;
    const QStringView time = p.decoded.time.text();
    if (m_store->hasDeviceRow(table, p.mn, p.decoded.time.dateTime())) {
        ShowStatus(p.name % time % duplicateText);
        return false;
    }
    bool any = false;
    for (const PacketField &f : p.decoded.fields) {
        if (f.use != FieldUse::Device)
            continue;
        if (!f.accepted()) {
            reportItem(p, QStringLiteral("设备") % f.code % QStringLiteral("的数值不是数字：") % f.value);
            continue;
        }
        if (const int width = m_store->insertDevice(table, time, p.mn, f.code, f.number))
            reportItem(p, QStringLiteral("设备名称超过") % QString::number(width) %
                              QStringLiteral("个字符，只保存了前") % QString::number(width) %
                              QStringLiteral("个字符：") % f.code.first(width));
        any = true;
    }
    return any;
}

// Alarm items: "code-Ala=value" with an optional ",AlarmType=n".
UploadParser::Stored UploadParser::storeAlarms(const Packet &p)
{
    announce(p, QStringLiteral("有污染物报警数据上传！"));
    if (!timeValid(p))
        return Stored::Nothing;
    const QStringView time = p.decoded.time.text();
    if (m_store->hasAlarm(p.mn, p.decoded.time.dateTime())) {
        ShowStatus(p.name % time % QStringLiteral("报警数据已存在，本条数据不处理！"));
        return Stored::Nothing;
    }
    bool any = false;
    const auto &fields = p.decoded.fields;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const PacketField &f = fields[i];
        if (f.use != FieldUse::Alarm)
            continue;
        const PacketField *type =
            i + 1 < fields.size() && fields[i + 1].use == FieldUse::AlarmType ? &fields[i + 1] : nullptr;
        if (!f.accepted()) {
            reportItem(p, QStringLiteral("因子") % f.code % QStringLiteral("的数值不是数字：") % f.value);
            continue;
        }
        if (type && !type->accepted()) {
            reportItem(p, QStringLiteral("因子") % f.code % QStringLiteral("的报警类型不是数字：") % type->value);
            continue;
        }
        if (const int width = m_store->insertAlarm(time, p.mn, f.code, f.number,
                                                   type ? std::optional<int>(int(type->number)) : std::nullopt))
            reportItem(p, QStringLiteral("因子代码超过") % QString::number(width) %
                              QStringLiteral("个字符，只保存了前") % QString::number(width) %
                              QStringLiteral("个字符：") % f.code.first(width));
        any = true;
    }
    return any ? Stored::Alarms : Stored::Nothing;
}
