// The fuzz build has no status pane: its lines are dropped.
#include "StatusLog.h"

void ShowStatus(const QString &) {}
