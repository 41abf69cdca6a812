/*
 * Tests the station simulator's packets: framing with length and checksum, the data segment of
 * each upload kind, the generated values and the deliberate malformations. It also covers reading
 * the centre's requests, the time lists answered from them, station numbering, and the rule that
 * only loopback hosts are contacted. Frames are checked against a checksum computed here, not with
 * the codec's own. The last two tests start the simulator program itself. One gives it a host it
 * must refuse; the other gives it a local listening socket and reads what it sends.
 */
#include "SimPackets.h"
#include "SimRegistry.h"

#include <QProcess>
#include <QRegularExpression>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace
{

// The checksum as the stations' manuals give it, written out here independently of the codec.
QString referenceCrc(const QByteArray &text)
{
    // The register starts at 0xFFFF; each byte is XORed into the register shifted down by eight,
    // then eight single-bit shifts follow, each XORing 0xA001 when the bit shifted out was 1.
    unsigned r = 0xFFFF;
    for (char ch : text) {
        r = (r >> 8) ^ uchar(ch);
        for (int i = 0; i < 8; ++i)
            r = (r & 1) ? (r >> 1) ^ 0xA001 : r >> 1;
    }
    // Four upper-case hex digits, zero-padded on the left.
    return QStringLiteral("%1").arg(r, 4, 16, QLatin1Char('0')).toUpper();
}

// "##", length of the data segment, data segment, CRC, CR LF: checked field by field.
void expectWellFramed(const QByteArray &p)
{
    // The 12 fixed characters are "##", the four-digit length, the four-digit CRC and CR LF; a
    // failed ASSERT returns only from this helper, and the calling test goes on.
    ASSERT_GE(p.size(), 12);
    EXPECT_TRUE(p.startsWith("##"));
    EXPECT_TRUE(p.endsWith("\r\n"));
    // The length is decimal: "##0118" announces a 118-character segment in a 130-character packet.
    const int length = p.mid(2, 4).toInt();
    EXPECT_EQ(length, p.size() - 12);
    const QByteArray segment = p.mid(6, length);
    // The CRC covers the data segment only, not "##" or the length.
    EXPECT_EQ(QString::fromLatin1(p.mid(6 + length, 4)), referenceCrc(segment));
    // The centre finds the CP content between the first two "&&" and its tail just before the CRC.
    EXPECT_EQ(p.mid(p.size() - 8, 2), QByteArray("&&"));
    EXPECT_TRUE(Sim::packetIsValid(p));
}

// The 120 milliseconds show up as the last three digits of QN.
const QDateTime kTime(QDate(2024, 3, 5), QTime(7, 8, 9, 120));

TEST(SimPackets, ReferenceCrcAgreesWithKnownValues)
{
    EXPECT_EQ(referenceCrc("123456789"), QStringLiteral("2F80"));
    EXPECT_EQ(referenceCrc("abc"), QStringLiteral("D701"));
}

TEST(SimPackets, RealTimePacketIsFramedWithLengthAndCrc)
{
    Sim::StationModel m(Sim::stationSid(QStringLiteral("SIM"), 7), QStringLiteral("123456"), 42);
    // DataTime carries whole seconds, so the milliseconds are taken off here.
    const QDateTime dataTime = kTime.addMSecs(-kTime.time().msec());
    const QByteArray p = Sim::packet(m, 2011, Sim::realTimeCp(m, dataTime), kTime);
    expectWellFramed(p);
    const QString text = QString::fromLatin1(p);
    EXPECT_TRUE(text.startsWith(QStringLiteral("##")));
    EXPECT_TRUE(text.mid(6).startsWith(
        QStringLiteral("QN=20240305070809120;ST=32;CN=2011;PW=123456;MN=SIM00000000007;Flag=4;CP=&&"
                       "DataTime=20240305070809;B01-Rtd=")));
    // Ten variables, each with its value and flag N.
    const QRegularExpression item(QStringLiteral(";([0-9A-Z]{3})-Rtd=(-?[0-9]+\\.[0-9]+),\\1-Flag=N"));
    // The back-reference \1 forces each flag to carry the same code as its value, so an item with
    // a mismatched flag is not counted.
    EXPECT_EQ(text.count(item), 10);
}

TEST(SimPackets, EveryUploadKindIsWellFramed)
{
    Sim::StationModel m(Sim::stationSid(QStringLiteral("SIM"), 12345), QStringLiteral("123456"), 7);
    const QDateTime t(QDate(2024, 3, 5), QTime(7, 0));
    struct Case {
        int cn;
        QString cp;
    };
    // One case per upload kind, each built by its own CP function; the run-time CP is given the
    // start of the day.
    const std::vector<Case> cases{
        {2011, Sim::realTimeCp(m, t)},      {2021, Sim::runStatusCp(m, t)},
        {2051, Sim::historyCp(m, 2051, t)}, {2061, Sim::historyCp(m, 2061, t)},
        {2031, Sim::historyCp(m, 2031, t)}, {2041, Sim::runTimeCp(m, QDateTime(t.date(), QTime(0, 0)))},
        {2072, Sim::alarmCp(m, t)},
    };
    for (const Case &c : cases) {
        // Tags each failure with the CN of its case.
        SCOPED_TRACE(c.cn);
        const QByteArray p = Sim::packet(m, c.cn, c.cp, kTime);
        expectWellFramed(p);
        EXPECT_EQ(Sim::cnOf(p), c.cn);
        // stationSid pads the number to eleven digits after the prefix, giving a 14-character MN.
        EXPECT_EQ(Sim::mnOf(p), QByteArray("SIM00000012345"));
    }
}

TEST(SimPackets, HistoryItemsCarryNoFlags)
{
    Sim::StationModel m(QStringLiteral("SIM00000000001"), QStringLiteral("123456"), 1);
    const QString cp = Sim::historyCp(m, 2061, QDateTime(QDate(2024, 3, 5), QTime(7, 0)));
    EXPECT_FALSE(cp.contains(QStringLiteral("Flag")));
    EXPECT_TRUE(cp.startsWith(QStringLiteral("DataTime=20240305070000;B01-Cou=")));
    EXPECT_TRUE(cp.contains(QStringLiteral(";001-Min=")));
    EXPECT_FALSE(cp.contains(QStringLiteral("001-Cou"))); // pH has no amount
}

TEST(SimPackets, AlarmItemNamesFactorValueAndType)
{
    Sim::StationModel m(QStringLiteral("SIM00000000001"), QStringLiteral("123456"), 1);
    const QString cp = Sim::alarmCp(m, QDateTime(QDate(2024, 3, 5), QTime(7, 0)));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^AlarmTime=20240305070000;011-Ala=[0-9]+\\.[0-9],AlarmType=1$"))
                    .match(cp)
                    .hasMatch())
        << cp.toStdString();
}

