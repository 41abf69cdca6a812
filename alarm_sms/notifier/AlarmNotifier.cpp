/*
 * Runs the SMS alarm work as a FIFO of operations on the user-interface thread; each operation
 * ends by calling finished(), which starts the next, so only one runs at a time. Modem calls are
 * queued onto m_modemContext, which lives on m_thread, and their results come back as queued calls
 * on this object. A scan checks the device, sends each job's numbers on the modem thread, and
 * posts one result per message; reportSend logs it and marks the alarm sent. shutdown drops queued
 * work, ends the modem on its thread, waits for the thread, then drains the posted results.
 */
#include "AlarmNotifier.h"

#include "AlarmStore.h"
#include "Clock.h"
#include "DBIO.h"
#include "SmsText.h"
#include "TimeRange.h"

#include <QCoreApplication>

#include <exception>

namespace
{
struct StartOutcome {
    SmsModem::Start start = SmsModem::Start::NoAnswer;
    QString why;
};

struct CheckOutcome {
    bool answers = false;
    QString why;
    QString unexpected; // "number:description" of an error the modem did not expect
};

QString unexpected(const std::exception &e)
{
    // An exception text such as "timeout" becomes "-1:timeout".
    return QStringLiteral("-1:") + QString::fromLocal8Bit(e.what());
}
} // namespace

AlarmNotifier::AlarmNotifier(std::unique_ptr<SmsModem> modem, const QString &settingsFile, QObject *parent)
    : QObject(parent), m_modem(std::move(modem)), m_settingsFile(settingsFile)
{
    m_thread.setObjectName(QStringLiteral("modem"));
    // It has no parent because it is moved to another thread; shutdown deletes it once that thread
    // has ended.
    m_modemContext = new QObject;
    m_modemContext->moveToThread(&m_thread);
    m_thread.start();
    connect(&m_timer1, &QTimer::timeout, this, &AlarmNotifier::AlarmScan);
}

AlarmNotifier::~AlarmNotifier()
{
    shutdown();
}

