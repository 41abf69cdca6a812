#include "UploadParser.h"

#include "DBIO.h"
#include "SiteList.h"
#include "StationTransport.h"
#include "StatusLog.h"
#include "TimeRange.h"

#include <QSqlQuery>

#include <cmath>
#include <memory>

namespace {
const QString kSavepoint = QStringLiteral("hj212_packet");

// Makes one packet's statements stand or fall together. Inside the caller's transaction
// a savepoint keeps a failing statement from aborting the others (PostgreSQL aborts the
// whole transaction otherwise); without one, the packet gets its own transaction.
// SQLite starts a transaction on a savepoint outside one; PostgreSQL refuses it.
class PacketScope {
public:
    explicit PacketScope(QSqlDatabase db) : m_db(db)
    {
        m_savepoint = QSqlQuery(m_db).exec(QStringLiteral("SAVEPOINT ") + kSavepoint);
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
            QSqlQuery q(m_db);
            if (!keep)
                q.exec(QStringLiteral("ROLLBACK TO SAVEPOINT ") + kSavepoint);
            q.exec(QStringLiteral("RELEASE SAVEPOINT ") + kSavepoint);
        } else if (keep) {
            m_tx->commit();
        } else {
            m_tx->rollback();
        }
    }

private:
    QSqlDatabase m_db;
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
struct Field {
    QString code, name, value;
    bool ok = false;
};

Field splitField(const QString &text)
{
    Field f;
    const qsizetype dash = text.indexOf(QLatin1Char('-'));
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    if (dash <= 0 || eq <= dash + 1)
        return f;
    f.code = text.left(dash);
    f.name = text.mid(dash + 1, eq - dash - 1);
    f.value = text.mid(eq + 1);
    f.ok = true;
    return f;
}

bool toNumber(const QString &text, double *value)
{
    bool ok = false;
    *value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(*value);
}

bool hasRowInSecond(const QString &table, const QString &timeColumn, const QString &mn, const QDateTime &time)
{
    const TimeRange r = TimeRanges::sameSecond(time);
    const QString sql = QStringLiteral("select 1 from %1 where MN=? and %2>=? and %2<?").arg(table, timeColumn) +
                        DBIO::dialect().limit(1);
    return !DBIO::GetRecords(sql, {mn, r.from, r.to}).isEmpty();
}

QString placeholders(qsizetype n)
{
    QString s;
    for (qsizetype i = 0; i < n; ++i)
        s += i == 0 ? QStringLiteral("?") : QStringLiteral(",?");
    return s;
}

// One insert of the key and the values; false when the key already existed.
bool insertUnique(const QString &table, const QStringList &columns, const QVariantList &values)
{
    const QString sql = QStringLiteral("insert into %1 (%2) values (%3) on conflict do nothing")
                            .arg(table, columns.join(QLatin1Char(',')), placeholders(values.size()));
    return DBIO::ExecuteSQL(sql, values) > 0;
}
}

UploadParser::UploadParser(SiteList &sites, StationTransport *transport, QObject *parent)
    : QObject(parent), m_sites(sites), m_transport(transport)
{
}

