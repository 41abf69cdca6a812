#include "UploadParser.h"

#include "DBIO.h"
#include "SiteList.h"
#include "StationTransport.h"
#include "StatusLog.h"
#include "TimeRange.h"

#include <QHash>

#include <charconv>
#include <cmath>
#include <map>
#include <memory>

namespace {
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

// The connection the packets are stored on, and which column each field of a data table
// goes to. DBIO keeps the statements prepared across packets.
class UploadParser::Statements {
public:
    using Resolver = QHash<QString, QString>; // field ("B01-Rtd") -> column ("fb01_rtd" or "")

    // The shared connection for the next packet; a new connection forgets the columns.
    void use(QSqlDatabase db)
    {
        if (db.connectionName() != m_db.connectionName() || db.driver() != m_db.driver())
            m_resolved.clear();
        m_db = db;
    }
    QSqlDatabase db() const { return m_db; }
    // The fields of one table; taken once per packet.
    Resolver &resolver(const QString &table) { return m_resolved[table]; }
    // The column of a field when the table has one, else "". Stations send the same fields
    // again and again, so the answers are remembered.
    QString column(Resolver &resolved, const QString &table, const Field &f)
    {
        const auto hit = resolved.constFind(f.key);
        if (hit != resolved.cend())
            return *hit;
        const QString name =
            (QStringLiteral("F") + f.code.toString() + QLatin1Char('_') + f.name.toString()).toLower();
        const QString column = DBIO::columns(table, m_db).contains(name) ? name : QString();
        if (resolved.size() >= 4096) // a stream of made-up fields must not grow it without end
            resolved.clear();
        resolved.insert(f.key, column);
        return column;
    }
    int execute(const QString &sql, const QVariantList &params) { return DBIO::ExecuteSQL(sql, params, m_db); }
    // Like DBIO::GetRecords, a failing query reads as nothing.
    Records select(const QString &sql, const QVariantList &params) { return DBIO::GetRecords(sql, params, m_db); }

private:
    QSqlDatabase m_db;
    std::map<QString, Resolver> m_resolved; // per table; references stay valid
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

    DbSavepoint scope(m_statements->db());
    Stored stored = Stored::Nothing;
    try {
        const int index = m_sites.findBySid(mn);
        if (index >= 0)
            m_sites.bind(index, socketIndex, p.address);
        stored = store(p);
        scope.keep();
    } catch (const DbError &e) {
        scope.discard();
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
    Statements::Resolver &resolver = m_statements->resolver(table);
    QStringList columns{QStringLiteral("sid"), QStringLiteral("datatime")};
    QVariantList values{p.mn, timeText};
    QStringList missing, problems;
    for (qsizetype i = 1; i < p.items.size(); ++i) {
        const QString &item = p.items[i];
        if (item.isEmpty())
            continue;
        const QStringList parts = item.split(QLatin1Char(','));
        const Field value = splitField(parts[0]);
        const QString column = value.ok ? m_statements->column(resolver, table, value) : QString();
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
            const QString flagColumn = flag.ok ? m_statements->column(resolver, table, flag) : QString();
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
    Statements::Resolver &resolver = m_statements->resolver(table);
    QStringList columns{QStringLiteral("sid"), QStringLiteral("datatime"), QStringLiteral("datatype")};
    QVariantList values{p.mn, timeText, p.cn};
    QStringList missing, problems;
    for (qsizetype i = 1; i < p.items.size(); ++i) {
        for (const QString &part : p.items[i].split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const Field f = splitField(part);
            const QString column = f.ok ? m_statements->column(resolver, table, f) : QString();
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
