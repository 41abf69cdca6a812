/*
 * Builds and checks the simulator's text packets. StationModel gives each station per-factor
 * levels and phases from its seed, and draws noisy values around a daily sine cycle. The CP
 * builders turn those values into CP content, and packet wraps that content with dataSegment and
 * framePacket. malform damages a framed packet in one of three ways. packetIsValid and
 * parseRequest check and read the centre's requests, and stepTimes turns a requested period into
 * aligned record times.
 */
#include "SimPackets.h"

#include "Hj212.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Sim
{

// factorCount takes a prefix of this list. historyCp treats the first entry as flow, since its
// average sets the volume, and alarmCp uses the second entry when there is one.
const QVector<Factor> &waterFactors()
{
    // Levels of a municipal treatment plant's outlet; flow swings most over the day.
    static const QVector<Factor> factors{
        {"B01", 35.0, 0.45, 0.05, 2, true}, // flow, L/s
        {"011", 38.0, 0.25, 0.06, 1, true}, // COD, mg/L
        {"060", 2.4, 0.30, 0.08, 3, true},  // ammonia nitrogen
        {"001", 7.2, 0.02, 0.01, 2, false}, // pH
        {"101", 0.35, 0.25, 0.08, 3, true}, // total phosphorus
        {"065", 11.5, 0.20, 0.05, 2, true}, // total nitrogen
        {"003", 9.0, 0.30, 0.10, 1, true},  // suspended solids
        {"010", 8.5, 0.20, 0.07, 1, true},  // BOD5
        {"015", 12.0, 0.20, 0.06, 2, true}, // total organic carbon
        {"029", 0.02, 0.20, 0.10, 4, true}, // total copper
    };
    return factors;
}

// Pads the number with zeros so the result is 14 characters, with at least one digit: prefix "AB"
// and 7 give "AB000000000007". A longer number or prefix only makes it longer.
QString stationSid(const QString &prefix, int number)
{
    const int width = std::max(1, 14 - int(prefix.size()));
    return prefix + QStringLiteral("%1").arg(number, width, 10, QLatin1Char('0'));
}

// A fixed prefix followed by the number padded to four digits; 12 gives 0012.
QString stationName(int number)
{
    return QStringLiteral("模拟站%1").arg(number, 4, 10, QLatin1Char('0'));
}

// The factor count is clamped to 1 through the table size. Each factor draws a level in [0.7, 1.3)
// and a phase in [-0.6, 0.6) from the seeded generator, so equal seeds give equal stations. pH
// then keeps only 5% of its level's deviation from 1: a level of 1.2 becomes 1.01.
StationModel::StationModel(QString sid, QString password, uint64_t seed, int factorCount)
    : m_sid(std::move(sid)), m_password(std::move(password)),
      m_factorCount(std::clamp(factorCount, 1, int(waterFactors().size()))), m_random(seed)
{
    std::uniform_real_distribution<double> level(0.7, 1.3);
    std::uniform_real_distribution<double> phase(-0.6, 0.6);
    for (int i = 0; i < m_factorCount; ++i) {
        m_level.push_back(level(m_random));
        m_phase.push_back(phase(m_random));
    }
    // pH stays near neutral whatever the plant.
    for (int i = 0; i < m_factorCount; ++i)
        if (qstrcmp(waterFactors()[i].code, "001") == 0)
            m_level[i] = 1.0 + (m_level[i] - 1.0) * 0.05;
}

// Mean at time t: base times the station level times (1 + amplitude times a daily sine). With
// phase 0 the sine is -1 at 00:00 and 0 at 06:00, and peaks at 12:00 at base * level * (1 +
// amplitude).
double StationModel::expected(int i, const QDateTime &t) const
{
    const Factor &f = waterFactors()[i];
    const double dayFraction = t.time().msecsSinceStartOfDay() / 86400000.0;
    // Lowest in the small hours, highest in the late morning.
    const double cycle = std::sin(2.0 * std::numbers::pi * (dayFraction - 0.25) + m_phase[i]);
    return f.base * m_level[i] * (1.0 + f.amplitude * cycle);
}

// Adds normal noise whose standard deviation is the factor's noise times the mean, then clamps at
// 0. Each call advances the station's generator, so the values depend on the order of calls.
double StationModel::value(int i, const QDateTime &t)
{
    const Factor &f = waterFactors()[i];
    const double mean = expected(i, t);
    std::normal_distribution<double> noise(0.0, f.noise * mean);
    const double v = mean + noise(m_random);
    return std::max(v, 0.0);
}

// 14-digit time; formatQn adds milliseconds for 17 digits.
QString formatTime14(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyyMMddHHmmss"));
}
QString formatQn(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyyMMddHHmmsszzz"));
}
QString formatValue(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}

// ST is always 32. CP is wrapped in && so that fieldOf and parseRequest can find where it starts
// and ends.
QString dataSegment(int cn, const QString &password, const QString &mn, const QDateTime &qnTime, const QString &cp,
                    int flag)
{
    return QStringLiteral("QN=") + formatQn(qnTime) + QStringLiteral(";ST=32;CN=") + QString::number(cn) +
           QStringLiteral(";PW=") + password + QStringLiteral(";MN=") + mn + QStringLiteral(";Flag=") +
           QString::number(flag) + QStringLiteral(";CP=&&") + cp + QStringLiteral("&&");
}

QByteArray framePacket(const QString &segment)
{
    return FrameTextPacket(segment).toLatin1();
}

// One Rtd value and an N flag per factor, each value drawn at dataTime.
QString realTimeCp(StationModel &m, const QDateTime &dataTime)
{
    QString cp = QStringLiteral("DataTime=") + formatTime14(dataTime);
    for (int i = 0; i < m.factorCount(); ++i) {
        const Factor &f = m.factor(i);
        const QString code = QString::fromLatin1(f.code);
        cp += QLatin1Char(';') + code + QStringLiteral("-Rtd=") + formatValue(m.value(i, dataTime), f.decimals) +
              QLatin1Char(',') + code + QStringLiteral("-Flag=N");
    }
    return cp;
}

// Record step in seconds by CN; every CN other than 2051 and 2061 uses one day.
int historyStep(int cn)
{
    switch (cn) {
    case 2051:
        return 600;
    case 2061:
        return 3600;
    default:
        return 86400;
    }
}

// Samples each factor six times over the period that starts at dataTime, every 100 s for a 600 s
// step, and reports min, average and max. For factors with an amount, the volume is the flow
// average times the step / 1000: 35 L/s over 600 s gives 21 m3, and 38 mg/L over that volume gives
// 38 * 21 / 1000 = 0.798 kg.
QString historyCp(StationModel &m, int cn, const QDateTime &dataTime)
{
    const int step = historyStep(cn);
    // The record at dataTime covers the period that starts there; sample it a few times.
    constexpr int samples = 6;
    QVector<QVector<double>> values(m.factorCount());
    for (int s = 0; s < samples; ++s) {
        const QDateTime at = dataTime.addSecs(qint64(step) * s / samples);
        for (int i = 0; i < m.factorCount(); ++i)
            values[i].push_back(m.value(i, at));
    }
    double flowAvg = 0;
    QString cp = QStringLiteral("DataTime=") + formatTime14(dataTime);
    for (int i = 0; i < m.factorCount(); ++i) {
        const Factor &f = m.factor(i);
        const QString code = QString::fromLatin1(f.code);
        double sum = 0;
        for (double v : values[i])
            sum += v;
        const double avg = sum / samples;
        const double min = *std::min_element(values[i].begin(), values[i].end());
        const double max = *std::max_element(values[i].begin(), values[i].end());
        // flowAvg comes from the first factor before any other factor's amount is computed, so
        // every later amount uses it.
        if (i == 0)
            flowAvg = avg;
        cp += QLatin1Char(';');
        if (f.hasAmount) {
            // Flow: m3 over the period; pollutants: kg (mg/L x m3 / 1000).
            const double volume = flowAvg * step / 1000.0;
            const double amount = i == 0 ? volume : avg * volume / 1000.0;
            cp += code + QStringLiteral("-Cou=") + formatValue(amount, 3) + QLatin1Char(',');
        }
        cp += code + QStringLiteral("-Min=") + formatValue(min, f.decimals) + QLatin1Char(',') + code +
              QStringLiteral("-Avg=") + formatValue(avg, f.decimals) + QLatin1Char(',') + code +
              QStringLiteral("-Max=") + formatValue(max, f.decimals);
    }
    return cp;
}

// Equipment 1 and 3 always report running; equipment 2 reports running with a 10% chance.
QString runStatusCp(StationModel &m, const QDateTime &dataTime)
{
    // Pump 1 and the COD analyser run; pump 2 is the stand-by one, now and then on.
    const int standby = m.uniform() < 0.1 ? 1 : 0;
    return QStringLiteral("DataTime=") + formatTime14(dataTime) + QStringLiteral(";SB1-RS=1;SB2-RS=") +
           QString::number(standby) + QStringLiteral(";SB3-RS=1");
}

// Pump 1 runs about 23.5 h (kept within 20 to 24). Pump 2 covers the rest of the day plus up to 2
// h. The analyser runs about 23 h (kept within 18 to 24). Each value has one decimal.
QString runTimeCp(StationModel &m, const QDateTime &day)
{
    std::normal_distribution<double> hours(23.5, 0.3);
    const double pump1 = std::clamp(hours(m.random()), 20.0, 24.0);
    const double pump2 = std::clamp(24.0 - pump1 + m.uniform() * 2.0, 0.0, 24.0);
    const double analyser = std::clamp(hours(m.random()) - 0.5, 18.0, 24.0);
    return QStringLiteral("DataTime=") + formatTime14(day) + QStringLiteral(";SB1-RT=") + formatValue(pump1, 1) +
           QStringLiteral(";SB2-RT=") + formatValue(pump2, 1) + QStringLiteral(";SB3-RT=") + formatValue(analyser, 1);
}

// The value lies between 1.2 and 2.2 times max(50, base); for base 38 it falls in [60, 110).
QString alarmCp(StationModel &m, const QDateTime &alarmTime)
{
    // COD above its usual limit of 50 mg/L (the second factor), else the first factor.
    const int i = m.factorCount() > 1 ? 1 : 0;
    const Factor &f = m.factor(i);
    const double value = std::max(50.0, f.base) * (1.2 + m.uniform());
    return QStringLiteral("AlarmTime=") + formatTime14(alarmTime) + QLatin1Char(';') + QString::fromLatin1(f.code) +
           QStringLiteral("-Ala=") + formatValue(value, 1) + QStringLiteral(",AlarmType=1");
}

QByteArray packet(StationModel &m, int cn, const QString &cp, const QDateTime &qnTime)
{
    return framePacket(dataSegment(cn, m.password(), m.sid(), qnTime, cp));
}

const char *malformationName(Malformation kind)
{
    switch (kind) {
    case Malformation::BadCrc:
        return "bad CRC";
    case Malformation::BadLength:
        return "bad length";
    case Malformation::MissingTail:
        return "missing tail";
    }
    return "?";
}

// Packets under 12 bytes are returned unchanged. Positions count from the end, taking the frame to
// end in four CRC characters and CR LF: size - 6 is the first CRC character, and size - 8 is where
// the closing && of CP sits.
QByteArray malform(const QByteArray &good, Malformation kind)
{
    QByteArray p = good;
    if (p.size() < 12)
        return p;
    switch (kind) {
    case Malformation::BadCrc: {
        // Change the first CRC digit to another hex digit.
        const qsizetype at = p.size() - 6;
        p[at] = p[at] == '0' ? '1' : '0';
        break;
    }
    case Malformation::BadLength: {
        // The length field after ## is raised by 1 plus length mod 7, so it never matches; 100
        // becomes 103.
        const int length = p.mid(2, 4).toInt();
        p.replace(2, 4, LengthField(length + 1 + (length % 7)).toLatin1());
        break;
    }
    case Malformation::MissingTail:
        // The closing "&&" of CP is lost, CRC and CR LF remain.
        p.remove(p.size() - 8, 2);
        break;
    }
    return p;
}

// After dropping an optional CR LF, the packet must be ##, a four-digit length equal to the
// segment size, the segment, and four CRC characters equal to StrCRC16 of the segment; the 10
// counts ## plus the length and CRC fields. On success the segment is passed out when asked for.
bool packetIsValid(const QByteArray &packet, QString *dataSegmentOut)
{
    QByteArray p = packet;
    if (p.endsWith("\r\n"))
        p.chop(2);
    if (p.size() < 10 || !p.startsWith("##"))
        return false;
    bool ok = false;
    const int length = p.mid(2, 4).toInt(&ok);
    if (!ok || length != p.size() - 10)
        return false;
    const QByteArray segment = p.mid(6, length);
    if (StrCRC16(segment) != QString::fromLatin1(p.mid(6 + length)))
        return false;
    if (dataSegmentOut)
        *dataSegmentOut = QString::fromLatin1(segment);
    return true;
}

// Looks only before CP=&&, so names that occur inside CP are not found. A missing field returns an
// empty string, the same as an empty value.
QString fieldOf(const QString &segment, const QString &name)
{
    const QString cpStart = QStringLiteral("CP=&&");
    const int cp = segment.indexOf(cpStart);
    const QString head = cp >= 0 ? segment.left(cp) : segment;
    const QStringList fields = head.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &f : fields) {
        const int eq = f.indexOf(QLatin1Char('='));
        if (eq > 0 && f.left(eq) == name)
            return f.mid(eq + 1);
    }
    return {};
}

