#pragma once
// The GPRS DTU library wcomm_dll, loaded by name from the program folder at exit.
// Threading: user-interface thread only.
#include <QString>

namespace DtuService
{
// Calls stop_net_service with a 1024-byte buffer and returns the text it left there.
// A missing library or function gives an empty text (errors are ignored).
QString stop(const QString &programFolder);
} // namespace DtuService
