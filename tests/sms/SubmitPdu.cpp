/*
 * Decodes a hex SMS-SUBMIT PDU, laid out as in 3GPP TS 23.040, into a SubmitPdu, and joins the
 * decoded parts of concatenated messages back into whole texts. decode walks the octets with a
 * single cursor. It reads the optional service-centre address, the first octet, the destination,
 * the data coding and the validity period, then the user data with its optional header. Any
 * shortfall, wrong message type or unsupported coding becomes the error text and leaves ok false.
 * joinParts takes the decoded PDUs in arrival order and emits a message once all of its parts are
 * in.
 */
#include "SubmitPdu.h"

#include <map>
#include <utility>

namespace
{
// Reads BCD semi-octets low nibble first, skips a high nibble of 0xF used as filler, then cuts the
// result to the digit count: octets 0x21 0xF3 with 3 digits give "123".
QString semiOctets(const QByteArray &bytes, int digits)
{
    QString out;
    for (const char c : bytes) {
        const int b = quint8(c);
        out += QChar(u'0' + (b & 0x0F));
        if ((b >> 4) != 0x0F)
            out += QChar(u'0' + (b >> 4));
    }
    return out.left(digits);
}
} // namespace

SubmitPdu SubmitPdu::decode(const QString &hex)
{
    SubmitPdu p;
    const QByteArray data = QByteArray::fromHex(hex.toLatin1());
    int i = 0;
    // Bounds check shared by every read: n more octets must remain after the cursor, else the
    // thrown QString reaches the catch below and becomes p.error.
    const auto need = [&](int n) {
        if (i + n > data.size())
            throw QStringLiteral("PDU ends at octet %1").arg(i);
    };
    const auto octet = [&]() {
        need(1);
        return int(quint8(data[i++]));
    };
    try {
        const int smscLength = octet();
        // A length of 0 means no service-centre address, so those fields keep their defaults;
        // otherwise the length counts the type octet plus the address octets.
        if (smscLength > 0) {
            p.serviceCentreType = octet();
            need(smscLength - 1);
            p.serviceCentre = semiOctets(data.mid(i, smscLength - 1), 2 * (smscLength - 1));
            i += smscLength - 1;
        }
        const int tpduStart = i;
        p.firstOctet = octet();
        // The two low bits are the message type, and only 01 is decoded; bit 6 (0x40) says a
        // user-data header precedes the text.
        if ((p.firstOctet & 0x03) != 0x01)
            throw QStringLiteral("not an SMS-SUBMIT");
        p.udhi = p.firstOctet & 0x40;
        octet(); // message reference
        const int digits = octet();
        p.toType = octet();
        // The destination length counts digits, not octets: 11 digits take (11+1)/2 = 6 octets,
        // the last one padded with 0xF.
        need((digits + 1) / 2);
        p.to = semiOctets(data.mid(i, (digits + 1) / 2), digits);
        i += (digits + 1) / 2;
        octet(); // protocol identifier
        p.dcs = octet();
        // Bits 3 and 4 give the validity-period format: 10 is one octet, 01 and 11 are seven, 00
        // is none; skipping them lands the cursor on the data length.
        switch ((p.firstOctet >> 3) & 0x03) {
        case 0x02:
            octet();
            break;
        case 0x01:
        case 0x03:
            need(7);
            i += 7;
            break;
        default:
            break;
        }
        const int udl = octet();
        QByteArray ud = data.mid(i);
        // For UCS-2 the data length counts octets, so it must equal exactly what is left of the
        // PDU.
        if (p.dcs != 0x08)
            throw QStringLiteral("data coding %1, not UCS-2").arg(p.dcs);
        if (ud.size() != udl)
            throw QStringLiteral("user data length %1, %2 octets follow").arg(udl).arg(ud.size());
        if (p.udhi) {
            const int udhl = quint8(ud[0]);
            const QByteArray udh = ud.mid(1, udhl);
            // Walks the header's elements as id, length, value; only the concatenation elements
            // with an 8-bit (0x00) or 16-bit (0x08) reference are kept, any other is stepped over
            // by its length.
            for (int k = 0; k + 1 < udh.size();) {
                const int iei = quint8(udh[k]), len = quint8(udh[k + 1]);
                const QByteArray ie = udh.mid(k + 2, len);
                if (iei == 0x00 && len == 3) {
                    p.concatReference = quint8(ie[0]);
                    p.parts = quint8(ie[1]);
                    p.part = quint8(ie[2]);
                } else if (iei == 0x08 && len == 4) {
                    p.concatReference = (quint8(ie[0]) << 8) | quint8(ie[1]);
                    p.parts = quint8(ie[2]);
                    p.part = quint8(ie[3]);
                }
                k += 2 + len;
            }
            ud = ud.mid(1 + udhl);
        }
        if (ud.size() % 2)
            throw QStringLiteral("odd UCS-2 length");
        // Each pair of octets is one big-endian UTF-16 code unit.
        for (int k = 0; k < ud.size(); k += 2)
            p.text += QChar(char16_t((quint8(ud[k]) << 8) | quint8(ud[k + 1])));
        // Counts from the first TPDU octet to the end, so the service-centre part is left out.
        p.tpduLength = data.size() - tpduStart;
        p.ok = true;
    } catch (const QString &error) {
        p.error = error;
    }
    return p;
}

QVector<ReceivedMessage> joinParts(const QVector<SubmitPdu> &pdus)
{
    QVector<ReceivedMessage> messages;
    // Parts waiting for the rest of their message, by number and reference.
    std::map<std::pair<QString, int>, std::map<int, QString>> waiting;
    for (const SubmitPdu &p : pdus) {
        // A PDU with no concatenation element, or one declaring a single part, is a whole message
        // on its own.
        if (p.concatReference < 0 || p.parts <= 1) {
            messages.append({p.to, p.text, 1});
            continue;
        }
        auto &parts = waiting[{p.to, p.concatReference}];
        // Keyed by part number, so a repeated part replaces the earlier copy instead of counting
        // twice, and the map yields the parts in ascending order whatever order they came in.
        parts[p.part] = p.text;
        // Once as many distinct parts as announced are in, the group is joined and erased, so a
        // later reuse of the reference starts afresh; a group that never completes is never
        // emitted.
        if (int(parts.size()) == p.parts) {
            QString text;
            for (const auto &[n, piece] : parts)
                text += piece;
            messages.append({p.to, text, p.parts});
            waiting.erase({p.to, p.concatReference});
        }
    }
    return messages;
}
