/*
 * Drives UploadParser on each database backend with single packets framed the way the receive
 * check hands them over, then reads back the rows, status messages and signals they produce. The
 * fixture registers two stations, loads them into a SiteList shared with the parser, and records
 * the realTimeStored, runStatusStored and alarmsStored signals as "kind:MN" texts in order. The
 * tests cover storage per command number, refusal of repeats, password and MN checks, the parser's
 * remembered station rows, items that cannot be stored, time forms, transactions owned by the
 * caller, and batched drains in which each packet keeps its own outcome.
 */
#include "UploadParser.h"
#include "Clock.h"
#include "DBIO.h"
#include "Hj212.h"
#include "QtPrinters.h"
#include "Session.h"
#include "SiteList.h"
#include "StationTransport.h"
#include "StatusRecorder.h"
#include "TestDatabase.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{

// These are two registered 14-character MNs.
const QString kA = QStringLiteral("AAAAAAAAAAAAAA");
const QString kB = QStringLiteral("BBBBBBBBBBBBBB");
// kTime is DataTime 20240305070809 in the form the parser writes into its messages.
const QString kTime = QStringLiteral("2024-03-05 07:08:09");
constexpr int kSocket = 3;

class FakeTransport : public StationTransport
{
public:
    // Every send reports its full length as written, so any reply the parser sends succeeds.
    int SendToSocket(int, int length, const QByteArray &) override { return length; }
    bool socketExists(int) const override { return true; }
    QString peerAddress(int socketIndex) const override { return QStringLiteral("10.0.0.%1").arg(socketIndex); }
};

// Rows as texts "v1|v2|...", numbers in their shortest form, NULL as "null".
QStringList rows(const QString &sql, const QVariantList &params = {})
{
    QStringList out;
    for (const Row &row : DBIO::GetRecords(sql, params)) {
        QStringList cells;
        for (const QVariant &v : row) {
            const bool isText = v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray;
            cells << (v.isNull() ? QStringLiteral("null") : isText ? v.toString() : QString::number(v.toDouble()));
        }
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

class UploadParserTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        // Each test gets a fresh database of the parameter's backend before the sites are added
        // and loaded.
        db = std::make_unique<TestDatabase>(GetParam());
        Session::current().CurrentUserName = Session::AdministratorName;
        Session::current().CurrentUserLevel = 1;
        db->addSite(QStringLiteral("甲站"), kA, QStringLiteral("123456"));
        db->addSite(QStringLiteral("乙站"), kB, QStringLiteral("pw'2"));
        ASSERT_TRUE(sites.LoadSiteTree(false));
        parser = std::make_unique<UploadParser>(sites, &transport);
        // Each connection appends "kind:MN" to emitted, so the tests compare the stored-signals in
        // order as plain text.
        QObject::connect(parser.get(), &UploadParser::realTimeStored,
                         [this](const QString &sid) { emitted << QStringLiteral("realTime:") + sid; });
        QObject::connect(parser.get(), &UploadParser::runStatusStored,
                         [this](const QString &sid) { emitted << QStringLiteral("runStatus:") + sid; });
        QObject::connect(parser.get(), &UploadParser::alarmsStored,
                         [this](const QString &sid) { emitted << QStringLiteral("alarms:") + sid; });
    }
    void TearDown() override
    {
        // Teardown runs in reverse of SetUp: the parser goes first, then the session, then the
        // database.
        parser.reset();
        Session::current() = Session();
        db.reset();
    }

    // The packet as the receive check hands it over: framed, without CR LF.
    PacketSink::Result feed(const QString &segment)
    {
        // FrameTextPacket adds the length and CRC, and chop(2) removes the CR LF, which gives the
        // text a sink receives.
        QString packet = FrameTextPacket(segment);
        packet.chop(2);
        return parser->ParseStationPacket(kSocket, packet);
    }
    static QString upload(int cn, const QString &cp, const QString &mn = kA,
                          const QString &pw = QStringLiteral("123456"))
    {
        // arg(cn) fills %1 first; the second call then fills the lowest remaining markers, %2 to
        // %4, with password, MN and CP.
        return QStringLiteral("QN=20240305070809123;ST=32;CN=%1;PW=%2;MN=%3;Flag=0;CP=&&%4&&").arg(cn).arg(pw, mn, cp);
    }
    int count(const QString &table) { return DBIO::GetValue(QStringLiteral("select count(*) from ") + table).toInt(); }

    std::unique_ptr<TestDatabase> db;
    SiteList sites;
    FakeTransport transport;
    std::unique_ptr<UploadParser> parser;
    QStringList emitted;
};

