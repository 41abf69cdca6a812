// The scan and the buttons' operations against a fresh database on both backends, with the
// in-memory modem and with Gammu on the fake AT modem.
#include "AlarmNotifier.h"
#include "AlarmRows.h"
#include "Clock.h"
#include "DBIO.h"
#include "ModemRig.h"
#include "QtPrinters.h"
#include "TestDatabase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{
// Two registered stations: the mn values are what the alarm rows carry, and the site names are
// what the messages show.
const QString Mn1 = QStringLiteral("10000000000001");
const QString Mn2 = QStringLiteral("10000000000002");
const QString Site1 = QStringLiteral("一号站");
const QString Site2 = QStringLiteral("二号站");
const QString Number1 = QStringLiteral("13800000001");
const QString Number2 = QStringLiteral("13800000002");
// Half past ten: 24 hour boundaries back is ten o'clock of the day before.
const QDateTime Now(QDate(2024, 5, 2), QTime(10, 30, 0));

// The pane line the notifier writes for a message a number took; failedLine is the one for a
// number that refused it.
QString sentLine(const QString &number, const QString &text)
{
    return QStringLiteral("向手机号码:") + number + QStringLiteral("成功发送报警短信:") + text;
}
QString failedLine(const QString &number)
{
    return QStringLiteral("向") + number + QStringLiteral("发送报警信息失败，稍后系统会重发！");
}

// The pane's lines without their time.
QStringList lines(const StatusText &status)
{
    QStringList out;
    for (const QString &line : status.text().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        out << line.mid(21);
    return out;
}

// Builds the parts one notifier test needs, in this order: the fixed clock, a database with both
// stations, a ready modem rig whose settings are saved to a file in the database folder, and the
// notifier made from the rig's modem and that file. Teardown drops them in reverse order and gives
// the clock an empty time.
class NotifierFixture
{
protected:
    void setUpNotifier(Backend backend, RigKind kind)
    {
        Clock::setFixed(Now);
        db = std::make_unique<TestDatabase>(backend);
        db->addSite(Site1, Mn1);
        db->addSite(Site2, Mn2);
        rig = ModemRig::create(kind);
        ASSERT_TRUE(rig->ready());
        settingsFile = QDir(db->folder()).filePath(QStringLiteral("alarm_sms.ini"));
        ASSERT_TRUE(rig->settings().save(settingsFile));
        notifier = std::make_unique<AlarmNotifier>(rig->make(), settingsFile);
    }
    void tearDownNotifier()
    {
        notifier.reset();
        rig.reset();
        db.reset();
        Clock::setFixed({});
    }
    // Pumps events until the notifier reports idle, by default for up to 90 seconds; false means
    // it never got there.
    bool settle(int ms = 90000)
    {
        return QTest::qWaitFor([this] { return notifier->idle(); }, ms);
    }
    void scan()
    {
        notifier->AlarmScan();
        ASSERT_TRUE(settle());
    }
    void start()
    {
        notifier->StartService();
        ASSERT_TRUE(settle());
        ASSERT_TRUE(notifier->ServiceRunning());
    }
    QStringList paneLines() const { return lines(notifier->status()); }

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<ModemRig> rig;
    QString settingsFile;
    std::unique_ptr<AlarmNotifier> notifier;
};

class ScanTest : public ::testing::TestWithParam<std::tuple<Backend, RigKind>>, protected NotifierFixture
{
protected:
    void SetUp() override { setUpNotifier(std::get<0>(GetParam()), std::get<1>(GetParam())); }
    void TearDown() override { tearDownNotifier(); }
};

TEST_P(ScanTest, TheMessageWordsTheKindAsTheCentreDoes)
{
    DBIO::SetSiteProperty(Site1, QStringLiteral("smsnumber"), Number1);
    const QDateTime t(QDate(2024, 5, 2), QTime(9, 15, 7));
    // Three alarms a second apart with types 1, 0 and null. The null type is worded as type 1 is,
    // and 1234.0 is written without decimals.
    addAlarm(Mn1, t, QStringLiteral("011"), 12.5, 1);
    addAlarm(Mn1, t.addSecs(1), QStringLiteral("060"), 0.25, 0);
    addAlarm(Mn1, t.addSecs(2), QStringLiteral("B01"), 1234.0, QVariant());
    // There is no StartService here: the scan itself starts the modem, so the pane opens with the
    // start line.
    scan();

    const QStringList texts{
        QStringLiteral("2024-05-02 09:15:07 一号站 011 超标报警，超标值:12.5"),
        QStringLiteral("2024-05-02 09:15:08 一号站 060 超标恢复，超标值:0.25"),
        QStringLiteral("2024-05-02 09:15:09 一号站 B01 超标报警，超标值:1234"),
    };
    const QVector<ReceivedMessage> received = rig->accepted();
    ASSERT_EQ(received.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // Each number goes to the modem with 86 put in front.
        EXPECT_EQ(received[i].to, QStringLiteral("86") + Number1);
        EXPECT_EQ(received[i].text, texts[i]);
    }
    EXPECT_EQ(paneLines(), (QStringList{QStringLiteral("启动短信设备成功！"), sentLine(Number1, texts[0]),
                                        sentLine(Number1, texts[1]), sentLine(Number1, texts[2])}));
    // Each alarm row ends up flagged 2 with the number and a send time.
    for (int i = 0; i < 3; ++i) {
        const AlarmRow row = alarmRow(Mn1, t.addSecs(i), QStringList{"011", "060", "B01"}[i]);
        EXPECT_EQ(row.flag, 2);
        EXPECT_EQ(row.phonenumber, Number1);
        EXPECT_TRUE(row.hasSmsTime);
    }
}

TEST_P(ScanTest, ALongStationNameGoesWholeWithTheValueAtItsEnd)
{
    const QString longName =
        QStringLiteral("某某市某某区某某河流域国家地表水水质自动监测站第三号断面（下游）水质自动站");
    const QString mn = QStringLiteral("10000000000003");
    db->addSite(longName, mn);
    DBIO::SetSiteProperty(longName, QStringLiteral("smsnumber"), Number1);
    const QDateTime t(QDate(2024, 5, 2), QTime(9, 15, 7));
    addAlarm(mn, t, QStringLiteral("011"), 123.456, 1);
    scan();

    const QString text =
        QStringLiteral("2024-05-02 09:15:07 ") + longName + QStringLiteral(" 011 超标报警，超标值:123.456");
    ASSERT_GT(text.size(), 70); // more than one UCS-2 message holds
    const QVector<ReceivedMessage> received = rig->accepted();
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].text, text);
    // Only the Gammu rig reports how many parts a message went in; the in-memory one just gets the
    // whole text.
    if (std::get<1>(GetParam()) == RigKind::Gammu) {
        EXPECT_EQ(received[0].parts, 2);
    }
    EXPECT_EQ(alarmRow(mn, t, QStringLiteral("011")).flag, 2);
}

