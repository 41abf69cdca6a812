// The window of alarm_sms over the in-memory modem, on both backends.
#include "Form1.h"
#include "Clock.h"
#include "DBIO.h"
#include "FakeModem.h"
#include "QtPrinters.h"
#include "SmsAsk.h"
#include "TestDatabase.h"
#include "frmSmsSettings.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

namespace
{
// Answers the questions and the settings dialog, and keeps what was asked.
struct Answers {
    // Each text given to the question handler or the message handler is added in the order asked,
    // so a test can compare the whole list at once.
    QStringList questions;
    // Every question gets this answer; tests change it between clicks to take both branches.
    bool yes = true;
    int settingsShown = 0;
    // When empty, the settings handler counts the call and returns false. When set, it copies
    // these settings into the caller's ModemSettings and returns true.
    std::optional<ModemSettings> settings;

    Answers()
    {
        // The three handlers capture this, so they must not outlive the Answers. The destructor
        // removes them again.
        SmsAsk::setHandlers(
            [this](const QString &text) {
                questions << text;
                return yes;
            },
            [this](const QString &text) { questions << text; },
            [this](ModemSettings &s) {
                ++settingsShown;
                if (!settings)
                    return false;
                s = *settings;
                return true;
            });
    }
    // Clearing the handlers keeps a later test or SmsAsk call from reaching a destroyed Answers.
    ~Answers() { SmsAsk::setHandlers({}, {}, {}); }
};

// Every test runs once for each Backend in TestDatabase::backends().
class Form1Test : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        // A fixed clock makes the timestamps exact, so expected lines can start with "2024-05-02
        // 10:30:00  ".
        Clock::setFixed(QDateTime(QDate(2024, 5, 2), QTime(10, 30, 0)));
        db = std::make_unique<TestDatabase>(GetParam());
        auto fake = std::make_unique<FakeModem>();
        // The shared state is taken before the FakeModem is moved into the notifier, so the test
        // can still read its calls and change its start answer.
        modem = fake->state;
        // The settings file is kept in this test database's own folder, so each test starts
        // without saved modem settings.
        settingsFile = QDir(db->folder()).filePath(QStringLiteral("alarm_sms.ini"));
        notifier = std::make_unique<AlarmNotifier>(std::move(fake), settingsFile);
        // The form holds the notifier by reference, so the notifier must be built first and
        // destroyed after the form.
        form = std::make_unique<Form1>(*notifier);
    }
    void TearDown() override
    {
        // Teardown runs in reverse order of dependence: form, then notifier, then database. Only
        // then is the clock released.
        form.reset();
        notifier.reset();
        db.reset();
        Clock::setFixed({});
    }
    bool settle()
    {
        // This runs the event loop for up to 10 s until the notifier is idle. It returns false on
        // timeout, and callers assert on that.
        return QTest::qWaitFor([this] { return notifier->idle(); }, 10000);
    }
    void click(const QString &caption)
    {
        // The ASSERTs here return only from this helper, but gtest still records the failure for
        // the test.
        QPushButton *b = form->button(caption);
        ASSERT_NE(b, nullptr) << caption.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
        ASSERT_TRUE(settle());
    }
    // Each appended line starts with a break, so after splitting on '\n' the last piece is the
    // newest line.
    QString lastLine() const { return form->txtServerStatus()->toPlainText().split(QLatin1Char('\n')).last(); }

    // Declared first, so the SmsAsk handlers exist before SetUp builds the form and are removed
    // last.
    Answers answers;
    std::unique_ptr<TestDatabase> db;
    std::shared_ptr<FakeModem::State> modem;
    QString settingsFile;
    std::unique_ptr<AlarmNotifier> notifier;
    std::unique_ptr<Form1> form;
};