TEST_P(UploadParserTest, RealTimeExampleIsOneRowAndItsRepeatChangesNothing)
{
    StatusRecorder status;
    EXPECT_EQ(feed(upload(2011, QStringLiteral("DataTime=20240305070809;B01-Rtd=12.5,B01-Flag=N;011-Rtd=30.1"))),
              PacketSink::Result::Continue);
    const QString select = QStringLiteral("select sid,datatime,FB01_Rtd,FB01_Flag,F011_Rtd,F011_Flag from rtdatanew");
    const QStringList stored = rows(select);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].section(QLatin1Char('|'), 0, 0), kA);
    EXPECT_EQ(DBIO::toDateTime(DBIO::GetValue(QStringLiteral("select datatime from rtdatanew"))),
              QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)));
    // From the third column on: the B01 value and flag, the 011 value, and null for 011's flag,
    // which the packet does not send.
    EXPECT_EQ(stored[0].section(QLatin1Char('|'), 2), QStringLiteral("12.5|N|30.1|null"));
    EXPECT_EQ(status.messages, QStringList{QStringLiteral("甲站(IP:10.0.0.3)有实时数据上传！")});
    EXPECT_EQ(emitted, QStringList{QStringLiteral("realTime:") + kA});
    {
        // Without a transaction of the caller the packet commits on its own.
        QSqlDatabase other = DBIO::openConnection(QStringLiteral("protocol_probe"));
        // A second connection can only see the row once it is committed, so this count proves the
        // parse committed on its own.
        EXPECT_EQ(DBIO::GetValue(QStringLiteral("select count(*) from rtdatanew"), {}, other).toInt(), 1);
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("protocol_probe"));

    status.messages.clear();
    // The same station and DataTime come with other values. The stored row stays as it was, a
    // second message names the station and time, and no second signal is emitted.
    feed(upload(2011, QStringLiteral("DataTime=20240305070809;B01-Rtd=99,B01-Flag=D;011-Rtd=1")));
    EXPECT_EQ(rows(select), stored);
    EXPECT_EQ(status.messages,
              (QStringList{QStringLiteral("甲站(IP:10.0.0.3)有实时数据上传！"),
                           QStringLiteral("甲站") + kTime + QStringLiteral("实时数据已存在，本条数据不处理！")}));
    EXPECT_EQ(emitted.size(), 1);
}

TEST_P(UploadParserTest, EachKindGoesToItsTableAndRefusesItsRepeat)
{
    struct Case {
        int cn;
        QString cp;
        QString announced;
        QString select;
        QStringList expected;
        QString duplicate;
        QString signal;
    };
    const QString t = QStringLiteral("DataTime=20240305070809;");
    // For each command number, the case gives the table it fills, the announcement that follows
    // the station name and address, the expected rows, the repeat message and the signal, if any.
    // Command 2041 and the history commands 2051, 2061 and 2031 emit no signal, and history rows
    // carry the command number as datatype. Alarm rows get flag 1, and alarm_type is null when the
    // item has no AlarmType.
    const Case cases[] = {
        {2021,
         t + QStringLiteral("SB1-RS=1;SB2-RS=0"),
         QStringLiteral("有运行状态上传！"),
         QStringLiteral("select MN,device_name,device_rs from runstatus order by device_name"),
         {kA + QStringLiteral("|SB1|1"), kA + QStringLiteral("|SB2|0")},
         QStringLiteral("运行状态数据已存在，本条数据不处理！"),
         QStringLiteral("runStatus:") + kA},
        {2041,
         t + QStringLiteral("SB1-RT=12.5;SB2-RT=3"),
         QStringLiteral("有日运行时间数据上传！"),
         QStringLiteral("select MN,device_name,device_rt from runtime order by device_name"),
         {kA + QStringLiteral("|SB1|12.5"), kA + QStringLiteral("|SB2|3")},
         QStringLiteral("日运行数据已存在，本条数据不处理！"),
         QString()},
        {2051,
         t + QStringLiteral("B01-Cou=100.5,B01-Min=1.1,B01-Avg=2.2,B01-Max=3.3;011-Avg=30"),
         QStringLiteral("有历史数据上传！2051"),
         QStringLiteral(
             "select sid,datatype,FB01_Cou,FB01_Min,FB01_Avg,FB01_Max,F011_Avg,F011_Max from historydatanew"),
         {kA + QStringLiteral("|2051|100.5|1.1|2.2|3.3|30|null")},
         QStringLiteral("历史数据已存在，本条数据不处理！"),
         QString()},
        {2061,
         t + QStringLiteral("B01-Avg=4"),
         QStringLiteral("有历史数据上传！2061"),
         QStringLiteral("select datatype,FB01_Avg from historydatanew"),
         {QStringLiteral("2061|4")},
         QStringLiteral("历史数据已存在，本条数据不处理！"),
         QString()},
        {2031,
         t + QStringLiteral("B01-Avg=5"),
         QStringLiteral("有历史数据上传！2031"),
         QStringLiteral("select datatype,FB01_Avg from historydatanew"),
         {QStringLiteral("2031|5")},
         QStringLiteral("历史数据已存在，本条数据不处理！"),
         QString()},
        {2072,
         QStringLiteral("AlarmTime=20240305070809;011-Ala=123.4,AlarmType=1;B01-Ala=5"),
         QStringLiteral("有污染物报警数据上传！"),
         QStringLiteral("select MN,param_name,param_ala,alarm_type,flag from alarm order by param_name"),
         {kA + QStringLiteral("|011|123.4|1|1"), kA + QStringLiteral("|B01|5|null|1")},
         QStringLiteral("报警数据已存在，本条数据不处理！"),
         QStringLiteral("alarms:") + kA},
        {2071,
         QStringLiteral("AlarmTime=20240305070809;060-Ala=9"),
         QStringLiteral("有污染物报警数据上传！"),
         QStringLiteral("select param_name,param_ala,alarm_type from alarm"),
         {QStringLiteral("060|9|null")},
         QStringLiteral("报警数据已存在，本条数据不处理！"),
         QStringLiteral("alarms:") + kA},
    };
    for (const Case &c : cases) {
        // The tables are emptied before each case, so each select sees only that case's rows.
        for (const char *table : {"runstatus", "runtime", "historydatanew", "alarm"})
            DBIO::ExecuteSQL(QStringLiteral("delete from ") + QLatin1String(table));
        emitted.clear();
        StatusRecorder status;
        feed(upload(c.cn, c.cp));
        EXPECT_EQ(rows(c.select), c.expected) << c.cn;
        EXPECT_EQ(status.messages, QStringList{QStringLiteral("甲站(IP:10.0.0.3)") + c.announced}) << c.cn;
        EXPECT_EQ(emitted, c.signal.isEmpty() ? QStringList() : QStringList{c.signal}) << c.cn;

        status.messages.clear();
        feed(upload(c.cn, c.cp));
        EXPECT_EQ(rows(c.select), c.expected) << c.cn;
        // Message 0 is the announcement again, and message 1 is the refusal of the repeat.
        EXPECT_EQ(status.messages.value(1), QStringLiteral("甲站") + kTime + c.duplicate) << c.cn;
    }
    // The last case leaves one alarm, and its AlarmTime is stored as alarmtime.
    const QString timeOf = QStringLiteral("select alarmtime from alarm");
    EXPECT_EQ(DBIO::toDateTime(DBIO::GetValue(timeOf)), QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)));
}