TEST_P(ScanTest, OnlyTheSecondNumberTakesTheMessageAndTheAlarmIsMarkedWithTheWholeList)
{
    // Numbers are joined with '#'. The first is refused, so the message only goes to the second,
    // yet the row keeps the whole list and counts once as sent.
    const QString list = Number1 + QLatin1Char('#') + Number2;
    DBIO::SetSiteProperty(Site1, QStringLiteral("smsnumber"), list);
    const QDateTime t(QDate(2024, 5, 2), QTime(8, 0, 0));
    addAlarm(Mn1, t, QStringLiteral("011"), 30.0, 1);
    rig->refuse(Number1);
    scan();

    const QString text = QStringLiteral("2024-05-02 08:00:00 一号站 011 超标报警，超标值:30");
    const QVector<ReceivedMessage> received = rig->accepted();
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0].to, QStringLiteral("86") + Number2);
    EXPECT_EQ(paneLines(),
              (QStringList{QStringLiteral("启动短信设备成功！"), failedLine(Number1), sentLine(Number2, text)}));
    const AlarmRow row = alarmRow(Mn1, t, QStringLiteral("011"));
    EXPECT_EQ(row.flag, 2);
    EXPECT_EQ(row.phonenumber, list);
    EXPECT_EQ(DBIO::GetValue(QStringLiteral("select count(*) from alarm where flag=2")).toInt(), 1);
}

