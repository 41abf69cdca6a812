#include "DbConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {
QString g_path;

QString qualified(const QString &key) { return QString::fromLatin1(DbConfig::Section) + '/' + key; }
}

QString DbConfig::path()
{
    if (!g_path.isEmpty())
        return g_path;
    const QString env = qEnvironmentVariable("TARVEL_DBCONFIG");
    if (!env.isEmpty())
        return env;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("dbconfig.sys"));
}

void DbConfig::setPath(const QString &file) { g_path = file; }

bool DbConfig::exists() { return QFileInfo::exists(path()); }

QString DbConfig::read(const QString &key, const QString &fallback)
{
    QSettings ini(path(), QSettings::IniFormat);
    return ini.value(qualified(key), fallback).toString();
}

void DbConfig::write(const QString &key, const QString &value)
{
    QSettings ini(path(), QSettings::IniFormat);
    ini.setValue(qualified(key), value);
    ini.sync();
}

const char *DbConfig::defaultPasswordKey()
{
    // 50 upper-case hexadecimal characters; installations may set their own key.
    return "3F7A9C21E4B05D68A1C3E5F7092B4D6F8A0C2E4B6D8F1A3C5E";
}

QString DbConfig::passwordKey()
{
    const QString key = exists() ? read(QStringLiteral("PasswordKey")) : QString();
    return key.isEmpty() ? QString::fromLatin1(defaultPasswordKey()) : key;
}