TEST_P(UploadParserTest, MinuteAndHourDataOfOneSecondAreTwoRows)
{
    // Minute data (2051) and hour data (2061) of the same DataTime are not repeats of each other;
    // both rows are kept, told apart by datatype.
    feed(upload(2051, QStringLiteral("DataTime=20240305080000;B01-Avg=1")));
    feed(upload(2061, QStringLiteral("DataTime=20240305080000;B01-Avg=2")));
    EXPECT_EQ(rows(QStringLiteral("select datatype,FB01_Avg from historydatanew order by datatype")),
              (QStringList{QStringLiteral("2051|1"), QStringLiteral("2061|2")}));
}

TEST_P(UploadParserTest, WrongPasswordStoresAndBindsNothing)
{
    const QString cp = QStringLiteral("DataTime=20240305070809;B01-Rtd=1");
    // Each case is refused with exactly one message, and that message never echoes the sent
    // password. The comparison is case-sensitive, and another station's password does not count.
    // When Flag stands between PW and MN even the right password is refused, and so is a packet
    // with no PW at all.
    const struct {
        const char *name;
        QString segment;
    } cases[] = {
        {"other password", upload(2011, cp, kA, QStringLiteral("654321"))},
        {"password of another station", upload(2011, cp, kA, QStringLiteral("pw'2"))},
        {"case differs", upload(2011, cp, kB, QStringLiteral("PW'2"))},
        {"PW followed by another field", QStringLiteral("ST=32;CN=2011;PW=123456;Flag=0;MN=%1;CP=&&%2&&").arg(kA, cp)},
        {"no PW at all", QStringLiteral("ST=32;CN=2011;MN=%1;CP=&&%2&&").arg(kA, cp)},
    };
    for (const auto &c : cases) {
        StatusRecorder status;
        EXPECT_EQ(feed(c.segment), PacketSink::Result::Continue) << c.name;
        ASSERT_EQ(status.messages.size(), 1) << c.name;
        EXPECT_TRUE(status.messages[0].endsWith(QStringLiteral("数据包中密码不正确！"))) << c.name;
        EXPECT_FALSE(status.messages[0].contains(QLatin1String("654321"))) << c.name;
    }
    // Refused packets store nothing, bind no socket, mark no site connected and emit no signal.
    EXPECT_EQ(count(QStringLiteral("rtdatanew")), 0);
    EXPECT_FALSE(sites.record(sites.findBySid(kA)).connected);
    EXPECT_EQ(DBIO::GetValue(QStringLiteral("select count(*) from site where isconnected=1")).toInt(), 0);
    EXPECT_TRUE(emitted.isEmpty());
}

// The whole MN names the station: a code that only begins with a registered one is not that
// station, and an unregistered code costs only its own packet.
TEST_P(UploadParserTest, TheWholeMnIsMatched)
{
    const QString k24 = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWX");
    db->addSite(QStringLiteral("丁站"), k24, QStringLiteral("123456"));
    ASSERT_TRUE(sites.LoadSiteTree(false));
    // The new site is loaded into the list, and forgetStations drops the parser's remembered
    // station rows, so the 24-character code is found on its first packet.
    parser->forgetStations();
    const struct {
        QString mn;
        QString storedUnder; // empty: refused as not registered
    } cases[] = {
        {kA, kA},                                         // 14, registered
        {kA + QStringLiteral("1"), {}},                   // 15: begins with a registered code
        {kA + QStringLiteral("XYZ"), {}},                 // 17
        {k24, k24},                                       // 24, registered
        {k24.left(14), {}},                               // the first 14 of a registered 24
        {QStringLiteral("ZZZZZZZZZZZZZZZZZZZZZZZZ"), {}}, // 24, not registered
    };
    int second = 0;
    for (const auto &c : cases) {
        DBIO::ExecuteSQL(QStringLiteral("delete from rtdatanew"));
        StatusRecorder status;
        // Each case gets its own second, 01 to 06.
        const QString cp = QStringLiteral("DataTime=202403050708%1;B01-Rtd=1").arg(++second, 2, 10, QLatin1Char('0'));
        EXPECT_EQ(feed(upload(2011, cp, c.mn)), PacketSink::Result::Continue) << c.mn.toStdString();
        EXPECT_EQ(rows(QStringLiteral("select sid from rtdatanew")),
                  c.storedUnder.isEmpty() ? QStringList() : QStringList{c.storedUnder})
            << c.mn.toStdString();
        // A refused MN gets exactly one message naming it, and no announcement.
        if (c.storedUnder.isEmpty()) {
            EXPECT_EQ(status.messages,
                      QStringList{QStringLiteral("站点") + c.mn + QStringLiteral("尚未在系统中登记。")});
        }
    }
}

