#pragma once
// The modem under a notifier test: the in-memory fake, or Gammu talking to the fake AT modem
// on a pseudo-terminal. Both are told the same things and report what reached them the same way.
#include "FakeAtModem.h"
#include "FakeModem.h"
#include "GammuModem.h"

#include <memory>
#include <set>
#include <string>

enum class RigKind { Fake, Gammu };

class ModemRig
{
public:
    virtual ~ModemRig() = default;
    virtual std::unique_ptr<SmsModem> make() = 0;
    virtual bool ready() const { return true; }
    virtual ModemSettings settings() const { return {}; }
    // Whole messages the modem took, in order, numbers as the network sees them (86...).
    virtual QVector<ReceivedMessage> accepted() = 0;
    // Whether the modem was opened at all.
    virtual bool opened() = 0;
    // A number of the list whose messages the network refuses; accept() ends the refusals.
    virtual void refuse(const QString &number) = 0;
    virtual void accept() = 0;
    virtual void stopAnswering() = 0;

    static std::unique_ptr<ModemRig> create(RigKind kind);
    static std::string name(RigKind kind) { return kind == RigKind::Fake ? "Fake" : "Gammu"; }
};

class FakeRig final : public ModemRig
{
public:
    std::unique_ptr<SmsModem> make() override
    {
        auto modem = std::make_unique<FakeModem>();
        state = modem->state;
        state->accepts = [this](const QString &to, const QString &) {
            return !refused.count(to.mid(1)); // without the "+"
        };
        return modem;
    }
    QVector<ReceivedMessage> accepted() override
    {
        QVector<ReceivedMessage> out;
        for (const FakeModem::Message &m : state->messagesNow()) {
            if (m.accepted)
                out.append({m.to.mid(1), m.text, 1});
        }
        return out;
    }
    bool opened() override { return state->callsNow().contains(QStringLiteral("StartSMS")); }
    void refuse(const QString &number) override
    {
        std::lock_guard lock(state->mutex);
        refused.insert(QStringLiteral("86") + number);
    }
    void accept() override
    {
        std::lock_guard lock(state->mutex);
        refused.clear();
    }
    void stopAnswering() override
    {
        std::lock_guard lock(state->mutex);
        state->answers = false;
    }
    std::shared_ptr<FakeModem::State> state;

private:
    std::set<QString> refused;
};

class GammuRig final : public ModemRig
{
public:
    std::unique_ptr<SmsModem> make() override
    {
        auto modem = std::make_unique<GammuModem>();
        modem->setAnswerTimeoutMs(15000);
        return modem;
    }
    bool ready() const override { return modem.ready(); }
    ModemSettings settings() const override
    {
        ModemSettings s;
        s.port = modem.device();
        s.speed = 115200;
        return s;
    }
    QVector<ReceivedMessage> accepted() override { return joinParts(modem.pdus(true)); }
    bool opened() override { return !modem.commands().isEmpty(); }
    void refuse(const QString &number) override { modem.control(QStringLiteral("refuse 86") + number); }
    void accept() override { modem.control(QStringLiteral("accept")); }
    void stopAnswering() override { modem.control(QStringLiteral("silent")); }
    FakeAtModem modem;
};

inline std::unique_ptr<ModemRig> ModemRig::create(RigKind kind)
{
    if (kind == RigKind::Fake)
        return std::make_unique<FakeRig>();
    return std::make_unique<GammuRig>();
}
