// libFuzzer entry point for the packet decoder: any text as a packet. Every text of the
// decoded value must be a view into the packet; every field that the CN's rules take must be
// there, once, and either accepted with a well-formed value or refused with its reason; the
// time must be the one its digits say. Anything else is a bug.
#include "PacketDecoder.h"

#include <QByteArray>
#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{
void require(bool condition)
{
    if (!condition)
        std::abort();
}

// Non-empty parts of `text` split at `c`, and all parts.
int parts(QStringView text, QChar c, bool skipEmpty)
{
    int n = 0;
    for (const QStringView part : text.split(c))
        n += skipEmpty && part.isEmpty() ? 0 : 1;
    return n;
}

// A plain decimal of at most 15 digits ("-12.5"), which the decoder reads without a library
// call: it must come out as the correctly rounded value.
bool plainDecimal(QStringView v)
{
    qsizetype i = v.startsWith(u'-') || v.startsWith(u'+') ? 1 : 0;
    int digits = 0;
    bool point = false, digitAfterPoint = false;
    for (; i < v.size(); ++i) {
        if (v[i].isDigit() && v[i].unicode() < 0x80) {
            ++digits;
            digitAfterPoint = digitAfterPoint || point;
        } else if (v[i] == u'.' && !point && digits > 0) {
            point = true;
        } else {
            return false;
        }
    }
    return digits > 0 && digits <= 15 && (!point || digitAfterPoint);
}