// One read may carry several stations (a data concentrator): a packet of an unregistered
// station in it costs no other packet its data.
TEST_P(UploadParserTest, AnUnregisteredPacketCostsTheOthersInItsReadNothing)
{
    // Each packet is framed with its own length and CRC, so each read is several good lines.
    const auto framed = [](int second, const QString &mn, const QString &pw) {
        return FrameTextPacket(
                   upload(2011,
                          QStringLiteral("DataTime=202403050708%1;B01-Rtd=1").arg(second, 2, 10, QLatin1Char('0')), mn,
                          pw))
            .toLatin1();
    };
    const QString kZ = QStringLiteral("ZZZZZZZZZZZZZZ");
    // In the first read the unregistered packet comes first; in the second it stands between two
    // registered ones.
    const QByteArray reads[] = {
        framed(1, kZ, QStringLiteral("1")) + framed(1, kA, QStringLiteral("123456")),
        framed(2, kA, QStringLiteral("123456")) + framed(2, kZ, QStringLiteral("1")) +
            framed(2, kB, QStringLiteral("pw'2")),
    };
    for (const QByteArray &read : reads) {
        StatusRecorder status;
        // -1 means no packet was kept, so nothing of the read is to come again.
        EXPECT_EQ(CheckReceivedBlock(kSocket, int(read.size()), read, *parser), -1);
        EXPECT_TRUE(status.contains(QStringLiteral("站点") + kZ + QStringLiteral("尚未在系统中登记。")));
    }
    // Three rows remain: A at seconds 1 and 2, and B at second 2. Only Z's two packets are lost.
    EXPECT_EQ(rows(QStringLiteral("select sid,datatime from rtdatanew order by datatime,sid")).size(), 3);
    EXPECT_EQ(rows(QStringLiteral("select sid from rtdatanew order by datatime,sid")), (QStringList{kA, kA, kB}));
}

// A site table that cannot be read is no answer: the packet is kept, not refused as coming
// from a station that is not registered, and is stored once the table can be read again.
TEST_P(UploadParserTest, APacketWhoseStationCannotBeReadIsKeptNotRefused)
{
    const QString segment = upload(2011, QStringLiteral("DataTime=20240305070809;B01-Rtd=1"));
    const QString failed = QStringLiteral("数据库读取失败，数据包留待下次处理：");
    // Renaming the site table makes the station lookup fail with a database error instead of
    // finding nothing.
    DBIO::ExecuteSQL(QStringLiteral("alter table site rename to site_away"));
    StatusRecorder status;
    // Keep tells the caller to offer the line again; nothing is stored or emitted in the meantime.
    EXPECT_EQ(feed(segment), PacketSink::Result::Keep);
    ASSERT_EQ(status.messages.size(), 1);
    EXPECT_TRUE(status.messages[0].startsWith(failed)) << status.messages[0].toStdString();
    EXPECT_GT(status.messages[0].size(), failed.size()); // with the database's error
    EXPECT_EQ(count(QStringLiteral("rtdatanew")), 0);
    EXPECT_TRUE(emitted.isEmpty());

    // With the table back, the same segment is stored as a first arrival.
    DBIO::ExecuteSQL(QStringLiteral("alter table site_away rename to site"));
    status.messages.clear();
    EXPECT_EQ(feed(segment), PacketSink::Result::Continue);
    EXPECT_EQ(status.messages, QStringList{QStringLiteral("甲站(IP:10.0.0.3)有实时数据上传！")});
    EXPECT_EQ(count(QStringLiteral("rtdatanew")), 1);
    EXPECT_EQ(emitted, QStringList{QStringLiteral("realTime:") + kA});
}

TEST_P(UploadParserTest, StationRowsAreRememberedButNewAndEditedStationsCount)
{
    const auto realTime = [](int second, const QString &mn, const QString &pw) {
        return upload(2011, QStringLiteral("DataTime=202403050708%1;B01-Rtd=1").arg(second, 2, 10, QLatin1Char('0')),
                      mn, pw);
    };
    const QString kZ = QStringLiteral("ZZZZZZZZZZZZZZ");
    // A station registered after its first packet was refused is served with the next one.
    EXPECT_EQ(feed(realTime(1, kZ, QStringLiteral("zz"))), PacketSink::Result::Continue);
    EXPECT_EQ(count(QStringLiteral("rtdatanew")), 0);
    db->addSite(QStringLiteral("丙站"), kZ, QStringLiteral("zz"));
    EXPECT_EQ(feed(realTime(2, kZ, QStringLiteral("zz"))), PacketSink::Result::Continue);
    EXPECT_EQ(count(QStringLiteral("rtdatanew")), 1);

    // A password changed in this program counts from the next packet on.
    EXPECT_EQ(feed(realTime(3, kA, QStringLiteral("123456"))), PacketSink::Result::Continue);
    DBIO::ExecuteSQL(QStringLiteral("update site set password=? where sid=?"), {QStringLiteral("abcdef"), kA});
    // forgetStations drops the remembered rows, so the next packet is checked against the new
    // password.
    parser->forgetStations();
    StatusRecorder status;
    feed(realTime(4, kA, QStringLiteral("123456")));
    // The old password is refused with one message. The new one, at second 5, is stored next to
    // second 3 from before the change.
    EXPECT_EQ(status.messages, QStringList{QStringLiteral("甲站数据包中密码不正确！")});
    feed(realTime(5, kA, QStringLiteral("abcdef")));
    QList<QDateTime> stored;
    for (const Row &r :
         DBIO::GetRecords(QStringLiteral("select datatime from rtdatanew where sid=? order by datatime"), {kA}))
        stored << DBIO::toDateTime(r[0]);
    EXPECT_EQ(stored, QList<QDateTime>({QDateTime(QDate(2024, 3, 5), QTime(7, 8, 3)),
                                        QDateTime(QDate(2024, 3, 5), QTime(7, 8, 5))}));
}