// Reads the four characters after the first CN=; the result is 0 when CN= is absent or those
// characters are not a number.
int cnOf(const QByteArray &line)
{
    const qsizetype at = line.indexOf("CN=");
    if (at < 0)
        return 0;
    return line.mid(at + 3, 4).toInt();
}

// Up to 14 characters after the first MN=, cut at a semicolon; empty when MN= is absent.
QByteArray mnOf(const QByteArray &line)
{
    const qsizetype at = line.indexOf("MN=");
    if (at < 0)
        return {};
    QByteArray mn = line.mid(at + 3, 14);
    const qsizetype semi = mn.indexOf(';');
    if (semi >= 0)
        mn.truncate(semi);
    return mn;
}

namespace
{
// 14 digits as they are; 8 digits as the start of the day, or its end for an end time.
QDateTime requestTime(const QString &text, bool isEnd)
{
    // Any other length, or text that does not parse, gives an invalid time, which parseRequest
    // reports as no period.
    if (text.size() >= 14)
        return QDateTime::fromString(text.left(14), QStringLiteral("yyyyMMddHHmmss"));
    if (text.size() == 8) {
        const QDate d = QDate::fromString(text, QStringLiteral("yyyyMMdd"));
        if (!d.isValid())
            return {};
        return isEnd ? QDateTime(d, QTime(23, 59, 59)) : QDateTime(d, QTime(0, 0, 0));
    }
    return {};
}
} // namespace

