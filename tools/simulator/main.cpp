// station_simulator: many water-quality stations talking HJ 212 to a centre on this machine.
#include "CommandLineOption.h"
#include "DBIO.h"
#include "DbConfig.h"
#include "SimEngine.h"
#include "SimPackets.h"
#include "SimRegistry.h"
#include "UserMessages.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace
{
// Exit codes: 0 for success, 1 when stations were played but none connected, 2 for bad options or
// an unreadable recording, 3 for a database failure.
constexpr int ExitUsage = 2;
constexpr int ExitDatabase = 3;

// Messages go to standard error as UTF-8 lines.
void complain(const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

void say(const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    // Flushed after each line so progress shows at once when stdout is a pipe or a file.
    std::fflush(stdout);
}

// The database layer's messages go to standard error; the simulator never makes an account.
class ConsoleMessages final : public UserMessages
{
public:
    void information(const QString &text) override { complain(text); }
    QString askNewAdminPassword() override { return {}; }
};

// The recording's stations, named "模拟站" + MN, password 123456, given to the service account.
bool registerReplayStations(const QString &config, const QStringList &mns)
{
    // The sink is a local object, so it is uninstalled at the end of the function, after the
    // database is closed.
    ConsoleMessages messages;
    UserMessages::install(&messages);
    DbConfig::setPath(config);
    bool ok = DBIO::OpenDatabase();
    if (ok) {
        QVector<Sim::StationEntry> list;
        for (const QString &mn : mns)
            list.push_back({QStringLiteral("模拟站") + mn, mn, QStringLiteral("123456")});
        // Asks for 10 variables whatever --factors says; registerStations clamps this to the
        // factors it knows.
        const Sim::RegisterResult r = Sim::registerStations(list, 10);
        ok = r.ok;
        if (ok)
            say(QStringLiteral("registered %1 stations of the recording, %2 already there")
                    .arg(r.inserted)
                    .arg(r.existing));
        // Assignment runs only when registration succeeded and the ServiceUser setting is not
        // blank after trimming.
        const QString serviceUser = DbConfig::read(QStringLiteral("ServiceUser")).trimmed();
        if (ok && !serviceUser.isEmpty())
            ok = Sim::assignStations(serviceUser, list) >= 0;
    }
    if (!ok)
        complain(QStringLiteral("registering the recording's stations in the database of ") + config +
                 QStringLiteral(" failed"));
    // Reached whether or not the open succeeded.
    DBIO::CloseDatabase();
    UserMessages::install(nullptr);
    return ok;
}

void printSummary(const Sim::SimStats &s, int stations)
{
    say(QStringLiteral("--- station_simulator summary ---"));
    say(QStringLiteral("run time            %1 s").arg(s.seconds, 0, 'f', 1));
    say(QStringLiteral("stations            %1").arg(stations));
    say(QStringLiteral("connections         %1 established, %2 failed, %3 retries, %4 closed by the centre")
            .arg(s.connections)
            .arg(s.connectFailures)
            .arg(s.connectRetries)
            .arg(s.closedByCentre));
    say(QStringLiteral("packets sent by CN"));
    // CN 0 stands for packets without a CN and prints as "none"; the CN column is padded to width
    // 4.
    for (const auto &[cn, n] : s.sentByCn)
        say(QStringLiteral("  %1  %2").arg(cn == 0 ? QStringLiteral("none") : QString::number(cn), 4).arg(n));
    say(QStringLiteral("  total %1 (%2 per second), %3 bytes")
            .arg(s.totalSent())
            .arg(s.seconds > 0 ? double(s.totalSent()) / s.seconds : 0.0, 0, 'f', 1)
            .arg(s.bytesSent));
    QString requests;
    for (const auto &[cn, n] : s.requestsByCn)
        requests += QStringLiteral(" %1 x%2").arg(cn).arg(n);
    say(QStringLiteral("requests received  %1%2")
            .arg(requests.isEmpty() ? QStringLiteral(" none") : requests)
            .arg(s.binaryCommands ? QStringLiteral(", binary commands x%1").arg(s.binaryCommands) : QString()));
    // The malformed counters are indexed in the enum's order: BadCrc, BadLength, MissingTail.
    say(QStringLiteral("malformed sent      %1 %2, %3 %4, %5 %6")
            .arg(QString::fromLatin1(Sim::malformationName(Sim::Malformation::BadCrc)))
            .arg(s.malformed[0])
            .arg(QString::fromLatin1(Sim::malformationName(Sim::Malformation::BadLength)))
            .arg(s.malformed[1])
            .arg(QString::fromLatin1(Sim::malformationName(Sim::Malformation::MissingTail)))
            .arg(s.malformed[2]));
    say(QStringLiteral("errors              write %1, read %2, unreadable requests %3, not sent %4")
            .arg(s.writeErrors)
            .arg(s.readErrors)
            .arg(s.badRequests)
            .arg(s.notSent));
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("station_simulator"));
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Simulated HJ 212 water stations for a centre on this machine."));
    p.addHelpOption();
    // Options given without a value name are plain flags tested with isSet; a default applies only
    // to options that take a value.
    auto opt = [&p](const char *name, const char *help, const char *valueName = nullptr, const char *def = nullptr) {
        return addToolOption(p, name, help, valueName, def);
    };
    const auto host = opt("host", "Centre address; loopback only.", "address", "127.0.0.1");
    const auto port = opt("port", "Centre port.", "port", "2000");
    const auto stations = opt("stations", "Number of stations.", "n", "10");
    const auto reg = opt("register", "Only register the stations in the database of --config, then end.");
    const auto config = opt("config", "dbconfig.sys of the centre's database.", "file");
    const auto prefix = opt("sid-prefix", "First characters of the stations' MN.", "prefix", "SIM");
    const auto interval = opt("realtime-interval", "Seconds between real-time uploads; 0 = back to back.", "s", "30");
    const auto minute = opt("minute", "Minute data on or off.", "on|off", "off");
    const auto hour = opt("hour", "Hour data on or off.", "on|off", "off");
    const auto day = opt("day", "Day data on or off.", "on|off", "off");
    const auto minuteEvery = opt("minute-interval", "Seconds between minute-data uploads.", "s", "600");
    const auto hourEvery = opt("hour-interval", "Seconds between hour-data uploads.", "s", "3600");
    const auto dayEvery = opt("day-interval", "Seconds between day-data uploads.", "s", "86400");
    const auto runstatus = opt("runstatus", "Send equipment run status (CN 2021).");
    const auto runstatusEvery = opt("runstatus-interval", "Seconds between run-status uploads.", "s", "60");
    const auto runtime = opt("runtime", "Send yesterday's run times (CN 2041) after connecting.");
    const auto alarmRate = opt("alarm-rate", "Probability of an over-limit alarm per real-time packet.", "p", "0");
    const auto duration = opt("duration", "Length of the run in seconds.", "s", "60");
    const auto maxPackets = opt("max-packets", "Stop after so many packets (0: no bound).", "n", "0");
    const auto split = opt("split", "Cut packets over several writes of random sizes.");
    const auto malformedRate = opt("malformed-rate", "Probability of a broken real-time packet.", "p", "0");
    const auto seed = opt("seed", "Seed of the random values.", "n", "1");
    const auto factors = opt("factors", "Variables per station (1 to 10).", "n", "10");
    const auto maxRecords = opt("max-records", "Most records sent for one request of the centre.", "n", "48");
    const auto replay = opt("replay", "Play the lines of an .h212 recording, grouped by MN.", "file");
    const auto replayRate = opt("replay-rate", "Lines per second of the replay; 0 = as fast as possible.", "n", "0");
    // QCommandLineParser::process ends the program itself on --help or on an unknown option.
    p.process(app);

    const QString hostText = p.value(host);
    // The host is checked before any other option, and a refusal ends the run with ExitUsage.
    if (!Sim::isLoopbackHost(hostText)) {
        complain(
            QStringLiteral("refused: --host %1 is not a loopback address (127.0.0.0/8, ::1, localhost)").arg(hostText));
        return ExitUsage;
    }
    // Every value is parsed as a double and checked against an inclusive range: --port 70000 fails
    // as above 65535, "12abc" fails to convert. The value is returned even when bad, so every bad
    // option is reported before the program exits.
    auto number = [&p](const QCommandLineOption &o, double low, double high, bool *ok) {
        bool good = false;
        const double v = p.value(o).toDouble(&good);
        if (!good || v < low || v > high) {
            complain(QStringLiteral("invalid --%1: %2").arg(o.names().first(), p.value(o)));
            *ok = false;
        }
        return v;
    };
    // Case-insensitive: on, 1 and true mean on; off, 0 and false mean off; anything else is
    // reported as an error.
    auto onOff = [&p](const QCommandLineOption &o, bool *ok) {
        const QString v = p.value(o).toLower();
        if (v == QLatin1String("on") || v == QLatin1String("1") || v == QLatin1String("true"))
            return true;
        if (v == QLatin1String("off") || v == QLatin1String("0") || v == QLatin1String("false"))
            return false;
        complain(QStringLiteral("invalid --%1: %2 (on or off)").arg(o.names().first(), p.value(o)));
        *ok = false;
        return false;
    };
    bool ok = true;
    Sim::SimOptions o;
    o.host = hostText.trimmed().toStdString();
    // Integer options are truncated by the cast, so --stations 2.7 gives 2 stations.
    o.port = uint16_t(number(port, 1, 65535, &ok));
    const int count = int(number(stations, 0, 100000, &ok));
    o.realtimeInterval = number(interval, 0, 86400, &ok);
    o.minute = onOff(minute, &ok);
    o.hour = onOff(hour, &ok);
    o.day = onOff(day, &ok);
    o.minuteInterval = int(number(minuteEvery, 1, 86400, &ok));
    o.hourInterval = int(number(hourEvery, 1, 86400, &ok));
    o.dayInterval = int(number(dayEvery, 1, 7 * 86400, &ok));
    o.runStatus = p.isSet(runstatus);
    o.runStatusInterval = int(number(runstatusEvery, 1, 86400, &ok));
    o.runTime = p.isSet(runtime);
    o.alarmRate = number(alarmRate, 0, 1, &ok);
    o.duration = number(duration, 0.1, 7 * 86400, &ok);
    o.maxPackets = int64_t(number(maxPackets, 0, 1e12, &ok));
    o.split = p.isSet(split);
    o.malformedRate = number(malformedRate, 0, 1, &ok);
    o.seed = uint64_t(number(seed, 0, 1e15, &ok));
    o.factorCount = int(number(factors, 1, 10, &ok));
    o.maxRecords = int(number(maxRecords, 1, 100000, &ok));
    o.replayFile = p.value(replay);
    o.replayRate = number(replayRate, 0, 1e7, &ok);
    const QString sidPrefix = p.value(prefix);
    // With a prefix of at most 13 characters, at least one digit of the station number fits in the
    // 14-character MN.
    if (sidPrefix.size() > 13) {
        complain(QStringLiteral("invalid --sid-prefix: at most 13 characters"));
        ok = false;
    }
    if (p.isSet(reg) && !p.isSet(config)) {
        complain(QStringLiteral("--register needs --config"));
        ok = false;
    }
    if (!ok)
        return ExitUsage;

    // A recording takes precedence over the planned stations; --stations sets the number of
    // connections only when given explicitly, otherwise 0 is passed to the engine.
    if (!o.replayFile.isEmpty()) {
        o.replayConnections = p.isSet(stations) ? count : 0;
        Sim::SimEngine replayEngine(o);
        QString error;
        if (!replayEngine.loadReplay(&error)) {
            complain(error);
            return ExitUsage;
        }
        // With --register, the MNs found in the recording are registered and the program ends
        // without playing anything.
        if (p.isSet(reg))
            return registerReplayStations(p.value(config), replayEngine.replayStations()) ? 0 : ExitDatabase;
        say(QStringLiteral("replaying %1 over %2 connections to %3:%4")
                .arg(o.replayFile)
                .arg(replayEngine.stationCount())
                .arg(hostText)
                .arg(o.port));
        const Sim::SimStats s = replayEngine.run();
        printSummary(s, replayEngine.stationCount());
        // A replay counts as failed when no connection was established.
        return s.connections > 0 ? 0 : 1;
    }

    // Without --config, these planned stations are played as they are, without checking whether
    // the database knows them.
    QVector<Sim::StationEntry> list = Sim::plannedStations(sidPrefix, count);
    if (p.isSet(config)) {
        ConsoleMessages messages;
        UserMessages::install(&messages);
        DbConfig::setPath(p.value(config));
        if (!DBIO::OpenDatabase()) {
            complain(QStringLiteral("cannot open the database of ") + p.value(config));
            return ExitDatabase;
        }
        if (p.isSet(reg)) {
            const Sim::RegisterResult r = Sim::registerStations(list, o.factorCount);
            if (!r.ok) {
                complain(QStringLiteral("registering the stations failed"));
                DBIO::CloseDatabase();
                return ExitDatabase;
            }
            say(QStringLiteral("registered %1 stations, %2 already there").arg(r.inserted).arg(r.existing));
            // The service account serves only the stations assigned to it.
            const QString serviceUser = DbConfig::read(QStringLiteral("ServiceUser")).trimmed();
            if (!serviceUser.isEmpty()) {
                const int added = Sim::assignStations(serviceUser, list);
                if (added < 0)
                    complain(QStringLiteral("assigning the stations to %1 failed").arg(serviceUser));
                else
                    say(QStringLiteral("assigned %1 stations to %2").arg(added).arg(serviceUser));
            }
            // Registering is all: the stations are played by a run without --register.
            DBIO::CloseDatabase();
            UserMessages::install(nullptr);
            return 0;
        }
        // Without --register, the list is replaced by the stations already registered under the
        // prefix, at most count of them; finding fewer is only a warning, and the run goes on with
        // what was found.
        list = Sim::registeredStations(sidPrefix, count);
        DBIO::CloseDatabase();
        UserMessages::install(nullptr);
        if (list.size() < count)
            complain(QStringLiteral("only %1 registered stations with MN prefix %2").arg(list.size()).arg(sidPrefix));
    }
    Sim::SimEngine engine(o);
    engine.addStations(list);
    say(QStringLiteral("%1 stations to %2:%3 for %4 s").arg(list.size()).arg(hostText).arg(o.port).arg(o.duration));
    const Sim::SimStats s = engine.run();
    printSummary(s, engine.stationCount());
    // An empty list counts as success even though no connection can be made.
    return s.connections > 0 || list.isEmpty() ? 0 : 1;
}