// A connection remembers the station of its last packet and that station's place in the
// list; once the list changes, the place is looked up again and no other record is bound.
TEST_P(UploadParserTest, ARemovedStationsPlaceIsNotBoundAgain)
{
    const auto realTime = [](int second) {
        return upload(2011, QStringLiteral("DataTime=202403050708%1;B01-Rtd=1").arg(second, 2, 10, QLatin1Char('0')));
    };
    feed(realTime(1));
    // findBySid gives the record's place in the list, and the packet above bound kSocket to that
    // place.
    const int a = sites.findBySid(kA);
    ASSERT_EQ(a, 0); // 乙站 moves into this place below
    EXPECT_EQ(sites.record(a).socketIndex, kSocket);
    sites.removeRecord(a);
    feed(realTime(2));
    ASSERT_EQ(sites.size(), 1);
    EXPECT_EQ(sites.record(0).sid, kB);
    // The record that now holds place 0 stays unbound and not connected, so the place A remembered
    // was not used for another station.
    EXPECT_EQ(sites.record(0).socketIndex, -1);
    EXPECT_FALSE(sites.record(0).connected);
    EXPECT_EQ(count(QStringLiteral("rtdatanew")), 2); // still registered, so still stored
}

TEST_P(UploadParserTest, UnknownCommandOnlyBindsTheStation)
{
    // A fixed clock makes lastdatatime known in advance; it is cleared again right after the
    // packet.
    Clock::setFixed(QDateTime(QDate(2024, 3, 5), QTime(9, 0, 0)));
    StatusRecorder status;
    feed(QStringLiteral("ST=32;CN=8013;PW=pw'2;MN=%1;Flag=0;CP=&&HeartbeatTime=120&&").arg(kB));
    Clock::setFixed({});
    // CN 8013 only gets the announcement, then the station's binding to the socket and address,
    // isconnected and lastdatatime from the clock. No data table gets a row.
    EXPECT_EQ(status.messages, QStringList{QStringLiteral("乙站(IP:10.0.0.3)有未知数据上传！")});
    const SiteRecord &r = sites.record(sites.findBySid(kB));
    EXPECT_TRUE(r.connected);
    EXPECT_EQ(r.socketIndex, kSocket);
    EXPECT_EQ(r.address, QStringLiteral("10.0.0.3"));
    EXPECT_EQ(rows(QStringLiteral("select isconnected from site where sid=?"), {kB}), QStringList{QStringLiteral("1")});
    EXPECT_EQ(DBIO::toDateTime(DBIO::GetValue(QStringLiteral("select lastdatatime from site where sid=?"), {kB})),
              QDateTime(QDate(2024, 3, 5), QTime(9, 0, 0)));
    for (const char *table : {"rtdatanew", "runstatus", "historydatanew", "runtime", "alarm"})
        EXPECT_EQ(count(QLatin1String(table)), 0) << table;
}

TEST_P(UploadParserTest, ItemsThatCannotBeStoredAreReportedAndTheOthersKept)
{
    StatusRecorder status;
    // XYZ-Rtd and 01-ZsRtd have no column, 011's value is not a number, and 060's flag stands
    // inside the 01-ZsRtd item.
    feed(upload(2011, QStringLiteral("DataTime=20240305070809;B01-Rtd=12.5,B01-Flag=N;XYZ-Rtd=1,XYZ-Flag=N;"
                                     "011-Rtd=abc,011-Flag=N;060-Rtd=0.5;01-ZsRtd=4.9,060-Flag=T;")));
    // 060's flag is read by its name in another item; 011's value is no number, so its flag
    // has nothing to go with.
    EXPECT_EQ(rows(QStringLiteral("select FB01_Rtd,FB01_Flag,F011_Rtd,F011_Flag,F060_Rtd,F060_Flag from rtdatanew")),
              QStringList{QStringLiteral("12.5|N|null|null|0.5|T")});
    const QString prefix = QStringLiteral("甲站 ") + kTime + QStringLiteral("因子");
    // Message 0 announces the packet. Next comes one message listing the items without a column in
    // packet order, then one for the bad value.
    ASSERT_EQ(status.messages.size(), 3);
    EXPECT_EQ(status.messages[1], prefix + QStringLiteral("XYZ-Rtd,01-ZsRtd没有对应的数据列，未保存。"));
    EXPECT_EQ(status.messages[2], prefix + QStringLiteral("011的数值不是数字：abc"));

    // History: a flag has no column, a bad number is left out, the rest is stored.
    status.messages.clear();
    // A history item's flag has no column, so B01-Flag is reported in the same way as an unknown
    // factor.
    feed(upload(2051, QStringLiteral("DataTime=20240305070809;B01-Avg=2,B01-Flag=N;011-Avg=x1;060-Max=7")));
    EXPECT_EQ(rows(QStringLiteral("select FB01_Avg,F011_Avg,F060_Max from historydatanew")),
              QStringList{QStringLiteral("2|null|7")});
    EXPECT_EQ(status.messages.mid(1), (QStringList{prefix + QStringLiteral("B01-Flag没有对应的数据列，未保存。"),
                                                   prefix + QStringLiteral("011的数值不是数字：x1")}));

    // Devices and alarms: a bad value loses only its own row.
    feed(upload(2021, QStringLiteral("DataTime=20240305070809;SB1-RS=x;SB2-RS=1")));
    EXPECT_EQ(rows(QStringLiteral("select device_name from runstatus")), QStringList{QStringLiteral("SB2")});
    feed(upload(2072, QStringLiteral("AlarmTime=20240305070809;011-Ala=1,AlarmType=z;060-Ala=2,AlarmType=2")));
    EXPECT_EQ(rows(QStringLiteral("select param_name,alarm_type from alarm")), QStringList{QStringLiteral("060|2")});
}

