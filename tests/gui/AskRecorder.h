#pragma once
// Answers the message boxes of a test and keeps what they said.
#include "Ask.h"

#include <QString>
#include <QStringList>

struct AskRecorder {
    QStringList texts;
    QStringList titles;
    bool answer = true;

    AskRecorder()
    {
        Ask::setHandler([this](Ask::Kind, const QString &title, const QString &text) {
            titles << title;
            texts << text;
            return answer;
        });
    }
    ~AskRecorder() { Ask::setHandler({}); }
    AskRecorder(const AskRecorder &) = delete;
    AskRecorder &operator=(const AskRecorder &) = delete;
};
