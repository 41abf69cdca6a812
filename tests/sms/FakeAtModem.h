#pragma once
// The fake AT modem of fake_at_modem.py on a pseudo-terminal, started for one test and ended
// with it (it also ends by itself when the test process is gone).
#include "SubmitPdu.h"

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

class FakeAtModem
{
public:
    // Extra options of the script (--refuse N, --slow S, --silent, --no-smsc).
    explicit FakeAtModem(const QStringList &options = {});
    ~FakeAtModem();
    FakeAtModem(const FakeAtModem &) = delete;
    FakeAtModem &operator=(const FakeAtModem &) = delete;

    bool ready() const { return m_ready; }
    QString device() const;
    // One switch of the control file ("refuse 8613800000001", "silent", "slow 2").
    void control(const QString &line);

    QVector<QJsonObject> log() const;
    QStringList commands() const;
    // The PDUs the modem took (accepted or refused).
    QVector<SubmitPdu> pdus(bool acceptedOnly = false) const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    bool m_ready = false;
};
