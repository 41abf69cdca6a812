#include "PacketDecoder.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace
{
// Position of c in text, or -1. QStringView::indexOf(QChar) takes Qt's general substring
// search, which costs more than the whole field for these short texts.
qsizetype indexOf(QStringView text, char16_t c)
{
    const char16_t *chars = text.utf16();
    for (qsizetype i = 0; i < text.size(); ++i)
        if (chars[i] == c)
            return i;
    return -1;
}

// The text after the first "=" ("" when there is none).
QStringView afterEquals(QStringView text)
{
    const qsizetype eq = indexOf(text, u'=');
    return eq < 0 ? QStringView() : text.mid(eq + 1);
}

// The text before the first "=" (all of it when there is none).
QStringView beforeEquals(QStringView text)
{
    const qsizetype eq = indexOf(text, u'=');
    return eq < 0 ? text : text.left(eq);
}

// Position of an ASCII marker ("MN=") in a packet, or -1: a plain search, several times a
// packet.
template <size_t N> qsizetype find(QStringView text, const char16_t (&marker)[N], qsizetype from = 0)
{
    constexpr qsizetype m = qsizetype(N) - 1;
    const char16_t *chars = text.utf16();
    for (qsizetype i = from; i + m <= text.size(); ++i) {
        if (chars[i] != marker[0])
            continue;
        qsizetype k = 1;
        while (k < m && chars[i + k] == marker[k])
            ++k;
        if (k == m)
            return i;
    }
    return -1;
}

// text split at every c into *parts, empty parts kept (as QString::split does).
template <class Parts> void splitAt(QStringView text, char16_t c, Parts *parts)
{
    qsizetype from = 0;
    for (qsizetype at = text.indexOf(QChar(c)); at >= 0; at = text.indexOf(QChar(c), at + 1)) {
        parts->append(text.mid(from, at - from));
        from = at + 1;
    }
    parts->append(text.mid(from));
}

// A decimal number as loggers write it ("12.5", "-0.001221", "1e3", blanks around it).
// Parsed from a small ASCII buffer: this runs for every value of every packet.
bool toNumber(QStringView text, double *value)
{
    // Most values are short plain decimals ("12.5", "-0.001221"): up to 15 digits make an
    // integer that a power of ten divides exactly once, which is the correctly rounded
    // value, as from_chars gives it. Anything else takes from_chars below.
    {
        const char16_t *c = text.utf16();
        const qsizetype n = text.size();
        qsizetype i = 0;
        const bool negative = n > 0 && c[0] == u'-';
        if (n > 0 && (c[0] == u'-' || c[0] == u'+'))
            ++i;
        int64_t digits = 0;
        int count = 0, decimals = 0;
        bool point = false, plain = i < n;
        for (; plain && i < n; ++i) {
            if (c[i] >= u'0' && c[i] <= u'9') {
                // Digits past the 15th make the value take from_chars: they are counted only
                // (20 of them would overflow).
                if (count < 15)
                    digits = digits * 10 + (c[i] - u'0');
                ++count;
                decimals += point ? 1 : 0;
            } else if (c[i] == u'.' && !point && count > 0 && i + 1 < n) {
                point = true;
            } else {
                plain = false;
            }
        }
        if (plain && count > 0 && count <= 15) {
            static constexpr double tens[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
            const double v = double(digits) / tens[decimals];
            *value = negative ? -v : v;
            return true;
        }
    }
    const QStringView t = text.trimmed();
    char buffer[64];
    if (t.isEmpty() || t.size() >= qsizetype(sizeof buffer))
        return false;
    qsizetype n = 0;
    for (const QChar c : t) {
        if (c.unicode() > 0x7F)
            return false;
        buffer[n++] = char(c.unicode());
    }
    const char *first = buffer[0] == '+' && n > 1 && buffer[1] != '-' ? buffer + 1 : buffer;
    const auto [end, error] = std::from_chars(first, buffer + n, *value);
    return error == std::errc() && end == buffer + n && std::isfinite(*value);
}

// "code-kind=value" taken apart into *f (text, key, code, kind, value); false, with only
// text, key and value set, when `text` has no such form.
bool splitField(QStringView text, PacketField *f)
{
    const qsizetype dash = indexOf(text, u'-');
    const qsizetype eq = indexOf(text, u'=');
    f->text = text;
    if (dash <= 0 || eq <= dash + 1) {
        f->key = eq < 0 ? text : text.left(eq);
        f->value = eq < 0 ? QStringView() : text.mid(eq + 1);
        return false;
    }
    f->key = text.left(eq);
    f->code = text.left(dash);
    f->kind = text.mid(dash + 1, eq - dash - 1);
    f->value = text.mid(eq + 1);
    return true;
}

// A new field at the end of the packet's fields, filled in place (no copy of it per field).
PacketField &addField(DecodedPacket *p, qsizetype item, FieldUse use)
{
    PacketField &f = p->fields.emplace_back();
    f.item = int(item);
    f.use = use;
    return f;
}

// A field with a number for a value ("B01-Rtd=12.5", "B01-Avg=2.2").
void addNumberField(DecodedPacket *p, QStringView text, qsizetype item, FieldUse use)
{
    PacketField &f = addField(p, item, use);
    if (!splitField(text, &f))
        f.refusal = FieldRefusal::NotAField;
    else if (!toNumber(f.value, &f.number))
        f.refusal = FieldRefusal::NotANumber;
}

// The text between the first "-" and the first "=", when the dash comes first.
QStringView kindOf(QStringView text, qsizetype dash)
{
    const qsizetype eq = indexOf(text, u'=');
    return dash >= 0 && eq > dash ? text.mid(dash + 1, eq - dash - 1) : QStringView();
}

bool readTime(QStringView item, qsizetype offset, PacketTime *time)
{
    time->read = true;
    time->item = item;
    time->offset = offset;
    const qsizetype length = item.size() - offset;
    bool valid = length == 14 || length == 17;
    for (qsizetype i = offset; valid && i < item.size(); ++i)
        valid = item[i] >= QLatin1Char('0') && item[i] <= QLatin1Char('9');
    if (!valid)
        return false;
    const auto number = [&](int from, int count) {
        int v = 0;
        for (int i = 0; i < count; ++i)
            v = v * 10 + (item[offset + from + i].unicode() - '0');
        return v;
    };
    const QDate date(number(0, 4), number(4, 2), number(6, 2));
    const int hour = number(8, 2), minute = number(10, 2), second = number(12, 2);
    if (!date.isValid() || !QTime::isValid(hour, minute, second))
        return false;
    time->date = date;
    time->hour = hour;
    time->minute = minute;
    time->second = second;
    const char16_t *d = item.utf16() + offset;
    const char16_t chars[19] = {d[0], d[1], d[2], d[3], u'-',  d[4],  d[5], u'-',  d[6], d[7],
                                u' ', d[8], d[9], u':', d[10], d[11], u':', d[12], d[13]};
    std::copy(std::begin(chars), std::end(chars), time->m_text);
    return true;
}

// Calls visit(text, item) for every non-empty field of every value item (items split at ";",
// fields at ","); stops early when visit returns false.
template <class Visit> void forEachField(const DecodedPacket &p, Visit visit)
{
    for (qsizetype i = 1; i < p.items.size(); ++i) {
        const QStringView item = p.items[i];
        for (qsizetype from = 0; from <= item.size();) {
            qsizetype comma = indexOf(item.mid(from), u',');
            comma = comma < 0 ? item.size() : from + comma;
            const QStringView text = item.mid(from, comma - from);
            from = comma + 1;
            if (!text.isEmpty() && !visit(text, i))
                return;
        }
    }
}

// Real-time: every field of every item by its name, wherever it stands: "code-Flag=..." is
// a flag (text), any other a value.
void realTimeFields(DecodedPacket *p)
{
    forEachField(*p, [p](QStringView text, qsizetype item) {
        PacketField &f = addField(p, item, FieldUse::Value);
        if (!splitField(text, &f))
            f.refusal = FieldRefusal::NotAField;
        else if (f.kind == u"Flag")
            f.use = FieldUse::Flag;
        else if (!toNumber(f.value, &f.number))
            f.refusal = FieldRefusal::NotANumber;
        return true;
    });
}

// History: every non-empty field of every item.
void historyFields(DecodedPacket *p)
{
    forEachField(*p, [p](QStringView text, qsizetype item) {
        addNumberField(p, text, item, FieldUse::Statistic);
        return true;
    });
}

// A device or alarm field, "name-XX=value": the name is the text before the first "-" (before
// the first "=" when there is no "-"), the value a number.
PacketField &addNamedField(DecodedPacket *p, QStringView text, qsizetype item, FieldUse use)
{
    PacketField &f = addField(p, item, use);
    f.text = text;
    f.key = beforeEquals(text);
    const qsizetype dash = text.indexOf(QLatin1Char('-'));
    f.code = dash < 0 ? f.key : text.left(dash);
    f.kind = kindOf(text, dash);
    f.value = afterEquals(text);
    if (!toNumber(f.value, &f.number))
        f.refusal = FieldRefusal::NotANumber;
    return f;
}

// Run status and run time: each item is one device, "name-XX=value".
void deviceFields(DecodedPacket *p)
{
    for (qsizetype i = 1; i < p->items.size(); ++i)
        if (!p->items[i].isEmpty())
            addNamedField(p, p->items[i], i, FieldUse::Device);
}

// Alarms: "code-Ala=value" and, when the item names "AlarmType" anywhere, its second field
// ("AlarmType=n") as the type.
void alarmFields(DecodedPacket *p)
{
    for (qsizetype i = 1; i < p->items.size(); ++i) {
        const QStringView item = p->items[i];
        if (item.isEmpty())
            continue;
        const qsizetype comma = indexOf(item, u',');
        addNamedField(p, comma < 0 ? item : item.left(comma), i, FieldUse::Alarm);
        if (!item.contains(QLatin1String("AlarmType")))
            continue;
        // The second field: up to the next comma, or nothing when the item has one field.
        QStringView second;
        if (comma >= 0) {
            second = item.mid(comma + 1);
            const qsizetype next = indexOf(second, u',');
            if (next >= 0)
                second = second.left(next);
        }
        PacketField &type = addField(p, i, FieldUse::AlarmType);
        type.text = second;
        type.key = beforeEquals(second);
        type.kind = type.key;
        type.value = afterEquals(second);
        bool ok = false;
        type.number = type.value.trimmed().toInt(&ok);
        if (!ok)
            type.refusal = FieldRefusal::NotANumber;
    }
}
} // namespace

void DecodePacket(QStringView packet, DecodedPacket *out)
{
    DecodedPacket &p = *out;
    p.packet = packet;
    p.items.clear();
    p.fields.clear();
    p.time = PacketTime();

    const qsizetype mnAt = find(packet, u"MN=");
    p.hasMn = mnAt >= 0;
    if (p.hasMn) {
        // The whole code: up to the next field (or CP, or the end).
        qsizetype end = mnAt + 3;
        while (end < packet.size() && packet[end] != u';' && packet[end] != u'&')
            ++end;
        p.mn = packet.mid(mnAt + 3, end - mnAt - 3);
    } else {
        p.mn = QStringView();
    }
    // PW ends where ";MN=" begins; anything else between them makes the password wrong.
    const qsizetype pwAt = find(packet, u"PW=");
    p.passwordPlaced = p.hasMn && pwAt >= 0 && mnAt - 1 >= pwAt + 3 && packet[mnAt - 1] == u';';
    p.password = p.passwordPlaced ? packet.mid(pwAt + 3, mnAt - 1 - (pwAt + 3)) : QStringView();
    const qsizetype cnAt = find(packet, u"CN=");
    p.cn = cnAt < 0 ? 0 : packet.mid(cnAt + 3, 4).toInt();

    const qsizetype cpFrom = find(packet, u"&&");
    // The closing "&&" is near the end: found with Qt's vectorised search for one character.
    qsizetype cpTo = -1;
    for (qsizetype amp = cpFrom < 0 ? -1 : packet.indexOf(u'&', cpFrom + 2); amp >= 0 && amp + 1 < packet.size();
         amp = packet.indexOf(u'&', amp + 1))
        if (packet[amp + 1] == u'&') {
            cpTo = amp;
            break;
        }
    if (cpTo > cpFrom)
        splitAt(packet.mid(cpFrom + 2, cpTo - cpFrom - 2), u';', &p.items);

    const QStringView timeItem = p.items.isEmpty() ? QStringView() : p.items[0];
    switch (p.cn) {
    case 2011:
        p.time.valid = readTime(timeItem, 9, &p.time);
        realTimeFields(&p);
        break;
    case 2031:
    case 2051:
    case 2061:
        p.time.valid = readTime(timeItem, 9, &p.time);
        historyFields(&p);
        break;
    case 2021:
    case 2041:
        p.time.valid = readTime(timeItem, 9, &p.time);
        deviceFields(&p);
        break;
    case 2071:
    case 2072:
        p.time.valid = readTime(timeItem, 10, &p.time);
        alarmFields(&p);
        break;
    default:
        break;
    }
}

std::optional<PacketField> DecodedPacket::fieldNamed(QStringView code, QStringView kind) const
{
    std::optional<PacketField> found;
    forEachField(*this, [&](QStringView text, qsizetype item) {
        PacketField f;
        if (!splitField(text, &f) || f.code != code || f.kind != kind)
            return true;
        f.item = int(item);
        if (!toNumber(f.value, &f.number))
            f.refusal = FieldRefusal::NotANumber;
        found = f;
        return false;
    });
    return found;
}
