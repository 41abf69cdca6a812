/*
 * Reads and writes the modem settings in the "modem" group of an INI file. load starts from the
 * struct's defaults and takes a value only when it passes its check. save writes all three values
 * trimmed and reports whether the file was written without error.
 */
#include "ModemSettings.h"

#include "DbConfig.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

const QList<int> &ModemSettings::speeds()
{
    // The only speeds load accepts.
    static const QList<int> list{9600, 19200, 38400, 57600, 115200};
    return list;
}

QString ModemSettings::defaultPath()
{
    return QFileInfo(DbConfig::path()).absoluteDir().filePath(QStringLiteral("alarm_sms.ini"));
}

ModemSettings ModemSettings::load(const QString &file)
{
    ModemSettings s;
    QSettings ini(file, QSettings::IniFormat);
    const QString port = ini.value(QStringLiteral("modem/port")).toString().trimmed();
    if (!port.isEmpty())
        s.port = port;
    bool ok = false;
    // Read as text and parsed: "abc" fails to parse, and "14400" parses but is not in the list, so
    // 115200 stays.
    const int speed = ini.value(QStringLiteral("modem/speed")).toString().toInt(&ok);
    if (ok && speeds().contains(speed))
        s.speed = speed;
    s.serviceCentre = ini.value(QStringLiteral("modem/servicecentre")).toString().trimmed();
    return s;
}

bool ModemSettings::save(const QString &file) const
{
    QSettings ini(file, QSettings::IniFormat);
    ini.setValue(QStringLiteral("modem/port"), port.trimmed());
    ini.setValue(QStringLiteral("modem/speed"), speed);
    ini.setValue(QStringLiteral("modem/servicecentre"), serviceCentre.trimmed());
    // sync writes the file now, so status() reflects this write.
    ini.sync();
    return ini.status() == QSettings::NoError;
}
