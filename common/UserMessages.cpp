/*
 * Sends user messages through the installed UserMessages object, which is a console version on
 * stderr until another one is installed. Status lines go to the installed writer, or to stderr
 * when none is set.
 */
#include "UserMessages.h"

#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <string>
#ifdef __unix__
#include <termios.h>
#include <unistd.h>
#endif

namespace
{
class ConsoleMessages final : public UserMessages
{
public:
    void information(const QString &text) override { std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData()); }

    QString askNewAdminPassword() override
    {
        // The environment variable comes first. Without it, only a terminal on stdin is asked, so
        // a run without one gets an empty password.
        const QString env = qEnvironmentVariable("TARVEL_ADMIN_PASSWORD");
        if (!env.isEmpty())
            return env;
#ifdef __unix__
        if (!isatty(STDIN_FILENO))
            return {};
        std::fprintf(stderr, "%s", QStringLiteral("请设置管理员的初始密码: ").toLocal8Bit().constData());
        termios old{};
        tcgetattr(STDIN_FILENO, &old);
        termios quiet = old;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // Echo is off while the password is typed and is restored afterwards. The newline below
        // replaces the one that wasn't echoed.
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        std::string line;
        std::getline(std::cin, line);
        tcsetattr(STDIN_FILENO, TCSANOW, &old);
        std::fprintf(stderr, "\n");
        return QString::fromLocal8Bit(line.c_str());
#else
        return {};
#endif
    }
};

ConsoleMessages g_console;
UserMessages *g_current = &g_console;
StatusHook::Writer g_writer = nullptr;
} // namespace

UserMessages &UserMessages::current()
{
    return *g_current;
}

void UserMessages::install(UserMessages *messages)
{
    // A null pointer brings back the console version.
    g_current = messages ? messages : &g_console;
}

void StatusHook::install(Writer writer)
{
    g_writer = writer;
}

void StatusHook::write(const QString &line)
{
    // Without an installed writer, lines go to stderr.
    if (g_writer)
        g_writer(line);
    else
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
}