TEST_P(ScanTest, AListEndingInAHashWritesOneFailureLine)
{
    // A trailing '#' leaves an empty entry after the number. That entry fails with an empty number
    // in its line, while the real number still takes the message and the row is flagged.
    DBIO::SetSiteProperty(Site1, QStringLiteral("smsnumber"), Number1 + QLatin1Char('#'));
    const QDateTime t(QDate(2024, 5, 2), QTime(8, 0, 0));
    addAlarm(Mn1, t, QStringLiteral("011"), 30.0, 1);
    scan();

    EXPECT_EQ(rig->accepted().size(), 1);
    EXPECT_EQ(paneLines().filter(QStringLiteral("发送报警信息失败")), QStringList{failedLine(QString())});
    EXPECT_EQ(alarmRow(Mn1, t, QStringLiteral("011")).flag, 2);
}

TEST_P(ScanTest, OnlyAlarmsOfTheLast24HourBoundariesAreEverSent)
{
    DBIO::SetSiteProperty(Site1, QStringLiteral("smsnumber"), Number1);
    const QDateTime boundary24(QDate(2024, 5, 1), QTime(10, 0, 0));  // 24 hour boundaries back
    const QDateTime boundary25(QDate(2024, 5, 1), QTime(9, 59, 59)); // 25
    // With Now at 10:30 on May 2, this is 09:30 on May 1, older than the 10:00 limit.
    const QDateTime hours25 = Now.addSecs(-25 * 3600);               // 25 hours old
    addAlarm(Mn1, boundary24, QStringLiteral("011"), 1.0, 1);
    addAlarm(Mn1, boundary25, QStringLiteral("011"), 2.0, 1);
    addAlarm(Mn1, hours25, QStringLiteral("060"), 3.0, 1);
    scan();
    // A second scan sends nothing more: the sent row is flagged 2, and the two older rows stay
    // outside the window.
    scan();

    const QVector<ReceivedMessage> received = rig->accepted();
    ASSERT_EQ(received.size(), 1);
    EXPECT_TRUE(received[0].text.startsWith(QStringLiteral("2024-05-01 10:00:00 ")));
    EXPECT_EQ(alarmRow(Mn1, boundary24, QStringLiteral("011")).flag, 2);
    EXPECT_EQ(alarmRow(Mn1, boundary25, QStringLiteral("011")).flag, 1);
    EXPECT_EQ(alarmRow(Mn1, hours25, QStringLiteral("060")).flag, 1);
}

TEST_P(ScanTest, AStationWithoutNumbersKeepsItsAlarmsWithoutAWord)
{
    DBIO::SetSiteProperty(Site1, QStringLiteral("smsnumber"), Number1);
    const QDateTime t(QDate(2024, 5, 2), QTime(9, 0, 0));
    // Station 2 has no numbers, so its alarm is left at flag 1 and the pane never names it, while
    // station 1's later alarm still goes.
    addAlarm(Mn2, t, QStringLiteral("011"), 5.0, 1);
    addAlarm(Mn1, t.addSecs(5), QStringLiteral("011"), 6.0, 1);
    scan();

    const QVector<ReceivedMessage> received = rig->accepted();
    ASSERT_EQ(received.size(), 1);
    EXPECT_TRUE(received[0].text.contains(Site1));
    EXPECT_TRUE(paneLines().filter(Site2).isEmpty());
    EXPECT_EQ(alarmRow(Mn2, t, QStringLiteral("011")).flag, 1);
    EXPECT_EQ(alarmRow(Mn1, t.addSecs(5), QStringLiteral("011")).flag, 2);
}

TEST_P(ScanTest, AModemThatStopsAnsweringIsReportedAndNothingIsMarked)
{
    DBIO::SetSiteProperty(Site1, QStringLiteral("smsnumber"), Number1);
    start();
    // The service is started first, so the scan finds a running modem that has stopped answering.
    rig->stopAnswering();
    const QDateTime t(QDate(2024, 5, 2), QTime(9, 0, 0));
    addAlarm(Mn1, t, QStringLiteral("011"), 5.0, 1);
    scan();

    EXPECT_TRUE(rig->accepted().isEmpty());
    EXPECT_EQ(paneLines().last(), QStringLiteral("短信设备工作不正常，请检查设备!"));
    EXPECT_TRUE(paneLines().filter(QStringLiteral("发送")).isEmpty());
    EXPECT_EQ(alarmRow(Mn1, t, QStringLiteral("011")).flag, 1);
    // The failure does not stop the service, and the row stays 1 for a later scan.
    EXPECT_TRUE(notifier->ServiceRunning());
}