TEST_P(Form1Test, TheWindowHasItsCaptionPaneAndSixButtons)
{
    EXPECT_EQ(form->windowTitle(), QStringLiteral("短信报警服务器(B)"));
    const QStringList captions{QStringLiteral("检测设备"), QStringLiteral("启动服务"), QStringLiteral("停止服务"),
                               QStringLiteral("短信设置"), QStringLiteral(" 清空"),    QStringLiteral("  关闭")};
    for (const QString &caption : captions)
        EXPECT_NE(form->button(caption), nullptr) << caption.toStdString();
    // Exactly six push buttons exist among all of the form's descendants, not only the six
    // captions above.
    EXPECT_EQ(form->findChildren<QPushButton *>().size(), 6);
    EXPECT_EQ(form->txtServerStatus()->objectName(), QStringLiteral("txtServerStatus"));
    EXPECT_TRUE(form->txtServerStatus()->isReadOnly());
    EXPECT_EQ(form->txtServerStatus()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_NE(qobject_cast<QGroupBox *>(form->txtServerStatus()->parentWidget()), nullptr);
    EXPECT_EQ(form->mnuTray()->title(), QStringLiteral("托盘"));
    ASSERT_EQ(form->mnuTray()->actions().size(), 1);
    EXPECT_EQ(form->mnuTray()->actions()[0]->text(), QStringLiteral("退出"));
}

TEST_P(Form1Test, StartUpWithoutATrayLeavesTheWindowMinimisedNotLost)
{
    // With smsalert set to "0", startUp only logs the reason, and the modem is never called.
    DBIO::SetCenterProperty(QStringLiteral("smsalert"), QStringLiteral("0"));
    form->startUp();
    ASSERT_TRUE(settle());
    EXPECT_EQ(lastLine(), QStringLiteral("2024-05-02 10:30:00  中心参数设置中未开启短信报警服务！"));
    EXPECT_TRUE(modem->callsNow().isEmpty());
    // Where there is no tray, the window must stay reachable as a minimised window instead of
    // being hidden.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        EXPECT_FALSE(form->isVisible());
    } else {
        EXPECT_EQ(form->tray(), nullptr);
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(form->isMinimized());
    }

    // The close box and "  关闭" hide the window the same way; the program goes on.
    form->bringToFront();
    EXPECT_FALSE(form->isMinimized());
    form->close();
    EXPECT_TRUE(form->isMinimized() || !form->isVisible());
    form->bringToFront();
    click(QStringLiteral("  关闭"));
    EXPECT_TRUE(form->isMinimized() || !form->isVisible());
    // Closing only hides the window; the notifier's timer keeps running.
    EXPECT_TRUE(notifier->Timer1().isActive());
}

TEST_P(Form1Test, TheButtonsWriteTheirLinesAndTheNewestStaysInView)
{
    form->show();
    click(QStringLiteral("检测设备"));
    EXPECT_TRUE(lastLine().endsWith(QStringLiteral("  短信发送服务器尚未开启!")));
    click(QStringLiteral("启动服务"));
    EXPECT_TRUE(lastLine().endsWith(QStringLiteral("  启动短信设备成功！")));
    click(QStringLiteral("检测设备"));
    EXPECT_TRUE(lastLine().endsWith(QStringLiteral("  短信设备工作正常!")));
    click(QStringLiteral("停止服务"));
    EXPECT_TRUE(lastLine().endsWith(QStringLiteral("  短信设备停止")));
    // Sixty lines overflow the pane, so the scroll position and cursor checks below mean
    // something.
    for (int i = 0; i < 60; ++i)
        notifier->status().AppendStatusLine(QStringLiteral("第%1行").arg(i));
    QScrollBar *bar = form->txtServerStatus()->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(form->txtServerStatus()->viewport()->rect().contains(form->txtServerStatus()->cursorRect()));
    // characterCount includes the document's closing paragraph separator, so count minus one is
    // the position at the very end of the text.
    EXPECT_EQ(form->txtServerStatus()->textCursor().position(),
              form->txtServerStatus()->document()->characterCount() - 1);

    click(QStringLiteral(" 清空"));
    EXPECT_TRUE(form->txtServerStatus()->toPlainText().isEmpty());
    // Clearing empties the notifier's StatusText as well as the widget.
    EXPECT_TRUE(notifier->status().text().isEmpty());
}

TEST_P(Form1Test, ThePaneFollowsTheFiveThousandCharacterRule)
{
    // Two 3000-character lines plus their breaks and times exceed 5000. The third append therefore
    // empties the pane first, and only that line remains.
    const QString block(3000, QLatin1Char('x'));
    notifier->status().AppendStatusLine(block);
    notifier->status().AppendStatusLine(block);
    EXPECT_GT(form->txtServerStatus()->toPlainText().size(), 5000);
    notifier->status().AppendStatusLine(QStringLiteral("新的一行"));
    EXPECT_EQ(form->txtServerStatus()->toPlainText(), QStringLiteral("\n2024-05-02 10:30:00  新的一行"));
}

TEST_P(Form1Test, TheExitAsksFirstAndEndsTheModem)
{
    click(QStringLiteral("启动服务"));
    // Counts exitRequested emissions across both triggers.
    QSignalSpy ended(form.get(), &Form1::exitRequested);
    // A "no" answer must leave everything running: no signal and no EndSMS.
    answers.yes = false;
    form->mnuTray()->actions()[0]->trigger();
    EXPECT_EQ(answers.questions, QStringList{QStringLiteral("真的退出短信报警服务器程序吗？")});
    EXPECT_EQ(ended.count(), 0);
    EXPECT_FALSE(modem->callsNow().contains(QStringLiteral("EndSMS")));

    answers.yes = true;
    form->mnuTray()->actions()[0]->trigger();
    EXPECT_EQ(ended.count(), 1);
    // EndSMS is the last modem call, and the service and timer are both stopped.
    EXPECT_EQ(modem->callsNow().last(), QStringLiteral("EndSMS"));
    EXPECT_FALSE(notifier->ServiceRunning());
    EXPECT_FALSE(notifier->Timer1().isActive());
}

