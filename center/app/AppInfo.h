#pragma once
// The program's title and version, shown in captions, the tray and message boxes.
#include <QString>

namespace AppInfo
{
QString title();
// Title + "V" + major.minor, the main window's caption.
QString caption();
} // namespace AppInfo
