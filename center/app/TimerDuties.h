#pragma once
// The decisions of the main window's three timers, apart from the timers themselves, so a
// fixed clock can drive them. The window implements the target.
// Threading: user-interface thread only.
#include <QDateTime>

class TimerTarget
{
public:
    virtual ~TimerTarget() = default;
    virtual void AutoBackupData() = 0;
    virtual void blinkLamp() = 0;
    virtual void serviceTick200ms() = 0;
    virtual void serviceTick1s() = 0;
    // The service requests the run times of every reachable station at minute 0.
    virtual void serviceTick60s() = 0;
    // Viewing instance: real-time view, ShowRunStatus and ShowLatestAlarms.
    virtual void refreshViews() = 0;
};

class TimerDuties
{
public:
    TimerDuties(TimerTarget &target, bool communicationInstance, int backupway)
        : m_target(target), m_communication(communicationInstance), m_backupway(backupway)
    {
    }
    void setBackupway(int backupway) { m_backupway = backupway; }
    int backupway() const { return m_backupway; }

    void onTimer1(const QDateTime &now);
    void onTimer2(const QDateTime &now);
    void onTimer5();

    // Monday, 00:00:01.
    static bool isWeeklyBackupSecond(const QDateTime &now);
    // Minute 0 of an hour: the hourly run-time request.
    static bool isRuntimeRequestMinute(const QDateTime &now);

private:
    TimerTarget &m_target;
    bool m_communication;
    int m_backupway;
};
