/*
 * Builds the requests sent to stations and turns each into a send-queue item through
 * QueuedCommand. Text requests go from BuildRequestSegment to FrameTextPacket; BuildTextCommand
 * then either appends the packet to the queue or, on a viewing instance, writes it to UserCommand.
 * Binary frames are built by BuildBinaryFrame, which fills a fixed header, appends the code byte
 * and adds a CRC; BuildBinaryCommand queues them for the links that carry them. All times come
 * from one Clock::now() call per command, so a packet's QN and its time range agree.
 */
#include "CommandBuilder.h"

#include "Clock.h"
#include "CommandStore.h"
#include "DBIO.h"
#include "Hj212.h"
#include "ReceiveCheck.h"
#include "RevBuffer.h"
#include "Session.h"
#include "SiteList.h"
#include "StationQueues.h"
#include "StatusLog.h"
#include "TimeRange.h"

RevBuffer QueuedCommand(const SiteRecord &station, const QByteArray &bytes)
{
    // The item is addressed by the station's current socket, so a station that reconnects later
    // needs a new item.
    RevBuffer item;
    item.setSockIndex(station.socketIndex);
    item.setLenBuffer(int(bytes.size()));
    item.setBuff(bytes);
    item.nodeIndex = station.index;
    item.stopwait = station.stopwait;
    return item;
}

namespace
{

// The sid as a number when it fits the frame's two bytes, else its last (up to) four
// decimal digits.
int stationNumber(const QString &sid)
{
    bool ok = false;
    const qlonglong whole = sid.trimmed().toLongLong(&ok);
    if (ok && whole >= 0 && whole <= 65535)
        return int(whole);
    int number = 0;
    int scale = 1;
    // Reads trailing digits right to left until four are taken or a non-digit stops it. For
    // example, "88888880000123" is too large for two bytes, so its digits 3, 2, 1 and 0 give 123.
    for (qsizetype i = sid.size() - 1; i >= 0 && scale <= 1000; --i) {
        const QChar c = sid.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        number += (c.unicode() - '0') * scale;
        scale *= 10;
    }
    return number;
}
} // namespace

QString FormatTime14(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyyMMddHHmmss"));
}

QString FormatDate8(const QDate &date)
{
    return date.toString(QStringLiteral("yyyyMMdd"));
}

QString BuildRequestSegment(const SiteRecord &station, CommandKind kind, int cn, QDate start, QDate end,
                            const QDateTime &now)
{
    QString begin, finish;
    if (kind == CommandKind::AutoRuntimeRequest) {
        // The automatic request covers the last two days up to the end of today, so its begin time
        // keeps now's hours and minutes.
        begin = FormatTime14(now.addDays(-2));
        finish = FormatDate8(now.date()) + QStringLiteral("235959");
    } else {
        begin = FormatDate8(start) + QStringLiteral("000000");
        finish = FormatDate8(end) + QStringLiteral("235959");
    }
    // Both run-time kinds ignore the caller's cn.
    if (kind != CommandKind::HistoryRequest)
        cn = 2041;
    return QStringLiteral("QN=") + FormatTime14(now) + QStringLiteral("112;ST=32;CN=") + QString::number(cn) +
           QStringLiteral(";PW=") + station.password + QStringLiteral(";MN=") + station.sid +
           QStringLiteral(";Flag=3;CP=&&BeginTime=") + begin + QStringLiteral(",EndTime=") + finish +
           QStringLiteral("&&");
}

int BuildTextCommand(const SiteRecord &station, CommandKind kind, int cn, QDate start, QDate end, SendQueue &queue)
{
    const QDateTime now = Clock::now();
    if (kind == CommandKind::AutoRuntimeRequest) {
        const TimeRange y = TimeRanges::yesterday(now);
        // The check covers only yesterday's range; if that row is already stored, nothing is
        // framed or queued.
        if (CommandStore::hasRuntimeRow(station.sid, y.from, y.to)) {
            ShowStatus(QStringLiteral("数据库中已存在") + station.siteName + QStringLiteral("最新的运行时间数据！"));
            return 1;
        }
    }
    const QString packet = FrameTextPacket(BuildRequestSegment(station, kind, cn, start, end, now));
    // The status text masks PW, so the password never reaches the pane.
    const QString shown = station.siteName + QStringLiteral("指令下发：") + MaskPassword(packet.trimmed());

    const Session &session = Session::current();
    if (!session.isCommunicationInstance()) {
        // A viewing instance leaves the packet for the communication instance; only a packet
        // that reached the table counts as sent.
        try {
            CommandStore::leaveUserCommand(session.CurrentUserName, station.sid, now, packet);
        } catch (const DbError &e) {
            ShowStatus(station.siteName + QStringLiteral("指令未能写入数据库，没有下发：") + e.text());
            return -1;
        }
        // The packet is shown only after the row was written, so a failed write leaves only the
        // error line.
        ShowStatus(shown);
        return 0;
    }
    ShowStatus(shown);
    queue.append(QueuedCommand(station, packet.toLatin1()));
    return 0;
}

QByteArray BuildBinaryFrame(const SiteRecord &station, char letter, int code, const QDateTime &now)
{
    QByteArray frame(13, '\0');
    frame[0] = 0x04;
    frame[1] = letter;
    const int number = stationNumber(station.sid);
    frame[4] = char(number >> 8);
    frame[5] = char(number & 0xFF);
    Time2Bytes(frame, 6, now);
    frame.append(char(code));
    // The length field counts the whole frame, including the two CRC bytes still to come, so it is
    // set after the code byte is appended.
    const int length = int(frame.size()) + 2;
    frame[2] = char(length >> 8);
    frame[3] = char(length & 0xFF);
    // The CRC covers the length field, so the length must be written first.
    const std::array<uint8_t, 2> crc = ByteCRC16(frame);
    frame.append(char(crc[0]));
    frame.append(char(crc[1]));
    return frame;
}

void BuildBinaryCommand(const SiteRecord &station, char letter, int code, SendQueue &queue)
{
    // Only these links carry binary frames.
    if (station.connectMethod > 4)
        return;
    queue.append(QueuedCommand(station, BuildBinaryFrame(station, letter, code, Clock::now())));
}
