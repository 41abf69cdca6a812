#include "DtuService.h"

#include <QDir>
#include <QLibrary>

QString DtuService::stop(const QString &programFolder)
{
    // QLibrary adds the platform's prefix and suffix (libwcomm_dll.so).
    QLibrary library(QDir(programFolder).filePath(QStringLiteral("wcomm_dll")));
    if (!library.load())
        return {};
    using StopFn = int (*)(char *);
    auto stopNetService = reinterpret_cast<StopFn>(library.resolve("stop_net_service"));
    if (!stopNetService)
        return {};
    char buffer[1024] = {};
    stopNetService(buffer);
    buffer[sizeof buffer - 1] = '\0';
    // The library's text is in the system's code page.
    return QString::fromLocal8Bit(buffer);
}