// Both steps are queued, work on the modem thread and done back on this object, so done runs only
// while this thread's event loop runs; the result must be movable.
template <typename Work, typename Done> void AlarmNotifier::onModem(Work work, Done done)
{
    QMetaObject::invokeMethod(
        m_modemContext,
        [this, work = std::move(work), done = std::move(done)]() mutable {
            auto result = work(*m_modem);
            QMetaObject::invokeMethod(
                this, [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void AlarmNotifier::enqueue(Operation operation)
{
    // Once closing has begun, new requests are dropped.
    if (m_closing)
        return;
    m_operations.enqueue(std::move(operation));
    // When busy, the running operation's finished() picks this one up later.
    if (!m_busy)
        next();
}

void AlarmNotifier::finished()
{
    next();
}

void AlarmNotifier::next()
{
    if (m_closing) {
        m_busy = false;
        return;
    }
    if (m_operations.isEmpty()) {
        m_busy = false;
        Q_EMIT idleAgain();
        return;
    }
    // m_busy is set before the call, so enqueue from inside the operation queues instead of
    // nesting.
    m_busy = true;
    const Operation operation = m_operations.dequeue();
    operation();
}

void AlarmNotifier::startUp(int scanIntervalMs)
{
    m_timer1.setInterval(scanIntervalMs);
    m_timer1.start();
    // The centre property must be exactly "1".
    if (DBIO::GetCenterProperty(QStringLiteral("smsalert")) == QLatin1String("1"))
        StartService();
    else
        line(QStringLiteral("中心参数设置中未开启短信报警服务！"));
}

void AlarmNotifier::startModem(std::function<void(bool)> then)
{
    // Settings are reloaded from the file on each attempt, so a retry sees what the prompter just
    // saved.
    const ModemSettings settings = this->settings();
    onModem(
        [settings](SmsModem &modem) {
            StartOutcome r;
            try {
                modem.SMSSettings(settings);
                r.start = modem.StartSMS();
                r.why = modem.lastError();
            } catch (const std::exception &e) {
                // After an exception r.start stays NoAnswer and r.why holds the exception text.
                r.why = QString::fromLocal8Bit(e.what());
            }
            return r;
        },
        [this, settings, then](StartOutcome r) {
            if (m_closing) {
                then(false);
                return;
            }
            if (r.start == SmsModem::Start::Ready) {
                m_serviceRunning = true;
                line(QStringLiteral("启动短信设备成功！"));
                then(true);
                return;
            }
            Q_EMIT problem(r.why);
            bool again = false;
            // Only these two outcomes prompt; with no prompter (the windowless service) `again`
            // stays false and the start fails.
            if (m_prompter && r.start == SmsModem::Start::PortUnavailable)
                again = m_prompter->portUnavailable(settings.port);
            else if (m_prompter && r.start == SmsModem::Start::NoServiceCentre)
                again = m_prompter->serviceCentreMissing();
            // Checked again because the modal dialog runs an event loop during which shutdown may
            // have run.
            if (m_closing) {
                then(false);
                return;
            }
            if (again) {
                // Retries with the same continuation, repeating for as long as the user saves new
                // settings.
                startModem(then);
                return;
            }
            line(QStringLiteral("启动短信设备失败！"));
            then(false);
        });
}

void AlarmNotifier::StartService()
{
    enqueue([this] {
        if (m_serviceRunning) {
            line(QStringLiteral("短信服务已正常启动!"));
            finished();
            return;
        }
        // The start result is not needed here; the queue simply moves on.
        startModem([this](bool) { finished(); });
    });
}

void AlarmNotifier::CheckDevice()
{
    enqueue([this] {
        if (!m_serviceRunning) {
            line(QStringLiteral("短信发送服务器尚未开启!"));
            finished();
            return;
        }
        onModem(
            [](SmsModem &modem) {
                CheckOutcome r;
                try {
                    r.answers = modem.CheckDevice();
                    r.why = modem.lastError();
                } catch (const std::exception &e) {
                    r.unexpected = unexpected(e);
                }
                return r;
            },
            [this](CheckOutcome r) {
                // After an exception, answers stays false and why stays empty, so no problem
                // signal is emitted.
                if (!r.unexpected.isEmpty())
                    line(r.unexpected);
                else
                    line(r.answers ? QStringLiteral("短信设备工作正常!") : QStringLiteral("短信设备工作异常!"));
                if (!r.answers && !r.why.isEmpty())
                    Q_EMIT problem(r.why);
                finished();
            });
    });
}

void AlarmNotifier::StopService()
{
    enqueue([this] {
        if (!m_serviceRunning) {
            line(QStringLiteral("短信服务已经停止!"));
            finished();
            return;
        }
        // A device that does not answer is left as it is.
        onModem(
            [](SmsModem &modem) {
                try {
                    // A device that does not answer is not ended, so ServiceRunning stays true.
                    if (!modem.CheckDevice())
                        return false;
                    modem.EndSMS();
                    return true;
                } catch (const std::exception &) {
                    return false;
                }
            },
            [this](bool ended) {
                if (ended) {
                    m_serviceRunning = false;
                    line(QStringLiteral("短信设备停止"));
                }
                finished();
            });
    });
}

void AlarmNotifier::AlarmScan()
{
    // Timer ticks that arrive while a scan is queued or sending are dropped rather than piled up.
    if (m_scanWaiting || m_closing)
        return;
    m_scanWaiting = true;
    enqueue([this] { scan(); });
}

void AlarmNotifier::scan()
{
    if (m_serviceRunning) {
        scanAlarms();
        return;
    }
    // The scan tries to start the modem itself; with the window, this may open the prompter's
    // questions.
    startModem([this](bool started) {
        if (!started) {
            if (!m_closing)
                line(QStringLiteral("短信服务尚未启动!"));
            endScan();
            return;
        }
        scanAlarms();
    });
}

void AlarmNotifier::scanAlarms()
{
    // Alarms of at most 24 hour boundaries back; older ones that were never sent stay so.
    const QVector<WaitingAlarm> alarms =
        AlarmStore::waitingAlarms(TimeRanges::hourBoundariesBack(Clock::now(), ScanHours));
    if (alarms.isEmpty()) {
        endScan();
        return;
    }
    QVector<Job> jobs;
    jobs.reserve(alarms.size());
    for (const WaitingAlarm &alarm : alarms) {
        // numberList keeps the station's raw "smsnumber" property for markSent, and numbers holds
        // it split into single numbers.
        Job job{alarm.mn,
                alarm.paramName,
                alarm.alarmTime,
                SmsText::message(alarm),
                DBIO::GetSiteProperty(alarm.siteName, QStringLiteral("smsnumber")),
                {}};
        job.numbers = SmsText::numbers(job.numberList);
        jobs.append(std::move(job));
    }
    sendJobs(jobs);
}

void AlarmNotifier::sendJobs(const QVector<Job> &jobs)
{
    m_cancel = false;
    const auto post = [this](auto function) {
        QMetaObject::invokeMethod(this, std::move(function), Qt::QueuedConnection);
    };
    // The whole send loop is one queued call on the modem thread; jobs is captured by copy.
    QMetaObject::invokeMethod(
        m_modemContext,
        [this, jobs, post] {
            bool answers = false;
            QString why;
            try {
                answers = m_modem->CheckDevice();
                why = m_modem->lastError();
            } catch (const std::exception &e) {
                why = QString::fromLocal8Bit(e.what());
            }
            // When the device does not answer, nothing is sent and the scan ends.
            if (!answers) {
                post([this, why] {
                    if (!m_closing)
                        line(QStringLiteral("短信设备工作不正常，请检查设备!"));
                    Q_EMIT problem(why);
                    endScan();
                });
                return;
            }
            for (const Job &job : jobs) {
                for (const QString &number : job.numbers) {
                    // m_cancel is set by shutdown; break leaves only this job, but each later job
                    // breaks at its first number, so no further message goes out.
                    if (m_cancel)
                        break;
                    bool sent = false;
                    QString failure;
                    try {
                        sent = m_modem->SendASMS(number, job.text);
                        failure = m_modem->lastError();
                    } catch (const std::exception &e) {
                        failure = QString::fromLocal8Bit(e.what());
                    }
                    // Each result is posted separately, so the pane updates message by message
                    // while sending continues.
                    post([this, job, number, sent, failure] { reportSend(job, number, sent, failure); });
                }
            }
            // Queued after every report, so endScan runs after the last reportSend.
            post([this] { endScan(); });
        },
        Qt::QueuedConnection);
}

void AlarmNotifier::reportSend(const Job &job, const QString &number, bool sent, const QString &why)
{
    // Nothing is marked for a failed number.
    if (!sent) {
        line(QStringLiteral("向") + number + QStringLiteral("发送报警信息失败，稍后系统会重发！"));
        Q_EMIT problem(number + QStringLiteral(": ") + why);
        return;
    }
    line(QStringLiteral("向手机号码:") + number + QStringLiteral("成功发送报警短信:") + job.text);
    try {
        // Called once for each number that was sent, with the same key and the full number list;
        // only DbError is caught.
        AlarmStore::markSent(job.mn, job.paramName, job.alarmTime, job.numberList);
    } catch (const DbError &e) {
        // The alarm stays waiting and goes out again with the next scan.
        Q_EMIT problem(e.code() + QLatin1Char(':') + e.text());
    }
}

void AlarmNotifier::endScan()
{
    m_scanWaiting = false;
    finished();
}

void AlarmNotifier::shutdown()
{
    // A second call, such as the destructor after main's explicit shutdown, does nothing.
    if (m_closed)
        return;
    m_closing = true;
    m_timer1.stop();
    m_operations.clear();
    // m_cancel is atomic because the modem thread reads it between messages.
    m_cancel = true;
    // After the operation under way: the modem ends, then its thread.
    QMetaObject::invokeMethod(
        m_modemContext,
        [this] {
            // Queued behind the work already on the modem thread, so EndSMS runs after the current
            // send.
            m_modem->EndSMS();
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    // The wait lasts at most 8000 ms; after that the modem is aborted from this thread and the
    // wait has no limit.
    if (!m_thread.wait(EndGraceMs)) {
        m_modem->abort();
        m_thread.wait();
    }
    delete m_modemContext;
    m_modemContext = nullptr;
    // Messages that went out before the end are marked (their results wait in the queue).
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    m_serviceRunning = false;
    m_busy = false;
    m_closed = true;
}