// Every real-time item by its name, wherever it stands in CP, against the stored columns.
TEST_P(UploadParserTest, RealTimeLayoutsAreReadByName)
{
    // Seven columns of one row are compared as text; a factor with no item shows null.
    const QString columns = QStringLiteral("F01_Rtd,F01_Flag,F02_Rtd,F02_Flag,FB01_Rtd,FB01_Flag,F011_Rtd");
    const QString prefix = QStringLiteral("甲站 ") + kTime;
    const struct {
        const char *name;
        QString cp;
        QString row; // of `columns`; empty: no row
        QStringList messages;
    } cases[] = {
        {"flue gas: a flag after ZsRtd goes with the factor",
         QStringLiteral("01-Rtd=21.54,01-ZsRtd=41.15,01-Flag=N;02-Rtd=86.22,02-ZsRtd=164.60,02-Flag=D"),
         QStringLiteral("21.54|N|86.22|D|null|null|null"),
         {prefix + QStringLiteral("因子01-ZsRtd,02-ZsRtd没有对应的数据列，未保存。")}},
        {"of two flags, the one after Rtd",
         QStringLiteral("01-ZsRtd=2,01-Flag=D,01-Rtd=1,01-Flag=N;02-Rtd=3,02-Flag=T,02-ZsRtd=4,02-Flag=D"),
         QStringLiteral("1|N|3|T|null|null|null"),
         {prefix + QStringLiteral("因子01-ZsRtd,02-ZsRtd没有对应的数据列，未保存。")}},
        {"an unknown factor first in its item",
         QStringLiteral("X99-Rtd=5,011-Rtd=6"),
         QStringLiteral("null|null|null|null|null|null|6"),
         {prefix + QStringLiteral("因子X99-Rtd没有对应的数据列，未保存。")}},
        {"flag before its value",
         QStringLiteral("B01-Flag=D,B01-Rtd=1"),
         QStringLiteral("null|null|null|null|1|D|null"),
         {}},
        {"flag in an item of its own",
         QStringLiteral("B01-Rtd=1;B01-Flag=D"),
         QStringLiteral("null|null|null|null|1|D|null"),
         {}},
        {"a flag longer than its column is stored cut",
         QStringLiteral("B01-Rtd=1,B01-Flag=ABCDEFGHIJKLMNOPQ"),
         QStringLiteral("null|null|null|null|1|ABCDEFGH|null"),
         {prefix + QStringLiteral("因子B01-Flag的值超过8个字符，只保存了前8个字符：ABCDEFGHIJKLMNOPQ")}},
        {"only value not a number: no row",
         QStringLiteral("B01-Rtd=1O.5,B01-Flag=N"),
         QString(),
         {prefix + QStringLiteral("因子B01的数值不是数字：1O.5"),
          prefix + QStringLiteral("没有可保存的数值，本条数据不处理！")}},
    };
    // A flag belongs to the factor named in it, wherever it stands in the item or in CP. When one
    // factor has two flags, the one after Rtd wins, and a flag over eight characters is cut to
    // eight with a message. When no value can be stored, no row is written and a second message
    // says the packet is dropped.
    for (const auto &c : cases) {
        DBIO::ExecuteSQL(QStringLiteral("delete from rtdatanew"));
        StatusRecorder status;
        feed(upload(2011, QStringLiteral("DataTime=20240305070809;") + c.cp));
        EXPECT_EQ(rows(QStringLiteral("select ") + columns + QStringLiteral(" from rtdatanew")),
                  c.row.isEmpty() ? QStringList() : QStringList{c.row})
            << c.name;
        // mid(1) skips message 0, the announcement.
        EXPECT_EQ(status.messages.mid(1), c.messages) << c.name;
    }
    // The last case wrote no row: the station's corrected packet of the same second is taken.
    feed(upload(2011, QStringLiteral("DataTime=20240305070809;B01-Rtd=10.5,B01-Flag=N")));
    EXPECT_EQ(rows(QStringLiteral("select FB01_Rtd,FB01_Flag from rtdatanew")), QStringList{QStringLiteral("10.5|N")});
}

