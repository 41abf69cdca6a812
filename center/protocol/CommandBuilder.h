#pragma once
// Requests to stations: history and run-time re-sends as text packets, the equipment-status
// request as a binary frame. The communication instance queues them; a viewing instance
// leaves text packets in UserCommand.
// Threading: user-interface thread.
#include <QDate>
#include <QDateTime>
#include <QString>

struct SiteRecord;
class SendQueue;

enum class CommandKind { HistoryRequest, RuntimeRequest, AutoRuntimeRequest };

QString FormatTime14(const QDateTime &time);
QString FormatDate8(const QDate &date);

// The data segment and the framed packet of a text request (no side effects).
QString BuildRequestSegment(const SiteRecord &station, CommandKind kind, int cn, QDate start, QDate end,
                            const QDateTime &now);

// Builds and sends or stores a text request. Returns 0 (the automatic request returns 1 when
// it was skipped because yesterday's run time is stored).
int BuildTextCommand(const SiteRecord &station, CommandKind kind, int cn, QDate start, QDate end,
                     SendQueue &queue);
// The binary frame (no side effects). The station number is the sid's last 4 decimal digits
// when the sid does not fit 0..65535.
QByteArray BuildBinaryFrame(const SiteRecord &station, char letter, int code, const QDateTime &now);
// Builds and queues the binary frame for stations whose connectMethod is 4 or less.
void BuildBinaryCommand(const SiteRecord &station, char letter, int code, SendQueue &queue);
