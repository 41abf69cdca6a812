#pragma once
// Adds an option to a tool's command line: a switch, or one with a value and a default.
#include <QCommandLineOption>
#include <QCommandLineParser>

inline QCommandLineOption addToolOption(QCommandLineParser &parser, const char *name, const char *help,
                                        const char *valueName = nullptr, const char *defaultValue = nullptr)
{
    QCommandLineOption option(QString::fromLatin1(name), QString::fromLatin1(help));
    if (valueName) {
        option.setValueName(QString::fromLatin1(valueName));
        if (defaultValue)
            option.setDefaultValue(QString::fromLatin1(defaultValue));
    }
    parser.addOption(option);
    return option;
}
