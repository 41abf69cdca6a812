/*
 * Holds one process-wide listener in a function-local static; note forwards each statement to it,
 * doing nothing while none is set.
 */
#include "StatementLog.h"

namespace
{
StatementLog::Listener &listener()
{
    static StatementLog::Listener l;
    return l;
}
} // namespace

void StatementLog::setListener(Listener l)
{
    listener() = std::move(l);
}

void StatementLog::note(const QString &sql, const QVariantList &params, bool writes)
{
    if (listener())
        listener()(sql, params, writes);
}
