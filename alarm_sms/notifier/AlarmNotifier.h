#pragma once
// The SMS alarm service without its window: ServiceRunning, the operations of the window's
// buttons (check the device, start, stop), the 30-second AlarmScan (Timer1) that sends every
// waiting alarm of the last 24 hour boundaries to its station's numbers and marks it sent,
// and the status lines of all of it.
//
// The modem works on a thread of its own, since every message keeps it busy for seconds; the
// database, the status lines and the questions stay on the user-interface thread. Operations
// run one after the other in the order they were asked for; a scan is not begun while the
// previous one is still waiting or sending.
// Threading: user-interface thread only (the modem's thread is internal).
#include "ModemSettings.h"
#include "SmsModem.h"
#include "StatusText.h"

#include <QDateTime>
#include <QObject>
#include <QQueue>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

// The questions a failed start may ask (the window answers them; the service asks nothing).
class ModemPrompter
{
public:
    virtual ~ModemPrompter() = default;
    // The serial port of the settings cannot be opened: asks whether to set it now, and shows
    // the settings. True when new settings were saved, so the start is tried again.
    virtual bool portUnavailable(const QString &port) = 0;
    // Neither the settings nor the SIM card hold a service-centre number: shows the settings.
    // True when new settings were saved.
    virtual bool serviceCentreMissing() = 0;
};

class AlarmNotifier : public QObject
{
    Q_OBJECT
public:
    static constexpr int ScanIntervalMs = 30000;
    static constexpr int ScanHours = 24;
    // How long the end waits for a message on its way before it gives up its answer.
    static constexpr int EndGraceMs = 8000;

    AlarmNotifier(std::unique_ptr<SmsModem> modem, const QString &settingsFile, QObject *parent = nullptr);
    // Ends the modem as shutdown() does.
    ~AlarmNotifier() override;

    StatusText &status() { return m_status; }
    void setPrompter(ModemPrompter *prompter) { m_prompter = prompter; }

    // Start-up: starts Timer1 and, when the centre property "smsalert" is "1", the service;
    // otherwise says that the centre did not switch the SMS alarms on.
    void startUp(int scanIntervalMs = ScanIntervalMs);
    QTimer &Timer1() { return m_timer1; }

    // The buttons "检测设备", "启动服务" and "停止服务".
    void CheckDevice();
    void StartService();
    void StopService();
    // Sends what waits; skipped while the previous scan still runs.
    void AlarmScan();

    bool ServiceRunning() const { return m_serviceRunning; }
    // No operation waiting or running.
    bool idle() const { return !m_busy && m_operations.isEmpty(); }

    QString settingsFile() const { return m_settingsFile; }
    ModemSettings settings() const { return ModemSettings::load(m_settingsFile); }
    bool saveSettings(const ModemSettings &settings) const { return settings.save(m_settingsFile); }

    // Stops the timer and the operations not yet begun, lets the message on its way finish
    // (or gives up waiting for its answer), ends the modem and marks what was sent. Blocks
    // until the modem's thread has ended.
    void shutdown();

Q_SIGNALS:
    // Every operation asked for has finished.
    void idleAgain();
    // Why something failed (the modem's own words, a database error), for a log; never shown
    // in the pane.
    void problem(const QString &text);

private:
    struct Job {
        QString mn, paramName;
        QDateTime alarmTime;
        QString text;
        QString numberList;
        QStringList numbers;
    };
    using Operation = std::function<void()>;

    void enqueue(Operation operation);
    void finished();
    void next();
    // Runs `work` with the modem on its thread, then `done` with its result here.
    template <typename Work, typename Done> void onModem(Work work, Done done);

    void startModem(std::function<void(bool)> then);
    void scan();
    void scanAlarms();
    void sendJobs(const QVector<Job> &jobs);
    void reportSend(const Job &job, const QString &number, bool sent, const QString &why);
    void endScan();
    void line(const QString &text) { m_status.AppendStatusLine(text); }

    std::unique_ptr<SmsModem> m_modem;
    QString m_settingsFile;
    StatusText m_status;
    ModemPrompter *m_prompter = nullptr;
    QTimer m_timer1;
    QThread m_thread;
    QObject *m_modemContext = nullptr; // lives on m_thread
    std::atomic<bool> m_cancel{false};

    QQueue<Operation> m_operations;
    bool m_busy = false;
    bool m_scanWaiting = false; // a scan is queued or running
    bool m_serviceRunning = false;
    bool m_closing = false;
    bool m_closed = false;
};
