#pragma once
// HJ 212 framing: the CRC-16 of text packets, the CRC-16/MODBUS of binary frames, the
// 7-byte BCD time, the length field and the per-connection line framer.
// Stateless functions; a LineFramer belongs to one connection and one thread.
#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>

namespace Hj212
{
// Largest packet the standard allows: "##", 4 digits of length (at most 1024 per HJ 212-2017,
// older loggers send more), CRC, CR LF. The carry-over bound is a few times this.
constexpr int MaxCarryOver = 4 * 10240;
} // namespace Hj212

QString StrCRC16(const QByteArray &text);
// The same CRC as a number, and its four upper-case hex digits as StrCRC16 writes them.
uint16_t TextCrc16(QByteArrayView text);
void CrcDigits(uint16_t crc, char out[4]);
inline QString StrCRC16(const QString &text)
{
    return StrCRC16(text.toLatin1());
}
std::array<uint8_t, 2> ByteCRC16(const QByteArray &bytes);
// Writes 0x20 and BCD yy MM dd hh mm ss at position; bytes outside the array are skipped.
void Time2Bytes(QByteArray &bytes, int position, const QDateTime &time);
// The outbound length field: the data segment's length as 4 digits (more when longer).
QString LengthField(int length);
// "##" + length + data segment + CRC + CR LF.
QString FrameTextPacket(const QString &dataSegment);

// Keeps the bytes after the last CR LF of a connection and puts them in front of the next read.
class LineFramer
{
public:
    // Returns the complete lines (each with its CR LF) of carry-over + data, in one block;
    // empty when no line completed. *dropped is set when the carry-over grew past its bound
    // without a CR LF and was thrown away.
    QByteArray feed(const char *data, size_t size, bool *dropped = nullptr);
    int pending() const { return int(m_carry.size()); }

private:
    QByteArray m_carry;
};
