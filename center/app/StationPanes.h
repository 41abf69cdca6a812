#pragma once
// What the two station panes of the main window show for the selected station: the run-status
// lamp with its time label, and the five newest over-limit alarms. Reading is apart from the
// widgets so it can be checked on its own.
// Threading: user-interface thread (shared connection).
#include <QColor>
#include <QString>

#include <optional>

namespace StationPanes
{
inline const QColor LampGreen{0, 255, 0};
inline const QColor LampRed{255, 0, 0};
inline const QColor LampBlack{0, 0, 0};

struct RunStatus {
    QString label;              // lblLastDataTime
    std::optional<QColor> lamp; // no value: the lamp keeps its colour
    QString statusLine;         // for the status pane; empty when none
};

RunStatus ReadRunStatus(const QString &sid, const QString &stationName);
// The text of lblAlarm: one line per alarm, newest first, or "没有超标信息!".
QString ReadLatestAlarms(const QString &sid);
// The lamp's next colour on a Timer1 tick: green and black alternate, others stay.
QColor Blink(const QColor &current);
} // namespace StationPanes
