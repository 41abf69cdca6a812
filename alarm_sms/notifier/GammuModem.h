#pragma once
// SmsModem through libGammu: an AT modem on a serial port, messages in PDU mode with UCS-2
// text, longer texts as concatenated messages. The service-centre number comes from the
// settings, or from the SIM card when the settings hold none.
// Setting TARVEL_GAMMU_LOG to a file name writes Gammu's exchange with the modem there.
// Threading: one thread at a time; abort() from any thread.
#include "SmsModem.h"

#include <memory>

class GammuModem final : public SmsModem
{
public:
    GammuModem();
    ~GammuModem() override;
    GammuModem(const GammuModem &) = delete;
    GammuModem &operator=(const GammuModem &) = delete;

    Start StartSMS() override;
    bool CheckDevice() override;
    void EndSMS() override;
    void abort() override;

    // How long one message waits for the network's answer once the modem took it.
    void setAnswerTimeoutMs(int ms) { m_answerTimeoutMs = ms; }

protected:
    bool send(const QString &destination, const QString &text) override;

private:
    struct State;
    std::unique_ptr<State> m;
    int m_answerTimeoutMs = 60000;
};