void checkField(const PacketField &f, const DecodedPacket &p, const auto &inside)
{
    for (const QStringView v : {f.text, f.key, f.code, f.kind, f.value})
        require(inside(v));
    require(f.item >= 1 && f.item < p.items.size());
    const QStringView item = p.items[f.item];
    require(f.text.isEmpty() ||
            (f.text.data() >= item.data() && f.text.data() + f.text.size() <= item.data() + item.size()));
    switch (f.refusal) {
    case FieldRefusal::NotAField:
        require(f.use == FieldUse::Value || f.use == FieldUse::Flag || f.use == FieldUse::Statistic);
        require(f.code.isEmpty() && f.kind.isEmpty());
        break;
    case FieldRefusal::NotANumber:
        require(f.use != FieldUse::Flag);
        break;
    case FieldRefusal::None:
        if (f.use != FieldUse::Flag)
            require(std::isfinite(f.number));
        if (f.use == FieldUse::Value || f.use == FieldUse::Statistic || f.use == FieldUse::Flag) {
            // "code-kind=value" exactly, with a code and a kind.
            require(!f.code.isEmpty() && !f.kind.isEmpty());
            require(f.text.size() == f.code.size() + 1 + f.kind.size() + 1 + f.value.size());
            require(f.key.size() == f.code.size() + 1 + f.kind.size());
            require(f.text.startsWith(f.key) && f.text.endsWith(f.value) && f.key.startsWith(f.code) &&
                    f.key.endsWith(f.kind));
        }
        if (f.use != FieldUse::Flag && f.use != FieldUse::AlarmType && plainDecimal(f.value))
            require(f.number == f.value.toString().toLatin1().toDouble());
        break;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString packet = QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size));
    const QChar *begin = packet.constData(), *end = begin + packet.size();
    const auto inside = [&](QStringView v) { return v.isEmpty() || (v.data() >= begin && v.data() + v.size() <= end); };
    DecodedPacket p;
    DecodePacket(packet, &p);
    require(p.packet.data() == begin && p.packet.size() == packet.size());
    require(inside(p.mn) && inside(p.password) && inside(p.time.item));
    require(p.hasMn == packet.contains(QLatin1String("MN=")));
    // The whole code: up to the next ";" or "&" or the end.
    require(!p.hasMn || (p.mn.data() > begin + 2 && QStringView(p.mn.data() - 3, 3) == u"MN="));
    require(!p.hasMn || (!p.mn.contains(u';') && !p.mn.contains(u'&')));
    require(!p.hasMn || p.mn.data() + p.mn.size() == end || p.mn.data()[p.mn.size()] == u';' ||
            p.mn.data()[p.mn.size()] == u'&');
    require(p.hasMn || !p.passwordPlaced);
    require(!p.passwordPlaced || (p.password.data() + p.password.size() == p.mn.data() - 4));
    for (const QStringView item : p.items)
        require(inside(item));

    // The time: read by the rules of the CN; when valid, the text its digits make.
    const bool hasTime = p.cn == 2011 || p.cn == 2021 || p.cn == 2031 || p.cn == 2041 || p.cn == 2051 || p.cn == 2061 ||
                         p.cn == 2071 || p.cn == 2072;
    require(p.time.read == hasTime);
    require(!p.time.valid || p.time.read);
    if (p.time.valid) {
        const QStringView digits = p.time.item.mid(p.time.offset);
        require(digits.size() == 14 || digits.size() == 17);
        QString expected;
        expected.append(digits.left(4)).append(u'-').append(digits.mid(4, 2)).append(u'-').append(digits.mid(6, 2));
        expected.append(u' ').append(digits.mid(8, 2)).append(u':').append(digits.mid(10, 2)).append(u':');
        expected.append(digits.mid(12, 2));
        require(p.time.text() == expected);
        require(p.time.dateTime().isValid());
    } else {
        require(p.time.text().isEmpty());
    }

    // The fields: where they stand, how many each rule takes, and their forms.
    int values = 0, flags = 0, statistics = 0, devices = 0, alarms = 0;
    int lastItem = 0;
    for (qsizetype i = 0; i < p.fields.size(); ++i) {
        const PacketField &f = p.fields[i];
        checkField(f, p, inside);
        require(f.item >= lastItem);
        lastItem = f.item;
        switch (f.use) {
        case FieldUse::Value:
            require(p.cn == 2011 && f.kind != u"Flag");
            ++values;
            break;
        case FieldUse::Flag:
            // Every "code-Flag=" field of a real-time packet, wherever it stands.
            require(p.cn == 2011 && f.kind == u"Flag" && f.accepted());
            ++flags;
            break;
        case FieldUse::Statistic:
            require(p.cn == 2031 || p.cn == 2051 || p.cn == 2061);
            ++statistics;
            break;
        case FieldUse::Device:
            require(p.cn == 2021 || p.cn == 2041);
            ++devices;
            break;
        case FieldUse::Alarm:
            require(p.cn == 2071 || p.cn == 2072);
            ++alarms;
            break;
        case FieldUse::AlarmType:
            require(i > 0 && p.fields[i - 1].use == FieldUse::Alarm && p.fields[i - 1].item == f.item);
            require(p.items[f.item].contains(QLatin1String("AlarmType")));
            break;
        }
    }
    int nonEmptyItems = 0, nonEmptyParts = 0;
    for (qsizetype i = 1; i < p.items.size(); ++i) {
        nonEmptyItems += p.items[i].isEmpty() ? 0 : 1;
        nonEmptyParts += parts(p.items[i], u',', true);
    }
    require(values + flags == (p.cn == 2011 ? nonEmptyParts : 0));
    require(statistics == (p.cn == 2031 || p.cn == 2051 || p.cn == 2061 ? nonEmptyParts : 0));
    require(devices == (p.cn == 2021 || p.cn == 2041 ? nonEmptyItems : 0));
    require(alarms == (p.cn == 2071 || p.cn == 2072 ? nonEmptyItems : 0));

    // A field read by its name is the first of that name wherever it stands.
    for (const PacketField &f : p.fields) {
        if (f.code.isEmpty() || f.kind.isEmpty() || f.use == FieldUse::Device || f.use == FieldUse::Alarm)
            continue;
        const std::optional<PacketField> named = p.fieldNamed(f.code, f.kind);
        require(named && named->code == f.code && named->kind == f.kind && inside(named->text));
        require(named->item <= f.item);
    }
    return 0;
}