TEST_P(ScanTest, AnAlarmThatNoNumberTookIsSentAgainByTheNextScan)
{
    DBIO::SetSiteProperty(Site1, QStringLiteral("smsnumber"), Number1);
    const QDateTime t(QDate(2024, 5, 2), QTime(9, 0, 0));
    addAlarm(Mn1, t, QStringLiteral("011"), 5.0, 1);
    // On the first scan the only number refuses, so the row stays 1. After the rig accepts again,
    // the next scan sends and flags it, and the pane holds the failure line and then the success
    // line.
    rig->refuse(Number1);
    scan();
    EXPECT_EQ(alarmRow(Mn1, t, QStringLiteral("011")).flag, 1);
    EXPECT_TRUE(rig->accepted().isEmpty());

    rig->accept();
    scan();
    EXPECT_EQ(alarmRow(Mn1, t, QStringLiteral("011")).flag, 2);
    EXPECT_EQ(rig->accepted().size(), 1);
    EXPECT_EQ(paneLines().filter(QStringLiteral("发送")),
              (QStringList{failedLine(Number1), sentLine(Number1, rig->accepted()[0].text)}));
}

TEST_P(ScanTest, WithoutSmsAlertTheModemWaitsForTheFirstScan)
{
    // With smsalert 0, startUp only writes its notice and runs Timer1 every 30 seconds. The modem
    // stays closed until the first scan opens it.
    DBIO::SetCenterProperty(QStringLiteral("smsalert"), QStringLiteral("0"));
    notifier->startUp();
    ASSERT_TRUE(settle());
    EXPECT_EQ(paneLines(), QStringList{QStringLiteral("中心参数设置中未开启短信报警服务！")});
    EXPECT_FALSE(notifier->ServiceRunning());
    EXPECT_FALSE(rig->opened());
    EXPECT_TRUE(notifier->Timer1().isActive());
    EXPECT_EQ(notifier->Timer1().interval(), 30000);

    DBIO::SetSiteProperty(Site1, QStringLiteral("smsnumber"), Number1);
    addAlarm(Mn1, QDateTime(QDate(2024, 5, 2), QTime(9, 0, 0)), QStringLiteral("011"), 5.0, 1);
    scan();
    EXPECT_TRUE(notifier->ServiceRunning());
    // The second line is the start line, after the startup notice.
    EXPECT_EQ(paneLines().mid(1, 1), QStringList{QStringLiteral("启动短信设备成功！")});
    EXPECT_EQ(rig->accepted().size(), 1);
}

TEST_P(ScanTest, WithSmsAlertTheModemStartsAtOnce)
{
    // With smsalert 1, startUp opens the modem itself, and the start line is the only one.
    DBIO::SetCenterProperty(QStringLiteral("smsalert"), QStringLiteral("1"));
    notifier->startUp();
    ASSERT_TRUE(settle());
    EXPECT_EQ(paneLines(), QStringList{QStringLiteral("启动短信设备成功！")});
    EXPECT_TRUE(notifier->ServiceRunning());
    EXPECT_TRUE(rig->opened());
}

INSTANTIATE_TEST_SUITE_P(BackendsAndModems, ScanTest,
                         ::testing::Combine(::testing::ValuesIn(TestDatabase::backends()),
                                            ::testing::Values(RigKind::Fake, RigKind::Gammu)),
                         [](const auto &info) {
                             // Test names join the backend's name and the rig's name with an
                             // underscore.
                             return TestDatabase::name(std::get<0>(info.param)) + "_" +
                                    ModemRig::name(std::get<1>(info.param));
                         });