TEST(SimPackets, ValuesFollowTheDailyCycleWithinBounds)
{
    Sim::StationModel m(QStringLiteral("SIM00000000001"), QStringLiteral("123456"), 3);
    for (int hour = 0; hour < 24; ++hour) {
        const QDateTime t(QDate(2024, 3, 5), QTime(hour, 0));
        // Every factor stays in [0, 3 × base) at each hour of the day, and factor 3 stays between
        // 6 and 8.5.
        for (int i = 0; i < m.factorCount(); ++i) {
            const double v = m.value(i, t);
            EXPECT_GE(v, 0.0);
            EXPECT_LT(v, 3.0 * m.factor(i).base);
        }
        const double ph = m.value(3, t);
        EXPECT_GT(ph, 6.0);
        EXPECT_LT(ph, 8.5);
    }
    // Flow at its daily high is above its daily low.
    EXPECT_GT(m.expected(0, QDateTime(QDate(2024, 3, 5), QTime(12, 0))),
              m.expected(0, QDateTime(QDate(2024, 3, 5), QTime(0, 0))));
}

TEST(SimPackets, BrokenPacketsFailTheChecks)
{
    Sim::StationModel m(QStringLiteral("SIM00000000001"), QStringLiteral("123456"), 1);
    const QByteArray good = Sim::packet(m, 2011, Sim::realTimeCp(m, kTime), kTime);
    // Every malformation kind is tried; each must change the packet and be caught by
    // packetIsValid.
    for (int k = 0; k < Sim::MalformationKinds; ++k) {
        SCOPED_TRACE(Sim::malformationName(Sim::Malformation(k)));
        const QByteArray bad = Sim::malform(good, Sim::Malformation(k));
        EXPECT_NE(bad, good);
        EXPECT_FALSE(Sim::packetIsValid(bad));
    }
    const QByteArray noTail = Sim::malform(good, Sim::Malformation::MissingTail);
    // The missing-tail packet must also lose the "&&" at the place where expectWellFramed looks
    // for the tail.
    EXPECT_NE(noTail.mid(noTail.size() - 8, 2), QByteArray("&&"));
}

