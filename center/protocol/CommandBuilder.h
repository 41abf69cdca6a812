#pragma once
// Requests to stations: history and run-time re-sends as text packets, the equipment-status
// request as a binary frame. The communication instance queues them; a viewing instance
// leaves text packets in UserCommand.
// Threading: user-interface thread.
#include <QDate>
#include <QDateTime>
#include <QString>

#include "RevBuffer.h"

struct SiteRecord;
class SendQueue;

enum class CommandKind { HistoryRequest, RuntimeRequest, AutoRuntimeRequest };

QString FormatTime14(const QDateTime &time);
QString FormatDate8(const QDate &date);

// The data segment of a text request (no side effects); FrameTextPacket frames it. The
// run-time kinds always carry CN 2041; the automatic one asks from now - 2 days to the end
// of today (YYYYMMDD235959).
QString BuildRequestSegment(const SiteRecord &station, CommandKind kind, int cn, QDate start, QDate end,
                            const QDateTime &now);

// The send-queue item of a frame for the station's current connection: the one place a queued
// command is made, for the buttons and for the UserCommand rows alike.
RevBuffer QueuedCommand(const SiteRecord &station, const QByteArray &bytes);

// Builds and sends or stores a text request. Returns 0; the automatic request returns 1 when
// it was skipped because yesterday's run time is stored; -1 when a viewing instance could not
// leave it in UserCommand (the status pane says so).
int BuildTextCommand(const SiteRecord &station, CommandKind kind, int cn, QDate start, QDate end, SendQueue &queue);
// The binary frame (no side effects). Its station number is the sid read as an integer when
// that is 0..65535; a longer sid (a 14-character MN) gives the value of its last 4 decimal
// digits (only the trailing digits count; 0 when it ends in none).
QByteArray BuildBinaryFrame(const SiteRecord &station, char letter, int code, const QDateTime &now);
// Builds and queues the binary frame for stations whose connectMethod is 4 or less.
void BuildBinaryCommand(const SiteRecord &station, char letter, int code, SendQueue &queue);