// The operations around the scan, with the in-memory modem.
class NotifierTest : public ::testing::TestWithParam<Backend>, protected NotifierFixture, public ModemPrompter
{
protected:
    // All these tests use the in-memory modem, and the test itself answers the notifier's
    // questions as its prompter.
    void SetUp() override
    {
        setUpNotifier(GetParam(), RigKind::Fake);
        notifier->setPrompter(this);
    }
    void TearDown() override { tearDownNotifier(); }
    // Reaches the state shared with the modem the notifier holds. The cast holds because SetUp
    // always builds RigKind::Fake.
    FakeModem::State &modem() { return *static_cast<FakeRig &>(*rig).state; }

    // Records the question. Without an answer it declines. With one, it sets the fake modem to
    // start Ready and returns whether the notifier saved the new settings, so the retry can
    // succeed.
    bool portUnavailable(const QString &port) override
    {
        asked << QStringLiteral("port ") + port;
        if (!answer.has_value())
            return false;
        modem().start = SmsModem::Start::Ready;
        return notifier->saveSettings(*answer);
    }
    // Records the question and always declines.
    bool serviceCentreMissing() override
    {
        asked << QStringLiteral("service centre");
        return false;
    }
    QStringList asked;
    std::optional<ModemSettings> answer;
};

TEST_P(NotifierTest, TheButtonsSayWhatTheyFind)
{
    struct Step {
        const char *what;
        std::function<void(AlarmNotifier &)> press;
        const char *line;
    };
    const QVector<Step> steps{
        {"check while stopped", &AlarmNotifier::CheckDevice, "短信发送服务器尚未开启!"},
        {"stop while stopped", &AlarmNotifier::StopService, "短信服务已经停止!"},
        {"start", &AlarmNotifier::StartService, "启动短信设备成功！"},
        {"start while running", &AlarmNotifier::StartService, "短信服务已正常启动!"},
        {"check while running", &AlarmNotifier::CheckDevice, "短信设备工作正常!"},
        {"stop", &AlarmNotifier::StopService, "短信设备停止"},
        {"check after the stop", &AlarmNotifier::CheckDevice, "短信发送服务器尚未开启!"},
    };
    for (const Step &step : steps) {
        step.press(*notifier);
        ASSERT_TRUE(settle()) << step.what;
        EXPECT_EQ(paneLines().last(), QString::fromUtf8(step.line)) << step.what;
    }
    // The expected calls begin with StartSMS and end with EndSMS, so the presses before the start
    // and the check after the stop reach no modem call.
    EXPECT_EQ(modem().callsNow(), (QStringList{"StartSMS", "CheckDevice", "CheckDevice", "EndSMS"}));
}

TEST_P(NotifierTest, ADeviceThatStopsAnsweringIsNeitherCheckedGoodNorStopped)
{
    start();
    // Once the modem stops answering, both check and stop report the same failure line. The stop
    // leaves the service running and never calls EndSMS.
    modem().answers = false;
    notifier->CheckDevice();
    ASSERT_TRUE(settle());
    EXPECT_EQ(paneLines().last(), QStringLiteral("短信设备工作异常!"));
    notifier->StopService();
    ASSERT_TRUE(settle());
    EXPECT_EQ(paneLines().last(), QStringLiteral("短信设备工作异常!"));
    EXPECT_TRUE(notifier->ServiceRunning());
    EXPECT_FALSE(modem().callsNow().contains(QStringLiteral("EndSMS")));
}

TEST_P(NotifierTest, APortThatCannotBeOpenedAsksForTheSettingsAndStartsWithTheNewOnes)
{
    modem().start = SmsModem::Start::PortUnavailable;
    ModemSettings wanted;
    wanted.port = QStringLiteral("/dev/ttyS3");
    wanted.speed = 9600;
    wanted.serviceCentre = QStringLiteral("+8613800100500");

    // Declined: the start fails, and the scan says the service has not started.
    notifier->AlarmScan();
    ASSERT_TRUE(settle());
    // The question is asked once, naming the port from the rig's saved settings.
    EXPECT_EQ(asked, QStringList{QStringLiteral("port ") + rig->settings().port});
    EXPECT_EQ(paneLines(), (QStringList{QStringLiteral("启动短信设备失败！"), QStringLiteral("短信服务尚未启动!")}));

    // Accepted with new settings: the start is tried again with them.
    answer = wanted;
    notifier->StartService();
    ASSERT_TRUE(settle());
    EXPECT_EQ(paneLines().last(), QStringLiteral("启动短信设备成功！"));
    const QVector<ModemSettings> used = modem().startedWith;
    // There are three starts. The scan's start comes first. StartService then tries the old
    // settings, asks, and gets the new ones saved. Its retry runs with the new settings, which the
    // file also holds.
    ASSERT_EQ(used.size(), 3);
    EXPECT_EQ(used[2], wanted);
    EXPECT_EQ(ModemSettings::load(settingsFile), wanted);
}

