#include "UploadParser.h"

#include "DBIO.h"
#include "SiteList.h"
#include "StationTransport.h"
#include "StatusLog.h"
#include "TimeRange.h"

#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <charconv>
#include <cmath>
#include <functional>
#include <memory>

namespace {
const QString kSavepoint = QStringLiteral("hj212_packet");

// Makes one packet's statements stand or fall together. Inside the caller's transaction
// a savepoint keeps a failing statement from aborting the others (PostgreSQL aborts the
// whole transaction otherwise); without one, the packet gets its own transaction.
// SQLite starts a transaction on a savepoint outside one; PostgreSQL refuses it.
// `run` executes one savepoint statement and tells whether it succeeded.
class PacketScope {
public:
    using Run = std::function<bool(const QString &)>;
    PacketScope(QSqlDatabase db, Run run) : m_db(db), m_run(std::move(run))
    {
        m_savepoint = m_run(QStringLiteral("SAVEPOINT ") + kSavepoint);
        if (!m_savepoint)
            m_tx = std::make_unique<DbTransaction>(m_db);
    }
    ~PacketScope() { finish(false); }
    void finish(bool keep)
    {
        if (m_done)
            return;
        m_done = true;
        if (m_savepoint) {
            if (!keep)
                m_run(QStringLiteral("ROLLBACK TO SAVEPOINT ") + kSavepoint);
            m_run(QStringLiteral("RELEASE SAVEPOINT ") + kSavepoint);
        } else if (keep) {
            m_tx->commit();
        } else {
            m_tx->rollback();
        }
    }

private:
    QSqlDatabase m_db;
    Run m_run;
    bool m_savepoint = false;
    bool m_done = false;
    std::unique_ptr<DbTransaction> m_tx;
};

// The text after the first "=" ("" when there is none).
QString afterEquals(const QString &text)
{
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : text.mid(eq + 1);
}

// "code-Name=value" taken apart.
// The views point into the item text, which outlives the field.
struct Field {
    QString key; // "code-Name", the text before "="
    QStringView code, name, value;
    bool ok = false;
};

Field splitField(const QString &text)
{
    Field f;
    const qsizetype dash = text.indexOf(QLatin1Char('-'));
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    if (dash <= 0 || eq <= dash + 1)
        return f;
    const QStringView all(text);
    f.key = text.left(eq);
    f.code = all.left(dash);
    f.name = all.mid(dash + 1, eq - dash - 1);
    f.value = all.mid(eq + 1);
    f.ok = true;
    return f;
}

// A decimal number as loggers write it ("12.5", "-0.001221", "1e3", blanks around it).
// Parsed from a small ASCII buffer: this runs for every value of every packet.
bool toNumber(QStringView text, double *value)
{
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

QString placeholders(qsizetype n)
{
    QString s;
    for (qsizetype i = 0; i < n; ++i)
        s += i == 0 ? QStringLiteral("?") : QStringLiteral(",?");
    return s;
}

}

// The connection the packets are stored on, and the column sets of the data tables as
// sets for quick look-ups. DBIO keeps the statements prepared across packets.
class UploadParser::Statements {
public:
    // The shared connection for the next packet; a new connection drops the column sets.
    void use(QSqlDatabase db)
    {
        if (db.connectionName() != m_db.connectionName() || db.driver() != m_db.driver()) {
            m_columns.clear();
            m_resolved.clear();
            m_resolvedTable.clear();
            m_resolvedFor = nullptr;
            m_control.clear();
            m_postgres = DBIO::dialect(db).backend() == Backend::PostgreSQL;
        }
        m_db = db;
    }
    QSqlDatabase db() const { return m_db; }
    // Lower-case column names of a table.
    const QSet<QString> &columns(const QString &table)
    {
        auto it = m_columns.find(table);
        if (it == m_columns.end()) {
            const QStringList names = DBIO::columns(table, m_db);
            it = m_columns.insert(table, QSet<QString>(names.begin(), names.end()));
        }
        return *it;
    }
    // The column of a field ("B01-Rtd" -> "fb01_rtd") when the table has one, else "". Stations
    // send the same fields again and again, so the answers are remembered.
    QString column(const QString &table, const Field &f)
    {
        if (table != m_resolvedTable) {
            m_resolvedTable = table;
            m_resolvedFor = &m_resolved[table];
        }
        QHash<QString, QString> &resolved = *m_resolvedFor;
        const auto hit = resolved.constFind(f.key);
        if (hit != resolved.cend())
            return *hit;
        const QString name =
            (QStringLiteral("F") + f.code.toString() + QLatin1Char('_') + f.name.toString()).toLower();
        const QString column = columns(table).contains(name) ? name : QString();
        if (resolved.size() >= 4096) // a stream of made-up fields must not grow it without end
            resolved.clear();
        resolved.insert(f.key, column);
        return column;
    }
    int execute(const QString &sql, const QVariantList &params) { return DBIO::ExecuteSQL(sql, params, m_db); }
    // Savepoint statements, prepared once on SQLite (two of them run for every packet);
    // PostgreSQL cannot prepare them and refuses a savepoint outside a transaction.
    bool control(const QString &sql)
    {
        if (m_postgres)
            return QSqlQuery(m_db).exec(sql);
        auto it = m_control.find(sql);
        if (it == m_control.end()) {
            QSqlQuery q(m_db);
            if (!q.prepare(sql))
                return false;
            it = m_control.insert(sql, q);
        }
        const bool ok = it->exec();
        it->finish();
        return ok;
    }
    // Like DBIO::GetRecords, a failing query reads as nothing.
    Records select(const QString &sql, const QVariantList &params) { return DBIO::GetRecords(sql, params, m_db); }

private:
    QSqlDatabase m_db;
    bool m_postgres = false;
    QHash<QString, QSet<QString>> m_columns;
    QHash<QString, QSqlQuery> m_control;
    QHash<QString, QHash<QString, QString>> m_resolved;
    QString m_resolvedTable; // the table m_resolvedFor belongs to
    QHash<QString, QString> *m_resolvedFor = nullptr;
};

UploadParser::UploadParser(SiteList &sites, StationTransport *transport, QObject *parent)
    : QObject(parent), m_sites(sites), m_transport(transport), m_statements(std::make_unique<Statements>())
{
}

UploadParser::~UploadParser() = default;

void UploadParser::beginBatch() { m_batching = true; }

void UploadParser::endBatch()
{
    m_batching = false;
    m_stations.clear();
}

bool UploadParser::hasRowInSecond(const QString &table, const QString &timeColumn, const QString &mn,
                                  const QDateTime &time)
{
    const TimeRange r = TimeRanges::sameSecond(time);
    const QString sql = QStringLiteral("select 1 from %1 where MN=? and %2>=? and %2<? limit 1").arg(table, timeColumn);
    return !m_statements->select(sql, {mn, r.from, r.to}).isEmpty();
}

// One insert of the key and the values; false when the key already existed.
bool UploadParser::insertUnique(const QString &table, const QStringList &columns, const QVariantList &values)
{
    const QString sql = QStringLiteral("insert into %1 (%2) values (%3) on conflict do nothing")
                            .arg(table, columns.join(QLatin1Char(',')), placeholders(values.size()));
    return m_statements->execute(sql, values) > 0;
}

PacketSink::Result UploadParser::ParseStationPacket(int socketIndex, const QString &packet)
{
    m_statements->use(DBIO::shared());
    const qsizetype mnAt = packet.indexOf(QLatin1String("MN="));
    const QString mn = mnAt < 0 ? QString() : packet.mid(mnAt + 3, 14);
    QPair<QString, QString> station;
    bool registered = false;
    if (m_batching && m_stations.contains(mn)) {
        station = m_stations.value(mn);
        registered = true;
    } else if (mnAt >= 0) {
        const Records site =
            m_statements->select(QStringLiteral("select sitename,password from site where sid=?"), {mn});
        registered = !site.isEmpty();
        if (registered) {
            station = {site[0].value(0).toString(), site[0].value(1).toString()};
            if (m_batching)
                m_stations.insert(mn, station);
        }
    }
    if (!registered) {
        ShowStatus(QStringLiteral("站点") + mn + QStringLiteral("尚未在系统中登记。"));
        return Result::Stop;
    }
    const QString &name = station.first;

    // PW ends where ";MN=" begins; anything else between them makes the password wrong.
    const qsizetype pwAt = packet.indexOf(QLatin1String("PW="));
    const bool pwWellPlaced = pwAt >= 0 && mnAt - 1 >= pwAt + 3 && packet.at(mnAt - 1) == QLatin1Char(';');
    const QString pw = pwWellPlaced ? packet.mid(pwAt + 3, mnAt - 1 - (pwAt + 3)) : QString();
    if (!pwWellPlaced || pw != station.second) {
        ShowStatus(name + QStringLiteral("数据包中密码不正确！"));
        return Result::Continue;
    }

    Packet p;
    p.socketIndex = socketIndex;
    p.mn = mn;
    p.name = name;
    p.address = m_transport ? m_transport->peerAddress(socketIndex) : QString();
    const qsizetype cnAt = packet.indexOf(QLatin1String("CN="));
    p.cn = cnAt < 0 ? 0 : packet.mid(cnAt + 3, 4).toInt();
    const qsizetype cpFrom = packet.indexOf(QLatin1String("&&"));
    const qsizetype cpTo = cpFrom < 0 ? -1 : packet.indexOf(QLatin1String("&&"), cpFrom + 2);
    if (cpTo > cpFrom)
        p.items = packet.mid(cpFrom + 2, cpTo - cpFrom - 2).split(QLatin1Char(';'));

    PacketScope scope(m_statements->db(), [this](const QString &sql) { return m_statements->control(sql); });
    Stored stored = Stored::Nothing;
    try {
        const int index = m_sites.findBySid(mn);
        if (index >= 0)
            m_sites.bind(index, socketIndex, p.address);
        stored = store(p);
        scope.finish(true);
    } catch (const DbError &e) {
        scope.finish(false);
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
    ShowStatus(p.name + QStringLiteral("(IP:") + p.address + QLatin1Char(')') + text);
}

bool UploadParser::readTime(const Packet &p, int offset, QDateTime *time, QString *text) const
{
    // Fixed positions after "DataTime=" or "AlarmTime="; loggers that add milliseconds
    // send 17 digits, of which the first 14 count.
    const QString item = p.items.value(0);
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
            *time = QDateTime(date, QTime(hour, minute, second));
            // The same text as TimeRanges::text, without a locale round trip.
            *text = item.mid(offset, 4) + QLatin1Char('-') + item.mid(offset + 4, 2) + QLatin1Char('-') +
                    item.mid(offset + 6, 2) + QLatin1Char(' ') + item.mid(offset + 8, 2) + QLatin1Char(':') +
                    item.mid(offset + 10, 2) + QLatin1Char(':') + item.mid(offset + 12, 2);
        }
    }
    if (!valid)
        ShowStatus(p.name + QStringLiteral("数据时间不正确：") + item);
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
    QDateTime time;
    QString timeText;
    if (!readTime(p, 9, &time, &timeText))
        return Stored::Nothing;
    const QString table = QStringLiteral("rtdatanew");
    QStringList columns{QStringLiteral("sid"), QStringLiteral("datatime")};
    QVariantList values{p.mn, timeText};
    QStringList missing, problems;
    for (qsizetype i = 1; i < p.items.size(); ++i) {
        const QString &item = p.items[i];
        if (item.isEmpty())
            continue;
        const QStringList parts = item.split(QLatin1Char(','));
        const Field value = splitField(parts[0]);
        const QString column = value.ok ? m_statements->column(table, value) : QString();
        double number = 0;
        if (column.isEmpty()) {
            missing << parts[0].section(QLatin1Char('='), 0, 0);
            continue;
        }
        if (!toNumber(value.value, &number)) {
            problems << value.code.toString() + QStringLiteral("的数值不是数字：") + value.value.toString();
            continue;
        }
        if (columns.contains(column)) // the first value of a column wins
            continue;
        columns << column;
        values << number;
        if (parts.size() == 2) {
            const Field flag = splitField(parts[1]);
            const QString flagColumn = flag.ok ? m_statements->column(table, flag) : QString();
            if (!flagColumn.isEmpty() && !columns.contains(flagColumn)) {
                columns << flagColumn;
                values << flag.value.toString();
            }
        }
    }
    if (!insertUnique(QStringLiteral("rtdatanew"), columns, values)) {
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
    QDateTime time;
    QString timeText;
    if (!readTime(p, 9, &time, &timeText))
        return Stored::Nothing;
    const QString table = QStringLiteral("historydatanew");
    QStringList columns{QStringLiteral("sid"), QStringLiteral("datatime"), QStringLiteral("datatype")};
    QVariantList values{p.mn, timeText, p.cn};
    QStringList missing, problems;
    for (qsizetype i = 1; i < p.items.size(); ++i) {
        for (const QString &part : p.items[i].split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const Field f = splitField(part);
            const QString column = f.ok ? m_statements->column(table, f) : QString();
            double number = 0;
            if (column.isEmpty())
                missing << part.section(QLatin1Char('='), 0, 0);
            else if (!toNumber(f.value, &number))
                problems << f.code.toString() + QStringLiteral("的数值不是数字：") + f.value.toString();
            else if (!columns.contains(column)) {
                columns << column;
                values << number;
            }
        }
    }
    if (!insertUnique(QStringLiteral("historydatanew"), columns, values)) {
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
        const QString &item = p.items[i];
        if (item.isEmpty())
            continue;
        const qsizetype dash = item.indexOf(QLatin1Char('-'));
        const QString device = dash < 0 ? item.section(QLatin1Char('='), 0, 0) : item.left(dash);
        double number = 0;
        if (!toNumber(afterEquals(item), &number)) {
            reportItem(p, timeText,
                       QStringLiteral("设备") + device + QStringLiteral("的数值不是数字：") + afterEquals(item));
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
        const QString &item = p.items[i];
        if (item.isEmpty())
            continue;
        const QStringList parts = item.split(QLatin1Char(','));
        const qsizetype dash = parts[0].indexOf(QLatin1Char('-'));
        const QString code = dash < 0 ? parts[0].section(QLatin1Char('='), 0, 0) : parts[0].left(dash);
        double value = 0;
        if (!toNumber(afterEquals(parts[0]), &value)) {
            reportItem(p, timeText,
                       QStringLiteral("因子") + code + QStringLiteral("的数值不是数字：") + afterEquals(parts[0]));
            continue;
        }
        if (item.contains(QLatin1String("AlarmType"))) {
            bool ok = false;
            const int type = afterEquals(parts.value(1)).trimmed().toInt(&ok);
            if (!ok) {
                reportItem(p, timeText,
                           QStringLiteral("因子") + code + QStringLiteral("的报警类型不是数字：") +
                               afterEquals(parts.value(1)));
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
