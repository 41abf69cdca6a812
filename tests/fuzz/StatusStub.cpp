// The fuzz build has no status pane: its lines are dropped.
#include "StatusLog.h"

void ShowStatus(const QString &) {}

// The filter still runs: it is part of what a received block goes through.
void ShowStatus(const QString &text, TextFilter filter)
{
    if (filter)
        (void)filter(text);
}