// Texts longer than their columns are stored cut, alike on every backend, and the packet's
// other items are stored.
TEST_P(UploadParserTest, LongDeviceNamesAndAlarmCodesAreStoredCut)
{
    StatusRecorder status;
    const QString device = QString(300, QLatin1Char('D'));
    feed(upload(2021, QStringLiteral("DataTime=20240305070809;") + device + QStringLiteral("-RS=1;SB2-RS=0")));
    // The 300 D's are cut to 255 characters, and SB2 in the same packet is still stored.
    EXPECT_EQ(rows(QStringLiteral("select device_name from runstatus order by device_name")),
              (QStringList{device.left(255), QStringLiteral("SB2")}));
    EXPECT_TRUE(status.contains(QStringLiteral("设备名称超过255个字符")));
    const QString code = QStringLiteral("ABCDEFGHIJKLMNOPQRST");
    feed(upload(2072, QStringLiteral("AlarmTime=20240305070809;") + code + QStringLiteral("-Ala=1;060-Ala=2")));
    // Alarm codes are cut to 16 characters; in the sort, 060 comes before the letters.
    EXPECT_EQ(rows(QStringLiteral("select param_name from alarm order by param_name")),
              (QStringList{QStringLiteral("060"), code.left(16)}));
    EXPECT_TRUE(status.contains(QStringLiteral("因子代码超过16个字符")));
}

// GBK text with its CRC over the bytes: stored and shown in Chinese.
TEST_P(UploadParserTest, GbkTextIsStoredAndShownInChinese)
{
    QByteArray segment = upload(2021, QStringLiteral("DataTime=20240305070809;@-RS=1")).toLatin1();
    segment.replace("@", "\xB1\xC3\x31"); // "泵1" in GBK
    // The frame is built by hand so the length and CRC count the three GBK bytes of the name, not
    // its two decoded characters.
    const QByteArray framed = "##" + QByteArray::number(segment.size()).rightJustified(4, '0') + segment +
                              StrCRC16(segment).toLatin1() + "\r\n";
    StatusRecorder status;
    EXPECT_EQ(CheckReceivedBlock(kSocket, int(framed.size()), framed, *parser), -1);
    EXPECT_EQ(rows(QStringLiteral("select device_name from runstatus")), QStringList{QStringLiteral("泵1")});
    ASSERT_FALSE(status.messages.isEmpty());
    // Message 0 shows the block decoded, so the pane shows the Chinese device name.
    EXPECT_TRUE(status.messages[0].contains(QStringLiteral("CP=&&DataTime=20240305070809;泵1-RS=1&&")));
}

// A NUL or escape byte inside a value reaches neither the statement nor the pane as it came:
// the flag is stored and shown with the byte escaped, on both backends alike.
TEST_P(UploadParserTest, ControlBytesInAValueAreStoredVisible)
{
    QByteArray segment = upload(2011, QStringLiteral("DataTime=20240305070809;B01-Rtd=1,B01-Flag=@")).toLatin1();
    // The explicit length of 2 keeps the NUL, which a plain C string would end at.
    segment.replace("@", QByteArray("\0\x1b", 2));
    const QByteArray framed = "##" + QByteArray::number(segment.size()).rightJustified(4, '0') + segment +
                              StrCRC16(segment).toLatin1() + "\r\n";
    StatusRecorder status;
    EXPECT_EQ(CheckReceivedBlock(kSocket, int(framed.size()), framed, *parser), -1);
    // The NUL and the escape byte are stored as the four-character texts \x00 and \x1b.
    EXPECT_EQ(rows(QStringLiteral("select FB01_Rtd,FB01_Flag from rtdatanew")),
              QStringList{QStringLiteral("1|\\x00\\x1b")});
    ASSERT_FALSE(status.messages.isEmpty());
    EXPECT_TRUE(status.messages[0].contains(QStringLiteral("B01-Flag=\\x00\\x1b&&")));
}

TEST_P(UploadParserTest, TimeItemForms)
{
    // DataTime is accepted as 14 digits, or as 17 with milliseconds. A short, impossible,
    // non-digit or 15-digit time stores nothing.
    const struct {
        const char *name;
        QString cp;
        bool stored;
    } cases[] = {
        {"17 digits with milliseconds", QStringLiteral("DataTime=20240305070809123;B01-Rtd=1"), true},
        {"too short", QStringLiteral("DataTime=2024030507;B01-Rtd=1"), false},
        {"not a date", QStringLiteral("DataTime=20241305070809;B01-Rtd=1"), false},
        {"letters", QStringLiteral("DataTime=2024030507080x;B01-Rtd=1"), false},
        {"15 digits", QStringLiteral("DataTime=202403050708091;B01-Rtd=1"), false},
    };
    for (const auto &c : cases) {
        DBIO::ExecuteSQL(QStringLiteral("delete from rtdatanew"));
        StatusRecorder status;
        feed(upload(2011, c.cp));
        EXPECT_EQ(count(QStringLiteral("rtdatanew")), c.stored ? 1 : 0) << c.name;
        if (c.stored) {
            EXPECT_EQ(DBIO::toDateTime(DBIO::GetValue(QStringLiteral("select datatime from rtdatanew"))),
                      QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)))
                << c.name;
        } else {
            // There are two messages: the announcement, then one that starts with the station name
            // and quotes the time item as it was sent.
            ASSERT_EQ(status.messages.size(), 2) << c.name;
            EXPECT_TRUE(status.messages[1].startsWith(QStringLiteral("甲站"))) << c.name;
            EXPECT_TRUE(status.messages[1].contains(c.cp.section(QLatin1Char(';'), 0, 0))) << c.name;
        }
    }
}