// Stops at the first problem with an error text: framing or CRC, no pair of && around CP, or a
// missing or invalid BeginTime or EndTime. CP items are split at both ; and , and only those two
// names are read.
Request parseRequest(const QByteArray &packetBytes)
{
    Request r;
    QString segment;
    if (!packetIsValid(packetBytes, &segment)) {
        r.error = QStringLiteral("framing or CRC");
        return r;
    }
    r.qn = fieldOf(segment, QStringLiteral("QN"));
    r.cn = fieldOf(segment, QStringLiteral("CN")).toInt();
    r.mn = fieldOf(segment, QStringLiteral("MN"));
    r.password = fieldOf(segment, QStringLiteral("PW"));
    const int open = segment.indexOf(QStringLiteral("&&"));
    const int close = open >= 0 ? segment.indexOf(QStringLiteral("&&"), open + 2) : -1;
    if (close < 0) {
        r.error = QStringLiteral("no CP");
        return r;
    }
    const QString cp = segment.mid(open + 2, close - open - 2);
    for (const QString &item : cp.split(QRegularExpression(QStringLiteral("[;,]")), Qt::SkipEmptyParts)) {
        const int eq = item.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString name = item.left(eq);
        if (name == QLatin1String("BeginTime"))
            r.begin = requestTime(item.mid(eq + 1), false);
        else if (name == QLatin1String("EndTime"))
            r.end = requestTime(item.mid(eq + 1), true);
    }
    if (!r.begin.isValid() || !r.end.isValid()) {
        r.error = QStringLiteral("no period");
        return r;
    }
    r.ok = true;
    return r;
}

