/*
 * Gives the fixed program title and a caption ending in the major.minor version.
 */
#include "AppInfo.h"

QString AppInfo::title()
{
    return QStringLiteral("水质自动监测中心站");
}

QString AppInfo::caption()
{
    return title() + QStringLiteral("V%1.%2").arg(TARVEL_VERSION_MAJOR).arg(TARVEL_VERSION_MINOR);
}
