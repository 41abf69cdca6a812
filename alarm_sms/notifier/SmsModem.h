#pragma once
// A GSM modem as the program uses it: five operations. The program never asks the modem to
// send to a number shorter than MinNumberLength characters or an empty text, and adds the
// country prefix 86 to every number itself.
// Threading: used by one thread at a time (the notifier's modem thread); abort() from any.
#include "ModemSettings.h"

#include <QString>

class SmsModem
{
public:
    enum class Start {
        Ready,           // open, answering, ready to send
        PortUnavailable, // the serial port of the settings cannot be opened
        NoServiceCentre, // no service-centre number in the settings or on the SIM
        NoAnswer,        // opened, but the modem does not answer as one should
    };
    static constexpr int MinNumberLength = 11;

    virtual ~SmsModem() = default;

    // Opens the modem with the settings given last and checks that it answers.
    virtual Start StartSMS() = 0;
    // True when the open modem answers.
    virtual bool CheckDevice() = 0;
    // Sends one text, as several concatenated messages when it does not fit into one. True
    // when the modem accepted all of them.
    bool SendASMS(const QString &number, const QString &text);
    // Closes the modem; harmless when it is not open.
    virtual void EndSMS() = 0;
    // The settings of the next StartSMS.
    void SMSSettings(const ModemSettings &settings) { m_settings = settings; }
    const ModemSettings &settings() const { return m_settings; }

    // Asks an operation that waits for the modem to give up soon (from any thread).
    virtual void abort() {}
    // Why the last operation failed, for the log.
    QString lastError() const { return m_lastError; }

    // "+86" and the number: the address the message goes to.
    static QString destination(const QString &number);

protected:
    virtual bool send(const QString &destination, const QString &text) = 0;
    void setLastError(const QString &text) { m_lastError = text; }

private:
    ModemSettings m_settings;
    QString m_lastError;
};