TEST_P(NotifierTest, NoServiceCentreNumberShowsTheSettings)
{
    // A missing service centre number asks its own question, declined here, and only the failure
    // line follows.
    modem().start = SmsModem::Start::NoServiceCentre;
    notifier->StartService();
    ASSERT_TRUE(settle());
    EXPECT_EQ(asked, QStringList{QStringLiteral("service centre")});
    EXPECT_EQ(paneLines(), QStringList{QStringLiteral("启动短信设备失败！")});
}

TEST_P(NotifierTest, SendsRunOffTheWindowThreadAndAScanDoesNotBeginWhileOneSends)
{
    DBIO::SetSiteProperty(Site1, QStringLiteral("smsnumber"), Number1 + QLatin1Char('#') + Number2);
    addAlarm(Mn1, QDateTime(QDate(2024, 5, 2), QTime(9, 0, 0)), QStringLiteral("011"), 5.0, 1);
    start();
    // Two numbers at 700 ms each make a scan of at least 1400 ms.
    modem().sendMs = 700;

    QElapsedTimer clock;
    clock.start();
    notifier->AlarmScan();
    // AlarmScan returns within 300 ms, before even one send finishes, so the sends happen off this
    // thread.
    EXPECT_LT(clock.elapsed(), 300);
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        ++ticks;
        notifier->AlarmScan(); // Timer1 firing again while the first scan sends
    });
    // Every 50 ms the timer scans again while the first scan sends. More than ten ticks shows the
    // event loop kept running, and exactly two messages show none of those scans sent again.
    tick.start(50);
    ASSERT_TRUE(settle());
    tick.stop();
    EXPECT_GE(clock.elapsed(), 1400);
    EXPECT_GT(ticks, 10); // the window's events went on
    EXPECT_EQ(modem().messagesNow().size(), 2);
    EXPECT_EQ(DBIO::GetValue(QStringLiteral("select flag from alarm")).toInt(), 2);
}

TEST_P(NotifierTest, TheEndLetsTheMessageOnItsWayFinishMarksItAndSendsNoMore)
{
    DBIO::SetSiteProperty(Site1, QStringLiteral("smsnumber"), Number1);
    const QDateTime t(QDate(2024, 5, 2), QTime(9, 0, 0));
    for (int i = 0; i < 3; ++i)
        addAlarm(Mn1, t.addSecs(i), QStringLiteral("011"), 5.0, 1);
    start();
    modem().sendMs = 600;
    notifier->AlarmScan();
    // Waits until the first of three sends has begun, then shuts down while it is still inside the
    // modem's 600 ms.
    ASSERT_TRUE(QTest::qWaitFor([&] { return modem().callsNow().filter(QStringLiteral("send")).size() == 1; }, 5000));
    notifier->shutdown();

    const QStringList calls = modem().callsNow();
    EXPECT_EQ(calls.filter(QStringLiteral("send")).size(), 1);
    // The message under way completes and is the only one flagged, and EndSMS comes last. A scan
    // after shutdown leaves the notifier idle at once.
    EXPECT_EQ(calls.last(), QStringLiteral("EndSMS"));
    EXPECT_EQ(DBIO::GetValue(QStringLiteral("select count(*) from alarm where flag=2")).toInt(), 1);
    EXPECT_EQ(alarmRow(Mn1, t, QStringLiteral("011")).flag, 2);
    EXPECT_FALSE(notifier->ServiceRunning());
    notifier->AlarmScan();
    EXPECT_TRUE(notifier->idle());
}

INSTANTIATE_TEST_SUITE_P(Backends, NotifierTest, ::testing::ValuesIn(TestDatabase::backends()), BackendName());
} // namespace
