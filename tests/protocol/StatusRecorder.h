#pragma once
// Collects the status pane's messages (without their time stamps) while it lives.
#include "StatusLog.h"

#include <QStringList>

class StatusRecorder : public StatusSink
{
public:
    StatusRecorder() { StatusLog::instance().setSink(this); }
    ~StatusRecorder() override { StatusLog::instance().setSink(nullptr); }
    void lineAppended(const QString &line, bool) override
    {
        // "\r\n" + "yyyy-MM-dd HH:mm:ss" + two blanks
        messages << line.mid(2 + 19 + 2);
    }
    bool contains(const QString &text) const
    {
        for (const QString &m : messages)
            if (m.contains(text))
                return true;
        return false;
    }
    QStringList messages;
};