TEST(SimPackets, ReadsTheCentresHistoryRequest)
{
    // PW is empty in this request from the centre, and it must still be read.
    const QString segment = QStringLiteral("QN=20240305070809112;ST=32;CN=2051;PW=;MN=12345678901234;Flag=3;"
                                           "CP=&&BeginTime=20240301000000,EndTime=20240302235959&&");
    const QByteArray p = Sim::framePacket(segment);
    EXPECT_TRUE(p.startsWith("##0118"));
    // The framing is pinned by value: 118 characters announced, and C241 as the checksum before CR
    // LF.
    EXPECT_TRUE(p.endsWith("C241\r\n"));
    const Sim::Request r = Sim::parseRequest(p);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.cn, 2051);
    EXPECT_EQ(r.mn, QStringLiteral("12345678901234"));
    EXPECT_EQ(r.begin, QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
    EXPECT_EQ(r.end, QDateTime(QDate(2024, 3, 2), QTime(23, 59, 59)));

    const QDateTime now(QDate(2024, 3, 5), QTime(7, 8, 9));
    // The last argument caps the list at 48; for CN 2051 the newest 48 are kept, ending at 23:50
    // and starting at 16:00, which is 47 ten-minute steps back.
    const QList<QDateTime> times = Sim::historyTimes(2051, r.begin, r.end, now, 48);
    ASSERT_EQ(times.size(), 48);
    EXPECT_EQ(times.last(), QDateTime(QDate(2024, 3, 2), QTime(23, 50)));
    EXPECT_EQ(times.first(), QDateTime(QDate(2024, 3, 2), QTime(16, 0)));
    // CN 2031 yields only two times over the two days of the range.
    EXPECT_EQ(Sim::historyTimes(2031, r.begin, r.end, now, 48).size(), 2);
    // CN 2061 gives one time per hour, and the range holds exactly 48 hours; with now at 05:30 on
    // March 1, only 00:00 to 05:00 have passed, six in all.
    EXPECT_EQ(Sim::historyTimes(2061, r.begin, r.end, now, 48).size(), 48);
    // Nothing from the future.
    EXPECT_EQ(Sim::historyTimes(2061, r.begin, r.end, QDateTime(QDate(2024, 3, 1), QTime(5, 30)), 48).size(), 6);
}

TEST(SimPackets, RunTimeRequestWithDateOnlyEnd)
{
    // The hourly run-time request ends with a date of 8 digits.
    const QString segment = QStringLiteral("QN=20240305070000112;ST=32;CN=2041;PW=123456;MN=SIM00000000001;Flag=3;"
                                           "CP=&&BeginTime=20240303070000,EndTime=20240305&&");
    const Sim::Request r = Sim::parseRequest(Sim::framePacket(segment));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.cn, 2041);
    // Midnight of March 3 lies before the 07:00 begin and is left out; March 4 counts, and so does
    // the date-only end, March 5, because now (07:00) is past its midnight.
    const QList<QDateTime> days = Sim::runTimeDays(r.begin, r.end, QDateTime(QDate(2024, 3, 5), QTime(7, 0)), 48);
    ASSERT_EQ(days.size(), 2);
    EXPECT_EQ(days.first(), QDateTime(QDate(2024, 3, 4), QTime(0, 0)));
    EXPECT_EQ(days.last(), QDateTime(QDate(2024, 3, 5), QTime(0, 0)));
}

TEST(SimPackets, RequestWithBadCrcIsNotRead)
{
    QByteArray p = Sim::framePacket(QStringLiteral("QN=1;ST=32;CN=2051;PW=1;MN=SIM00000000001;Flag=3;"
                                                   "CP=&&BeginTime=20240301000000,EndTime=20240302235959&&"));
    // The third character from the end is the last CRC digit before CR LF; swapping A and B makes
    // it differ whatever it was.
    p[p.size() - 3] = p[p.size() - 3] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(Sim::parseRequest(p).ok);
}

