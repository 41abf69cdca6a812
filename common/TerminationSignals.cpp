/*
 * Turns SIGTERM and SIGINT into a byte on a pipe, and a socket notifier on the read end quits the
 * application.
 */
#include "TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
int g_pipe[2] = {-1, -1};

void onSignal(int)
{
    // Only write() is called here, and errno is saved and restored, so the code the signal cut
    // into sees no change.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}
} // namespace

bool TerminationSignals::quitOnTermination()
{
    if (g_pipe[0] < 0) {
        if (::pipe(g_pipe) != 0)
            return false;
        // The ends are non-blocking, so a full pipe can't block the handler, and close-on-exec, so
        // child programs don't inherit them.
        for (int fd : g_pipe) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
    }
    struct sigaction action {
    };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls that the signal cut off instead of failing them.
    action.sa_flags = SA_RESTART;
    std::signal(SIGPIPE, SIG_IGN);
    if (::sigaction(SIGTERM, &action, nullptr) != 0 || ::sigaction(SIGINT, &action, nullptr) != 0)
        return false;
    auto *notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char buffer[16];
        // Reads until the non-blocking pipe is empty, so several signals lead to one quit.
        while (::read(g_pipe[0], buffer, sizeof buffer) > 0) {
        }
        QCoreApplication::quit();
    });
    return true;
}
