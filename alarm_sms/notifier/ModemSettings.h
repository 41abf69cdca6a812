#pragma once
// The modem's settings, kept in the program's own file alarm_sms.ini (section "modem") beside
// the dbconfig.sys the program runs with: serial port, speed, service-centre number.
// Value type; load and save touch the file directly.
#include <QList>
#include <QString>

struct ModemSettings {
    QString port = QStringLiteral("/dev/ttyUSB0");
    int speed = 115200;
    // Empty: the number stored on the SIM card.
    QString serviceCentre;

    static const QList<int> &speeds();
    // alarm_sms.ini in the folder of DbConfig::path().
    static QString defaultPath();
    // The defaults for what the file does not hold (or holds wrongly).
    static ModemSettings load(const QString &file);
    bool save(const QString &file) const;

    bool operator==(const ModemSettings &) const = default;
};
