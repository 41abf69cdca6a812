#pragma once
// --help and --version of both programs, answered on the terminal before any window is made
// (so also without a display).
#include <QString>

// Prints `version` for --version (-v) or `help` for --help (-h) and returns true; false when
// the command line asks for neither.
bool AnswerOnTerminal(int argc, char **argv, const QString &version, const QString &help);