TEST(SimPackets, StationNumbering)
{
    // The prefix plus the number padded to eleven digits; names pad the number to four digits.
    EXPECT_EQ(Sim::stationSid(QStringLiteral("SIM"), 1), QStringLiteral("SIM00000000001"));
    EXPECT_EQ(Sim::stationSid(QStringLiteral("SIM"), 12345), QStringLiteral("SIM00000012345"));
    EXPECT_EQ(Sim::stationName(7), QStringLiteral("模拟站0007"));
    const QVector<Sim::StationEntry> list = Sim::plannedStations(QStringLiteral("SIM"), 3);
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[2].sid, QStringLiteral("SIM00000000003"));
    // Planned stations get the default password 123456.
    EXPECT_EQ(list[2].password, QStringLiteral("123456"));
}

TEST(SimHost, OnlyLoopbackAddressesAreAccepted)
{
    struct Case {
        const char *host;
        bool accepted;
    };
    const Case cases[] = {
        {"127.0.0.1", true},     {"127.1.2.3", true},   {"::1", true},
        {"localhost", true},     {" 127.0.0.1 ", true}, {"10.0.0.1", false},
        {"192.168.1.20", false}, {"0.0.0.0", false},    {"8.8.8.8", false},
        {"example.com", false},  {"", false},           {"::ffff:10.0.0.1", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Sim::isLoopbackHost(QString::fromLatin1(c.host)), c.accepted) << c.host;
}

TEST(SimHost, ProgramRefusesAnotherHostBeforeConnecting)
{
    QProcess p;
    p.start(QStringLiteral(SIMULATOR_EXE),
            {QStringLiteral("--host"), QStringLiteral("192.0.2.10"), QStringLiteral("--stations"), QStringLiteral("1"),
             QStringLiteral("--duration"), QStringLiteral("1")});
    // The program must exit on its own within ten seconds with code 2 and the loopback message,
    // and must not have announced its stations on standard output.
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(p.readAllStandardError().contains("not a loopback address"));
    EXPECT_FALSE(p.readAllStandardOutput().contains("stations to"));
}

// Station times are the station's local times: a simulator in a zone far from UTC stamps its
// packets with the local clock, as the centre in that zone shows it.
TEST(SimHost, PacketsCarryTheLocalTimeOfTheSimulator)
{
    QTcpServer centre;
    // Port 0 lets the system pick a free port, which is passed on to the program.
    ASSERT_TRUE(centre.listen(QHostAddress::LocalHost, 0));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only the child process gets this zone, so its stamps must show that zone's wall clock.
    env.insert(QStringLiteral("TZ"), QStringLiteral("Asia/Shanghai"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(SIMULATOR_EXE),
            {QStringLiteral("--port"), QString::number(centre.serverPort()), QStringLiteral("--stations"),
             QStringLiteral("1"), QStringLiteral("--realtime-interval"), QStringLiteral("1"),
             QStringLiteral("--duration"), QStringLiteral("3")});
    ASSERT_TRUE(centre.waitForNewConnection(10000));
    QTcpSocket *station = centre.nextPendingConnection();
    QByteArray got;
    // Reads until a DataTime field shows up or no data comes for five seconds.
    while (!got.contains("DataTime=") && station->waitForReadyRead(5000))
        got += station->readAll();
    p.waitForFinished(10000);
    const qsizetype at = got.indexOf("DataTime=");
    ASSERT_GE(at, 0);
    // Skips the nine characters of "DataTime=" and reads the fourteen digits after them.
    QDateTime stamped =
        QDateTime::fromString(QString::fromLatin1(got.mid(at + 9, 14)), QStringLiteral("yyyyMMddHHmmss"));
    stamped.setTimeZone(QTimeZone("Asia/Shanghai")); // the same wall-clock time, read in the station's zone
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Read in Shanghai, the stamp must lie within two minutes of the real time; a stamp taken in
    // another zone would be hours off.
    EXPECT_LT(std::abs(stamped.secsTo(now)), 120) << got.toStdString();
}
} // namespace