PacketSink::Result UploadParser::ParseStationPacket(int socketIndex, const QString &packet)
{
    const qsizetype mnAt = packet.indexOf(QLatin1String("MN="));
    const QString mn = mnAt < 0 ? QString() : packet.mid(mnAt + 3, 14);
    const Records site = DBIO::GetRecords(QStringLiteral("select sitename,password from site where sid=?"), {mn});
    if (mnAt < 0 || site.isEmpty()) {
        ShowStatus(QStringLiteral("站点") + mn + QStringLiteral("尚未在系统中登记。"));
        return Result::Stop;
    }
    const QString name = site[0].value(0).toString();

    // PW ends where ";MN=" begins; anything else between them makes the password wrong.
    const qsizetype pwAt = packet.indexOf(QLatin1String("PW="));
    const bool pwWellPlaced = pwAt >= 0 && mnAt - 1 >= pwAt + 3 && packet.at(mnAt - 1) == QLatin1Char(';');
    const QString pw = pwWellPlaced ? packet.mid(pwAt + 3, mnAt - 1 - (pwAt + 3)) : QString();
    if (!pwWellPlaced || pw != site[0].value(1).toString()) {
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

    PacketScope scope(DBIO::shared());
    Stored stored = Stored::Nothing;
    try {
        const int index = m_sites.findBySid(mn);
        if (index >= 0)
            m_sites.bind(index, socketIndex, p.address);
        stored = store(p);
        scope.finish(true);
    } catch (const DbError &e) {
        scope.finish(false);
        ShowStatus(name + QLatin1Char(':') + e.text());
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
    const QString digits = item.mid(offset);
    bool allDigits = digits.size() == 14 || digits.size() == 17;
    for (const QChar c : digits)
        allDigits = allDigits && c.isDigit() && c.unicode() < 0x80;
    if (allDigits)
        *time = QDateTime::fromString(digits.left(14), QStringLiteral("yyyyMMddHHmmss"));
    if (!allDigits || !time->isValid()) {
        ShowStatus(p.name + QStringLiteral("数据时间不正确：") + item);
        return false;
    }
    *text = TimeRanges::text(*time);
    return true;
}

void UploadParser::reportItem(const Packet &p, const QString &time, const QString &text) const
{
    ShowStatus(p.name + time + text);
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
    const QStringList known = DBIO::columns(QStringLiteral("rtdatanew"));
    QStringList columns{QStringLiteral("sid"), QStringLiteral("datatime")};
    QVariantList values{p.mn, time};
    QStringList problems;
    for (qsizetype i = 1; i < p.items.size(); ++i) {
        const QString &item = p.items[i];
        if (item.isEmpty())
            continue;
        const QStringList parts = item.split(QLatin1Char(','));
        const Field value = splitField(parts[0]);
        const QString column = QStringLiteral("F") + value.code + QLatin1Char('_') + value.name;
        double number = 0;
        if (!value.ok || !known.contains(column.toLower())) {
            problems << (value.ok ? value.code : parts[0]) + QStringLiteral("没有对应的数据列，未保存。");
            continue;
        }
        if (!toNumber(value.value, &number)) {
            problems << value.code + QStringLiteral("的数值不是数字：") + value.value;
            continue;
        }
        if (columns.contains(column, Qt::CaseInsensitive))
            continue;
        columns << column;
        values << number;
        if (parts.size() == 2) {
            const Field flag = splitField(parts[1]);
            const QString flagColumn = QStringLiteral("F") + flag.code + QLatin1Char('_') + flag.name;
            if (flag.ok && known.contains(flagColumn.toLower()) && !columns.contains(flagColumn, Qt::CaseInsensitive)) {
                columns << flagColumn;
                values << flag.value;
            }
        }
    }
    if (!insertUnique(QStringLiteral("rtdatanew"), columns, values)) {
        ShowStatus(p.name + timeText + QStringLiteral("实时数据已存在，本条数据不处理！"));
        return Stored::Nothing;
    }
    for (const QString &problem : problems)
        reportItem(p, timeText, QStringLiteral("因子") + problem);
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
    const QStringList known = DBIO::columns(QStringLiteral("historydatanew"));
    QStringList columns{QStringLiteral("sid"), QStringLiteral("datatime"), QStringLiteral("datatype")};
    QVariantList values{p.mn, time, p.cn};
    QStringList problems;
    for (qsizetype i = 1; i < p.items.size(); ++i) {
        for (const QString &part : p.items[i].split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const Field f = splitField(part);
            const QString column = QStringLiteral("F") + f.code + QLatin1Char('_') + f.name;
            double number = 0;
            if (!f.ok || !known.contains(column.toLower()))
                problems << (f.ok ? f.code + QLatin1Char('-') + f.name : part) +
                                QStringLiteral("没有对应的数据列，未保存。");
            else if (!toNumber(f.value, &number))
                problems << f.code + QStringLiteral("的数值不是数字：") + f.value;
            else if (!columns.contains(column, Qt::CaseInsensitive)) {
                columns << column;
                values << number;
            }
        }
    }
    if (!insertUnique(QStringLiteral("historydatanew"), columns, values)) {
        ShowStatus(p.name + timeText + QStringLiteral("历史数据已存在，本条数据不处理！"));
        return Stored::Nothing;
    }
    for (const QString &problem : problems)
        reportItem(p, timeText, QStringLiteral("因子") + problem);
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
            reportItem(p, timeText, QStringLiteral("设备") + device + QStringLiteral("的数值不是数字：") + afterEquals(item));
            continue;
        }
        DBIO::ExecuteSQL(sql, {time, p.mn, device, number});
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
            reportItem(p, timeText, QStringLiteral("因子") + code + QStringLiteral("的数值不是数字：") + afterEquals(parts[0]));
            continue;
        }
        if (item.contains(QLatin1String("AlarmType"))) {
            bool ok = false;
            const int type = afterEquals(parts.value(1)).trimmed().toInt(&ok);
            if (!ok) {
                reportItem(p, timeText,
                           QStringLiteral("因子") + code + QStringLiteral("的报警类型不是数字：") + afterEquals(parts.value(1)));
                continue;
            }
            DBIO::ExecuteSQL(QStringLiteral("insert into alarm (alarmtime,MN,param_name,param_ala,alarm_type) "
                                            "values (?,?,?,?,?)"),
                             {time, p.mn, code, value, type});
        } else {
            DBIO::ExecuteSQL(QStringLiteral("insert into alarm (alarmtime,MN,param_name,param_ala) values (?,?,?,?)"),
                             {time, p.mn, code, value});
        }
        any = true;
    }
    return any ? Stored::Alarms : Stored::Nothing;
}
