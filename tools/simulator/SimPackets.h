#pragma once
// What a simulated water station says: its measured values (daily cycle plus noise), the
// data segments of its uploads, framed packets, deliberately broken packets, and the
// reading of the requests the centre sends it.
// Threading: the free functions are stateless; a StationModel belongs to one thread.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVector>

#include <cstdint>
#include <random>

namespace Sim
{

// One monitored variable of a water station.
struct Factor {
    const char *code; // factor code as stations send it ("B01", "011")
    double base;      // daily mean
    double amplitude; // relative amplitude of the daily cycle
    double noise;     // relative standard deviation of the noise
    int decimals;
    bool hasAmount; // history data carries a discharged amount (Cou)
};

// The variables of a simulated water station, flow first; at most 10.
const QVector<Factor> &waterFactors();

// The 14-character address code: prefix then the number, zero-padded to 14 characters.
QString stationSid(const QString &prefix, int number);
// "模拟站" + the number as 4 digits (more when larger).
QString stationName(int number);

class StationModel
{
public:
    StationModel(QString sid, QString password, uint64_t seed, int factorCount = 10);

    const QString &sid() const { return m_sid; }
    const QString &password() const { return m_password; }
    int factorCount() const { return m_factorCount; }
    const Factor &factor(int i) const { return waterFactors()[i]; }

    // Value of factor i at time t: daily cycle, station's own phase and level, noise.
    double value(int i, const QDateTime &t);
    // Without noise: the curve the noise scatters around.
    double expected(int i, const QDateTime &t) const;
    std::mt19937_64 &random() { return m_random; }
    double uniform() { return std::uniform_real_distribution<double>(0.0, 1.0)(m_random); }

private:
    QString m_sid;
    QString m_password;
    int m_factorCount;
    std::mt19937_64 m_random;
    QVector<double> m_level; // per factor, multiplies the base
    QVector<double> m_phase; // per factor, radians
};

QString formatTime14(const QDateTime &t); // yyyyMMddhhmmss
QString formatQn(const QDateTime &t);     // yyyyMMddhhmmsszzz
QString formatValue(double v, int decimals);

// "QN=..;ST=32;CN=..;PW=..;MN=..;Flag=..;CP=&&" + cp + "&&"
QString dataSegment(int cn, const QString &password, const QString &mn, const QDateTime &qnTime, const QString &cp,
                    int flag = 4);
// "##", length, data segment, CRC, CR LF, one byte per character.
QByteArray framePacket(const QString &dataSegment);

// CP contents of the uploads.
QString realTimeCp(StationModel &m, const QDateTime &dataTime);
// Minute (2051), hour (2061) or day (2031) data for the period that ends at dataTime.
QString historyCp(StationModel &m, int cn, const QDateTime &dataTime);
QString runStatusCp(StationModel &m, const QDateTime &dataTime);
QString runTimeCp(StationModel &m, const QDateTime &day);
// An over-limit alarm of one factor (COD), value above the limit, AlarmType=1.
QString alarmCp(StationModel &m, const QDateTime &alarmTime);

// A whole packet of the station: segment built and framed.
QByteArray packet(StationModel &m, int cn, const QString &cp, const QDateTime &qnTime);

enum class Malformation { BadCrc, BadLength, MissingTail };
constexpr int MalformationKinds = 3;
const char *malformationName(Malformation kind);
// A copy of a good packet broken in the given way.
QByteArray malform(const QByteArray &packet, Malformation kind);

// Checks "##", the length field and the CRC of one packet (with or without CR LF).
bool packetIsValid(const QByteArray &packet, QString *dataSegmentOut = nullptr);
// The value of a field ("CN", "MN", "QN") of a data segment, empty when missing.
QString fieldOf(const QString &dataSegment, const QString &name);
// CN of a packet line, 0 when it has none.
int cnOf(const QByteArray &line);
// MN of a packet line (the 14 characters after "MN="), empty when it has none.
QByteArray mnOf(const QByteArray &line);

// A request of the centre: CN 2051/2061/2031/2041 with BeginTime and EndTime.
struct Request {
    bool ok = false;
    QString error;
    int cn = 0;
    QString qn;
    QString mn;
    QString password;
    QDateTime begin;
    QDateTime end;
};
Request parseRequest(const QByteArray &packet);

// The record times a station sends for a history request: the period's times on the data
// kind's step (10 minutes, 1 hour, 1 day), not after `now`, at most maxRecords (the latest).
QList<QDateTime> historyTimes(int cn, const QDateTime &begin, const QDateTime &end, const QDateTime &now,
                              int maxRecords);
// The days (at 00:00:00) of a run-time request, not after `now`, at most maxRecords.
QList<QDateTime> runTimeDays(const QDateTime &begin, const QDateTime &end, const QDateTime &now, int maxRecords);

// Step of each history kind in seconds: 2051 600, 2061 3600, 2031 86400.
int historyStep(int cn);
// t moved back to the start of its step (local time).
QDateTime alignDown(const QDateTime &t, int stepSeconds);

// The host option: only addresses of this machine's loopback interface (127.0.0.0/8, ::1)
// and the name "localhost" are accepted.
bool isLoopbackHost(const QString &host);

} // namespace Sim