QDateTime alignDown(const QDateTime &t, int stepSeconds)
{
    // Aligns in local time: the UTC offset is added before taking the remainder, so a 3600 s step
    // at UTC+8 lands on local hours and a day step on local midnight. The double modulo keeps the
    // remainder non-negative before the epoch, and milliseconds are dropped as well.
    const qint64 local = t.toSecsSinceEpoch() + t.offsetFromUtc();
    const qint64 aligned = local - ((local % stepSeconds) + stepSeconds) % stepSeconds;
    return t.addSecs(aligned - local).addMSecs(-t.time().msec());
}

namespace
{
// Aligned record times from begin, rounded up to a step, to min(end, now) rounded down, both ends
// included. When more than maxRecords fit, the latest are kept: a 600 s step over 10 hours gives
// 61 times, and maxRecords 48 keeps the last 48.
QList<QDateTime> stepTimes(const QDateTime &begin, const QDateTime &end, const QDateTime &now, int step, int maxRecords)
{
    QList<QDateTime> times;
    if (!begin.isValid() || !end.isValid() || maxRecords <= 0)
        return times;
    const QDateTime last = alignDown(std::min(end, now), step);
    QDateTime first = alignDown(begin, step);
    if (first < begin)
        first = first.addSecs(step);
    if (last < first)
        return times;
    const qint64 count = first.secsTo(last) / step + 1;
    if (count > maxRecords)
        first = last.addSecs(-qint64(step) * (maxRecords - 1));
    for (QDateTime t = first; t <= last && times.size() < maxRecords; t = t.addSecs(step))
        times.push_back(t);
    return times;
}
} // namespace

QList<QDateTime> historyTimes(int cn, const QDateTime &begin, const QDateTime &end, const QDateTime &now,
                              int maxRecords)
{
    return stepTimes(begin, end, now, historyStep(cn), maxRecords);
}

QList<QDateTime> runTimeDays(const QDateTime &begin, const QDateTime &end, const QDateTime &now, int maxRecords)
{
    return stepTimes(begin, end, now, 86400, maxRecords);
}

// True for localhost in any letter case or for a literal loopback address; host names are not
// resolved.
bool isLoopbackHost(const QString &host)
{
    const QString h = host.trimmed();
    if (h.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    if (!address.setAddress(h))
        return false;
    return address.isLoopback();
}

} // namespace Sim
