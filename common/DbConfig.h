#pragma once
// The database configuration file dbconfig.sys (INI, section "tarvel_center").
// Threading: reads and writes the file directly; call from one thread at a time.
#include <QString>

class DbConfig
{
public:
    static constexpr const char *Section = "tarvel_center";

    // dbconfig.sys in the program folder, unless TARVEL_DBCONFIG or setPath() names another file.
    static QString path();
    static void setPath(const QString &file);
    static bool exists();

    static QString read(const QString &key, const QString &fallback = {});
    static void write(const QString &key, const QString &value);

    // The key of the password cipher: the setting "PasswordKey", else the installed default.
    static QString passwordKey();
    static const char *defaultPasswordKey();
};
