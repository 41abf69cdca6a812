/*
 * Looks for the first "--version"/"-v" or "--help"/"-h" argument on the command line and prints
 * its answer.
 */
#include "TerminalAnswers.h"

#include <QByteArray>

#include <cstdio>

bool AnswerOnTerminal(int argc, char **argv, const QString &version, const QString &help)
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--version") == 0 || qstrcmp(argv[i], "-v") == 0) {
            std::printf("%s\n", version.toUtf8().constData());
            return true;
        }
        if (qstrcmp(argv[i], "--help") == 0 || qstrcmp(argv[i], "-h") == 0) {
            // The help text is printed as given, with no newline added.
            std::printf("%s", help.toUtf8().constData());
            return true;
        }
    }
    return false;
}
