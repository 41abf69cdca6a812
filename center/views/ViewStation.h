#pragma once
// The station a view or report is built for: its name keys the variable assignments, its
// address code the measured data.
#include <QString>

struct ViewStation {
    QString name;
    QString sid;
    bool isEmpty() const { return sid.isEmpty(); }
};