TEST_P(Form1Test, TheRightButtonOnTheWindowOpensTheTrayMenu)
{
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // A right press near the window's corner must open the tray menu. The menu is hidden
    // afterwards so it does not stay open into the next test.
    QTest::mousePress(form.get(), Qt::RightButton, {}, QPoint(3, 3));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->mnuTray()->isVisible(); }, 2000));
    form->mnuTray()->hide();
}

TEST_P(Form1Test, APortThatCannotBeOpenedAsksWhetherToSetItNow)
{
    // The saved port is the one named in the question below.
    ModemSettings old;
    old.port = QStringLiteral("/dev/ttyUSB7");
    ASSERT_TRUE(old.save(settingsFile));
    modem->start = SmsModem::Start::PortUnavailable;

    answers.yes = false;
    click(QStringLiteral("启动服务"));
    EXPECT_EQ(answers.questions, QStringList{QStringLiteral("无法打开端口/dev/ttyUSB7! 现在设置吗?")});
    EXPECT_EQ(answers.settingsShown, 0);
    EXPECT_TRUE(lastLine().endsWith(QStringLiteral("  启动短信设备失败！")));

    // Yes, and the settings dialog saved: the start is tried with the new port.
    answers.yes = true;
    ModemSettings fixed = old;
    fixed.port = QStringLiteral("/dev/ttyUSB0");
    answers.settings = fixed;
    // The port opens once the new settings are there.
    QObject::connect(notifier.get(), &AlarmNotifier::problem, [this] {
        // The fake's state is changed under its mutex, the same one the test locks below before
        // reading startedWith.
        std::lock_guard lock(modem->mutex);
        modem->start = SmsModem::Start::Ready;
    });
    click(QStringLiteral("启动服务"));
    EXPECT_EQ(answers.settingsShown, 1);
    EXPECT_TRUE(lastLine().endsWith(QStringLiteral("  启动短信设备成功！")));
    // The dialog's settings were written to the file before the retry.
    EXPECT_EQ(ModemSettings::load(settingsFile), fixed);
    std::lock_guard lock(modem->mutex);
    ASSERT_FALSE(modem->startedWith.isEmpty());
    EXPECT_EQ(modem->startedWith.last().port, QStringLiteral("/dev/ttyUSB0"));
}

TEST_P(Form1Test, TheSettingsButtonSavesWhatTheDialogGives)
{
    ModemSettings wanted;
    wanted.port = QStringLiteral("/dev/ttyS1");
    wanted.speed = 9600;
    wanted.serviceCentre = QStringLiteral("+8613800100500");
    answers.settings = wanted;
    click(QStringLiteral("短信设置"));
    EXPECT_EQ(ModemSettings::load(settingsFile), wanted);
}

TEST(frmSmsSettings, ShowsAndReturnsThePortSpeedAndServiceCentre)
{
    ModemSettings s;
    s.port = QStringLiteral("/dev/ttyUSB3");
    s.speed = 19200;
    s.serviceCentre = QStringLiteral("+8613800100500");
    frmSmsSettings dialog(s);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("短信设置"));
    EXPECT_EQ(dialog.port()->currentText(), s.port);
    EXPECT_EQ(dialog.speed()->currentText(), QStringLiteral("19200"));
    EXPECT_EQ(dialog.serviceCentre()->text(), s.serviceCentre);
    EXPECT_EQ(dialog.settings(), s);

    // The surrounding blanks are trimmed from the port on the way out.
    dialog.port()->setCurrentText(QStringLiteral(" /dev/ttyACM0 "));
    dialog.speed()->setCurrentIndex(dialog.speed()->findText(QStringLiteral("115200")));
    dialog.serviceCentre()->clear();
    QTest::keyClicks(dialog.serviceCentre(), QStringLiteral("+86abc138"));
    const ModemSettings edited = dialog.settings();
    EXPECT_EQ(edited.port, QStringLiteral("/dev/ttyACM0"));
    EXPECT_EQ(edited.speed, 115200);
    // The leading '+' is kept, while the letters are dropped.
    EXPECT_EQ(edited.serviceCentre, QStringLiteral("+86138")); // digits only
}

// BackendName turns each Backend into the instance's name.
INSTANTIATE_TEST_SUITE_P(Backends, Form1Test, ::testing::ValuesIn(TestDatabase::backends()), BackendName());
} // namespace
