/*
 * Keeps all its records in a State that the modem shares with the test through a shared pointer,
 * with each access under the State's mutex. This lets the test read from its own thread while the
 * modem is called from another.
 */
#pragma once
// An SmsModem in memory for the notifier's tests: records every call, answers as told, and
// can take its time over a message. The test keeps `state` after the notifier took the modem.
#include "SmsModem.h"

#include <QString>
#include <QStringList>
#include <QThread>
#include <QVector>

#include <functional>
#include <memory>
#include <mutex>

class FakeModem final : public SmsModem
{
public:
    struct Message {
        QString to, text;
        bool accepted;
    };
    struct State {
        std::mutex mutex;
        QStringList calls;
        QVector<Message> messages;
        QVector<ModemSettings> startedWith;
        Start start = Start::Ready;
        bool answers = true;
        int sendMs = 0;
        std::function<bool(const QString &to, const QString &text)> accepts;

        // Copies under the lock, so the caller gets a snapshot.
        QStringList callsNow()
        {
            std::lock_guard lock(mutex);
            return calls;
        }
        QVector<Message> messagesNow()
        {
            std::lock_guard lock(mutex);
            return messages;
        }
    };

    FakeModem() : state(std::make_shared<State>()) {}
    std::shared_ptr<State> state;

    Start StartSMS() override
    {
        std::lock_guard lock(state->mutex);
        state->calls << QStringLiteral("StartSMS");
        // Each start records the settings it ran with, which lets a test see which settings a
        // retry used.
        state->startedWith << settings();
        return state->start;
    }
    bool CheckDevice() override
    {
        std::lock_guard lock(state->mutex);
        state->calls << QStringLiteral("CheckDevice");
        return state->answers;
    }
    void EndSMS() override
    {
        std::lock_guard lock(state->mutex);
        state->calls << QStringLiteral("EndSMS");
    }

protected:
    bool send(const QString &to, const QString &text) override
    {
        // The lock is released during the sleep, so the test can read the calls while a send is
        // still under way.
        int ms = 0;
        {
            std::lock_guard lock(state->mutex);
            state->calls << QStringLiteral("send ") + to;
            ms = state->sendMs;
        }
        if (ms > 0)
            QThread::msleep(ms);
        std::lock_guard lock(state->mutex);
        // A modem that does not answer refuses everything. Otherwise accepts, when set, decides,
        // and every attempt is recorded.
        const bool accepted = state->answers && (!state->accepts || state->accepts(to, text));
        state->messages.append({to, text, accepted});
        return accepted;
    }
};
