#include "Hj212.h"

namespace
{
uint8_t bcd(int value)
{
    return uint8_t(value + 6 * (value / 10));
}
} // namespace

namespace
{
// The HJ 212 CRC register step (reflected 0xA001, eight bits at a time) as a table: every
// received line is checked, so the byte loop runs for all the traffic of the centre.
constexpr std::array<uint16_t, 256> makeCrcTable()
{
    std::array<uint16_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        uint16_t r = uint16_t(i);
        for (int bit = 0; bit < 8; ++bit)
            r = (r & 1) ? uint16_t((r >> 1) ^ 0xA001) : uint16_t(r >> 1);
        table[i] = r;
    }
    return table;
}
constexpr std::array<uint16_t, 256> kCrcTable = makeCrcTable();

// Between bytes only the register's high byte matters (see TextCrc16), and that byte moves
// by a linear map H (the high byte of the table, H(a ^ b) = H(a) ^ H(b)). kSteps[k] is H
// applied k + 1 times: eight bytes then cost eight independent look-ups and one that
// depends on the previous eight, instead of a chain of eight.
constexpr std::array<std::array<uint8_t, 256>, 8> makeSteps()
{
    std::array<std::array<uint8_t, 256>, 8> steps{};
    for (int i = 0; i < 256; ++i)
        steps[0][i] = uint8_t(kCrcTable[i] >> 8);
    for (int k = 1; k < 8; ++k)
        for (int i = 0; i < 256; ++i)
            steps[k][i] = steps[0][steps[k - 1][i]];
    return steps;
}
constexpr std::array<std::array<uint8_t, 256>, 8> kSteps = makeSteps();
} // namespace

uint16_t TextCrc16(QByteArrayView text)
{
    // HJ 212-2017: the register takes each byte into its low byte after a shift by 8,
    // then eight reflected steps with 0xA001, which the table holds for the low byte. After
    // the first shift the register is at most 0xFF, so the second shift leaves nothing and
    // one step is a single look-up: r = table[(r >> 8) ^ byte]. Up to the last byte only
    // h = r >> 8 is carried: h = H[h ^ byte].
    const qsizetype n = text.size();
    if (n == 0)
        return 0xFFFF;
    const auto *p = reinterpret_cast<const uint8_t *>(text.data());
    const qsizetype last = n - 1;
    uint8_t h = 0xFF;
    qsizetype i = 0;
    for (; i + 8 <= last; i += 8)
        h = uint8_t(kSteps[7][h ^ p[i]] ^ kSteps[6][p[i + 1]] ^ kSteps[5][p[i + 2]] ^ kSteps[4][p[i + 3]] ^
                    kSteps[3][p[i + 4]] ^ kSteps[2][p[i + 5]] ^ kSteps[1][p[i + 6]] ^ kSteps[0][p[i + 7]]);
    for (; i < last; ++i)
        h = kSteps[0][h ^ p[i]];
    return kCrcTable[h ^ p[last]];
}

void CrcDigits(uint16_t crc, char out[4])
{
    static const char hex[] = "0123456789ABCDEF";
    out[0] = hex[crc >> 12];
    out[1] = hex[(crc >> 8) & 0xF];
    out[2] = hex[(crc >> 4) & 0xF];
    out[3] = hex[crc & 0xF];
}

QString StrCRC16(const QByteArray &text)
{
    char digits[4];
    CrcDigits(TextCrc16(text), digits);
    return QString::fromLatin1(digits, 4);
}

std::array<uint8_t, 2> ByteCRC16(const QByteArray &bytes)
{
    // CRC-16/MODBUS, written high byte first (the reverse of a Modbus RTU frame).
    uint16_t crc = 0xFFFF;
    for (const char c : bytes) {
        crc ^= uint8_t(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return {uint8_t(crc >> 8), uint8_t(crc & 0xFF)};
}

void Time2Bytes(QByteArray &bytes, int position, const QDateTime &time)
{
    const QDate d = time.date();
    const QTime t = time.time();
    const uint8_t values[7] = {0x20,          bcd(d.year() % 100), bcd(d.month()), bcd(d.day()),
                               bcd(t.hour()), bcd(t.minute()),     bcd(t.second())};
    for (int i = 0; i < 7; ++i) {
        const qsizetype at = qsizetype(position) + i;
        if (at >= 0 && at < bytes.size())
            bytes[at] = char(values[i]);
    }
}

QString LengthField(int length)
{
    return QString::number(length).rightJustified(4, QLatin1Char('0'));
}

QString FrameTextPacket(const QString &dataSegment)
{
    return QStringLiteral("##") + LengthField(int(dataSegment.size())) + dataSegment + StrCRC16(dataSegment) +
           QStringLiteral("\r\n");
}

QByteArray LineFramer::feed(const char *data, size_t size, bool *dropped)
{
    if (dropped)
        *dropped = false;
    m_carry.append(data, qsizetype(size));
    const qsizetype end = m_carry.lastIndexOf("\r\n");
    QByteArray lines;
    if (end >= 0) {
        lines = m_carry.left(end + 2);
        m_carry.remove(0, end + 2);
    }
    if (m_carry.size() > Hj212::MaxCarryOver) {
        m_carry.clear();
        if (dropped)
            *dropped = true;
    }
    return lines;
}
