// Prints the stored form of a password (for the "pwd" key of dbconfig.sys). The password is
// read from standard input, never from the command line; the key is PasswordKey of the
// dbconfig.sys given with --config (or the installed default).
#include "DbConfig.h"
#include "clsRC4.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int at = args.indexOf(QStringLiteral("--config"));
    if (at > 0 && at + 1 < args.size())
        DbConfig::setPath(args.at(at + 1));
    QTextStream in(stdin);
    const QString password = in.readLine();
    const QString stored = clsRC4::EncryptString(password, DbConfig::passwordKey());
    // dbconfig.sys holds one line per key: the CR LF of long outputs is left out (it is
    // removed again before decoding).
    QString oneLine = stored;
    oneLine.remove(QStringLiteral("\r\n"));
    std::printf("%s\n", oneLine.toLatin1().constData());
    return 0;
}
