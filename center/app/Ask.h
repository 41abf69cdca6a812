#pragma once
// Every message box of the windows goes through here, so tests can answer them without a
// modal loop. Titles default to the application title.
// Threading: user-interface thread only.
#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

namespace Ask
{
enum class Kind { Information, Question };
// Returns true for "Yes" (questions); the return value of information boxes is ignored.
using Handler = std::function<bool(Kind kind, const QString &title, const QString &text)>;

void information(QWidget *parent, const QString &text, const QString &title = {});
bool question(QWidget *parent, const QString &text, const QString &title = {});

// The box itself, as wide as its whole title (for a look in tests; the caller owns it).
QMessageBox *makeBox(QWidget *parent, Kind kind, const QString &text, const QString &title = {});

// Replaces the boxes (tests); an empty handler restores them.
void setHandler(Handler handler);
} // namespace Ask
