#pragma once
// Lets a tool see the statements the views and reports run, with their values, to time them
// bare and to ask the database for their plans (center_benchmark). Nothing listens in the
// programs.
// Threading: set the listener before the statements run, on their thread.
#include <QString>
#include <QVariantList>

#include <functional>

namespace StatementLog
{
// `writes`: the statement changes rows (run it with ExecuteSQL, not as a read).
using Listener = std::function<void(const QString &sql, const QVariantList &params, bool writes)>;
void setListener(Listener listener);
void note(const QString &sql, const QVariantList &params, bool writes);
} // namespace StatementLog
