#pragma once
// The checks a received block passes before its packets are parsed: each CR LF-terminated
// line is checked on its own (header, tail, length field, CRC) and gets a verdict; the caller
// writes the verdicts' messages. Pure functions over the block's bytes, no status pane.
// Threading: any thread; a ReceivedBlock belongs to one.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

enum class LineVerdict { Packet, BadHeader, BadTail, BadLength, BadCrc };

// The fixed status text of a refused line ("包头不正确", ...); empty for a packet.
QString VerdictMessage(LineVerdict verdict);

// One line of a block and what the checks made of it.
struct CheckedLine {
    LineVerdict verdict = LineVerdict::Packet;
    QByteArrayView packet; // a packet: the part of the line from "##" to its CRC, without CR LF
    qsizetype from = 0;    // where the line begins in the block
};

// A received block: the bytes that count (the first `length` of them when that is less than
// all), the text shown for it, and its complete lines one by one. Bytes after the last
// CR LF are not a complete packet and are never a line.
class ReceivedBlock
{
public:
    ReceivedBlock(int length, const QByteArray &bytes);
    QByteArrayView bytes() const { return m_block; }
    // The block without a closing CR LF, as the status pane shows it.
    QByteArrayView shown() const { return m_body; }
    // More than one complete line.
    bool severalLines() const { return m_several; }
    // The next line; false after the last.
    bool next(CheckedLine *line);

private:
    QByteArrayView m_block, m_body;
    qsizetype m_from = 0;
    qsizetype m_end = -1;
    bool m_several = false;
};

// The checks of one CR LF-terminated line (`line` includes its CR LF).
CheckedLine CheckLine(QByteArrayView line);

// The text shown for received bytes or a command, with the value of every password field
// ("PW=", whatever its case and the blanks around "=") replaced by a mask of fixed length.
QString MaskPassword(QString text);
