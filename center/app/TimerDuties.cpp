/*
 * Routes each timer tick to the target: onTimer1 blinks the lamp, runs the weekly backup when
 * backupway is 1 and ticks the service in the communication instance; onTimer2 ticks the service
 * and refreshes views elsewhere.
 */
#include "TimerDuties.h"

bool TimerDuties::isWeeklyBackupSecond(const QDateTime &now)
{
    const QTime t = now.time();
    return now.date().dayOfWeek() == Qt::Monday && t.hour() == 0 && t.minute() == 0 && t.second() == 1;
}

bool TimerDuties::isRuntimeRequestMinute(const QDateTime &now)
{
    return now.time().minute() == 0;
}

void TimerDuties::onTimer1(const QDateTime &now)
{
    if (m_backupway == 1 && isWeeklyBackupSecond(now))
        m_target.AutoBackupData();
    m_target.blinkLamp();
    if (m_communication)
        m_target.serviceTick1s();
}

void TimerDuties::onTimer2(const QDateTime &)
{
    m_target.serviceTick60s();
    if (!m_communication)
        m_target.refreshViews();
}

void TimerDuties::onTimer5()
{
    m_target.serviceTick200ms();
}
