#pragma once
// How the layers below the windows speak to a person: message boxes in the programs,
// standard error in services, a recording fake in tests. The layers never include widgets.
// Threading: set once at start; called from the thread that owns the database connection.
#include <QString>

class UserMessages
{
public:
    virtual ~UserMessages() = default;
    // A message box titled with the application title.
    virtual void information(const QString &text) = 0;
    // Asks for the first password of the administrator account of a new database.
    // Returns an empty string when the person declines.
    virtual QString askNewAdminPassword() = 0;

    static UserMessages &current();
    static void install(UserMessages *messages); // nullptr restores the console default
};

// One line for the status pane of the running program (ShowStatus in the centre).
// The programs install their pane; without one the line goes to standard error.
namespace StatusHook
{
using Writer = void (*)(const QString &line);
void install(Writer writer);
void write(const QString &line);
} // namespace StatusHook