TEST_P(UploadParserTest, AFailingPacketInsideTheTickTransactionCostsTheOthersNothing)
{
    // Without the runstatus table, the 2021 packet fails inside the caller's transaction. B's
    // stored row and the successful commit show that the failure did not spoil the transaction.
    DBIO::ExecuteSQL(QStringLiteral("drop table runstatus"));
    DbTransaction tx;
    ASSERT_TRUE(tx.active());
    StatusRecorder status;
    feed(upload(2021, QStringLiteral("DataTime=20240305070809;SB1-RS=1")));
    // A failed store emits no signal.
    EXPECT_TRUE(emitted.isEmpty());
    feed(upload(2011, QStringLiteral("DataTime=20240305070809;B01-Rtd=1"), kB, QStringLiteral("pw'2")));
    EXPECT_TRUE(tx.commit());
    EXPECT_EQ(count(QStringLiteral("rtdatanew")), 1);
    EXPECT_EQ(emitted, QStringList{QStringLiteral("realTime:") + kB});
}

// A drain's rows go to the database together (on PostgreSQL by COPY), yet each packet keeps
// its own outcome: a row already stored, a second row of one station and second within the
// drain, rows with other columns, a text COPY must escape, a history row, and a row the
// database refuses, which costs only itself: an equal key after it is stored in its place.
TEST_P(UploadParserTest, ADrainsRowsEachKeepTheirOwnOutcome)
{
    // Value 5000 is to be refused by the database with this text; the checks below expect the text
    // in the status pane and no row holding that value.
    db->refuseRealTimeValue(5000, QStringLiteral("value refused"));
    const auto rt = [](const QString &time, const QString &cp) {
        return QStringLiteral("DataTime=%1;%2").arg(time, cp);
    };
    const auto fromB = [this](int cn, const QString &cp) { return feed(upload(cn, cp, kB, QStringLiteral("pw'2"))); };
    // This row is stored before any drain, so the first drain's first packet is a repeat of data
    // already stored.
    feed(upload(2011, rt(QStringLiteral("20240305070809"), QStringLiteral("B01-Rtd=1"))));
    ASSERT_EQ(count(QStringLiteral("rtdatanew")), 1);

    StatusRecorder status;
    // A drain opens parser batching inside a caller transaction, feeds the packets, flushes before
    // endBatch and commits.
    const auto drain = [this](const std::function<void()> &packets) {
        DbTransaction tx;
        ASSERT_TRUE(tx.active());
        parser->beginBatch();
        packets();
        parser->flush();
        parser->endBatch();
        ASSERT_TRUE(tx.commit());
    };
    drain([&] {
        feed(upload(2011, rt(QStringLiteral("20240305070809"), QStringLiteral("B01-Rtd=2")))); // stored before
        // The backslash in the flag must come back unchanged as a\b below.
        feed(upload(2011, rt(QStringLiteral("20240305070810"), QStringLiteral("B01-Rtd=3,B01-Flag=a\\b"))));
        feed(upload(2011, rt(QStringLiteral("20240305070811"), QStringLiteral("B01-Rtd=4;011-Rtd=5"))));
        feed(upload(2011, rt(QStringLiteral("20240305070811"), QStringLiteral("B01-Rtd=6")))); // same key
        fromB(2051, rt(QStringLiteral("20240305070800"), QStringLiteral("B01-Avg=8")));
    });
    drain([&] {
        feed(upload(2011, rt(QStringLiteral("20240305070810"), QStringLiteral("B01-Rtd=9")))); // stored before
        fromB(2011, rt(QStringLiteral("20240305070810"), QStringLiteral("B01-Rtd=5000")));     // refused
        // This row has the same key as the refused one and is stored in its place.
        fromB(2011, rt(QStringLiteral("20240305070810"), QStringLiteral("B01-Rtd=7")));
    });

    // In time order: A 07:08:09, 10, 11; B 07:08:10.
    EXPECT_EQ(rows(QStringLiteral("select sid,FB01_Rtd,FB01_Flag,F011_Rtd from rtdatanew order by sid,datatime")),
              (QStringList{kA + QStringLiteral("|1|null|null"), kA + QStringLiteral("|3|a\\b|null"),
                           kA + QStringLiteral("|4|null|5"), kB + QStringLiteral("|7|null|null")}));
    EXPECT_EQ(rows(QStringLiteral("select sid,datatype,FB01_Avg from historydatanew")),
              QStringList{kB + QStringLiteral("|2051|8")});
    QStringList outcomes;
    for (const QString &m : status.messages)
        if (m.contains(QStringLiteral("已存在")) || m.contains(QStringLiteral("保存失败")))
            outcomes << (m.contains(QStringLiteral("保存失败")) ? m.left(m.indexOf(QStringLiteral("：")) + 1) : m);
    // The outcomes come in feed order: the repeat of 07:08:09, the second 07:08:11 within the
    // first drain, the first drain's 07:08:10, then B's refused row. The save failure is compared
    // only up to its colon, because the database error follows it.
    EXPECT_EQ(outcomes, (QStringList{QStringLiteral("甲站2024-03-05 07:08:09实时数据已存在，本条数据不处理！"),
                                     QStringLiteral("甲站2024-03-05 07:08:11实时数据已存在，本条数据不处理！"),
                                     QStringLiteral("甲站2024-03-05 07:08:10实时数据已存在，本条数据不处理！"),
                                     QStringLiteral("乙站数据保存失败：")}))
        << status.messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral("value refused")));
    EXPECT_EQ(emitted.count(QStringLiteral("realTime:") + kA), 3); // the one before the drain, and two
    EXPECT_EQ(emitted.count(QStringLiteral("realTime:") + kB), 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, UploadParserTest, ::testing::ValuesIn(TestDatabase::backends()), BackendName());

} // namespace
