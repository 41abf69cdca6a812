#include "DbConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QStringList>

namespace
{
QString g_path;

QString qualified(const QString &key)
{
    return QString::fromLatin1(DbConfig::Section) + '/' + key;
}
} // namespace

QString DbConfig::path()
{
    if (!g_path.isEmpty())
        return g_path;
    const QString env = qEnvironmentVariable("TARVEL_DBCONFIG");
    if (!env.isEmpty())
        return env;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("dbconfig.sys"));
}

void DbConfig::setPath(const QString &file)
{
    g_path = file;
}

bool DbConfig::exists()
{
    return QFileInfo::exists(path());
}

QString DbConfig::read(const QString &key, const QString &fallback)
{
    QSettings ini(path(), QSettings::IniFormat);
    return ini.value(qualified(key), fallback).toString();
}

void DbConfig::write(const QString &key, const QString &value)
{
    // The file is edited line by line, so its comments and the order of its keys stay as the
    // person who wrote it left them: the key's line in our section is replaced, or a line is
    // added at the end of the section (or a new section at the end of the file).
    QFile file(path());
    QStringList lines;
    if (file.open(QIODevice::ReadOnly)) {
        lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        file.close();
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
    }
    const bool crlf = !lines.isEmpty() && lines.first().endsWith(QLatin1Char('\r'));
    for (QString &line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    const QString section = QStringLiteral("[") + QString::fromLatin1(Section) + QLatin1Char(']');
    // Quoted as the reader expects where a value would otherwise read as a list or lose blanks.
    QString written = value;
    if (value.contains(QRegularExpression(QStringLiteral("[,;\"\\\\=]"))) || value.trimmed() != value) {
        written.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        written = QLatin1Char('"') + written + QLatin1Char('"');
    }
    const QString newLine = key + QLatin1Char('=') + written;
    qsizetype inSection = -1, lastKey = -1, found = -1;
    for (qsizetype i = 0; i < lines.size() && found < 0; ++i) {
        const QString t = lines[i].trimmed();
        if (t.startsWith(QLatin1Char('['))) {
            if (inSection >= 0)
                break; // the next section
            if (t.compare(section, Qt::CaseInsensitive) == 0)
                inSection = lastKey = i;
            continue;
        }
        if (inSection < 0 || t.isEmpty() || t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#')))
            continue;
        lastKey = i;
        if (t.section(QLatin1Char('='), 0, 0).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            found = i;
    }
    if (found >= 0)
        lines[found] = newLine;
    else if (inSection >= 0)
        lines.insert(lastKey + 1, newLine);
    else
        lines << section << newLine;
    QSaveFile out(path());
    if (!out.open(QIODevice::WriteOnly))
        return;
    out.write(lines.join(crlf ? QStringLiteral("\r\n") : QStringLiteral("\n")).toUtf8() + (crlf ? "\r\n" : "\n"));
    out.commit();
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
