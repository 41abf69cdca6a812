// The decoded value of upload packets, by CN: the header, the time and every field the CN's
// rules take, with the reasons of the refused ones.
#include "PacketDecoder.h"
#include "Hj212.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace
{

// The packet as the receive checks hand it over: framed, without CR LF.
QString packetOf(const QString &segment)
{
    // FrameTextPacket frames the segment, and chop(2) strips the trailing CR LF, as the comment
    // above says the receive checks hand it over.
    QString packet = FrameTextPacket(segment);
    packet.chop(2);
    return packet;
}

QString upload(int cn, const QString &cp)
{
    // A fixed header in which Flag=0 comes after MN. Because of that the password is just
    // "123456": a field between PW and MN would be taken as part of it, as Header shows.
    return QStringLiteral("QN=20240305070809123;ST=32;CN=%1;PW=123456;MN=AAAAAAAAAAAAAA;Flag=0;CP=&&%2&&")
        .arg(cn)
        .arg(cp);
}

const char *useName(FieldUse use)
{
    // Gives readable names in failure output; "?" covers any value outside the listed cases.
    switch (use) {
    case FieldUse::Value:
        return "Value";
    case FieldUse::Flag:
        return "Flag";
    case FieldUse::Statistic:
        return "Statistic";
    case FieldUse::Device:
        return "Device";
    case FieldUse::Alarm:
        return "Alarm";
    case FieldUse::AlarmType:
        return "AlarmType";
    }
    return "?";
}

// "use item key code kind value -> outcome" of a field; the outcome is its number, "text"
// for an accepted flag, or the reason it was refused.
QString describe(const PacketField &f)
{
    QString outcome;
    switch (f.refusal) {
    case FieldRefusal::None:
        // An accepted flag has no number, so it prints "text".
        outcome = f.use == FieldUse::Flag ? QStringLiteral("text") : QString::number(f.number);
        break;
    case FieldRefusal::NotAField:
        outcome = QStringLiteral("not a field");
        break;
    case FieldRefusal::NotANumber:
        outcome = QStringLiteral("not a number");
        break;
    }
    // The five-string arg fills %3 to %7 in order: key, code, kind, value, outcome.
    return QStringLiteral("%1 %2 [%3] [%4] [%5] [%6] -> %7")
        .arg(QLatin1String(useName(f.use)))
        .arg(f.item)
        .arg(f.key, f.code, f.kind, f.value, outcome);
}

QStringList describe(const DecodedPacket &p)
{
    QStringList out;
    for (const PacketField &f : p.fields)
        out << describe(f);
    return out;
}

TEST(DecodePacket, FieldsByCn)
{
    const QString t = QStringLiteral("DataTime=20240305070809;");
    const struct Case {
        const char *name;
        int cn;
        QString cp;
        QStringList fields;
    } cases[] = {
        {"real time: value and flag, value alone",
         2011,
         t + QStringLiteral("B01-Rtd=12.5,B01-Flag=N;011-Rtd=30.1"),
         {QStringLiteral("Value 1 [B01-Rtd] [B01] [Rtd] [12.5] -> 12.5"),
          QStringLiteral("Flag 1 [B01-Flag] [B01] [Flag] [N] -> text"),
          QStringLiteral("Value 2 [011-Rtd] [011] [Rtd] [30.1] -> 30.1")}},
        {"real time: every field of an item, a flag wherever it stands",
         2011,
         t + QStringLiteral("a01-Rtd=1,a01-ZsRtd=2,a01-Flag=N;01-ZsRtd=4.9,01-Flag=T"),
         {QStringLiteral("Value 1 [a01-Rtd] [a01] [Rtd] [1] -> 1"),
          QStringLiteral("Value 1 [a01-ZsRtd] [a01] [ZsRtd] [2] -> 2"),
          QStringLiteral("Flag 1 [a01-Flag] [a01] [Flag] [N] -> text"),
          QStringLiteral("Value 2 [01-ZsRtd] [01] [ZsRtd] [4.9] -> 4.9"),
          QStringLiteral("Flag 2 [01-Flag] [01] [Flag] [T] -> text")}},
        {"real time: refused values, empty items and fields skipped, the flag of a refused value still decoded",
         2011,
         t + QStringLiteral("011-Rtd=abc,011-Flag=N;;XYZ;-Rtd=1;B01-=2;,B01-Flag=N;060-Rtd=1,Flag"),
         {QStringLiteral("Value 1 [011-Rtd] [011] [Rtd] [abc] -> not a number"),
          QStringLiteral("Flag 1 [011-Flag] [011] [Flag] [N] -> text"),
          QStringLiteral("Value 3 [XYZ] [] [] [] -> not a field"),
          QStringLiteral("Value 4 [-Rtd] [] [] [1] -> not a field"),
          QStringLiteral("Value 5 [B01-] [] [] [2] -> not a field"),
          QStringLiteral("Flag 6 [B01-Flag] [B01] [Flag] [N] -> text"),
          QStringLiteral("Value 7 [060-Rtd] [060] [Rtd] [1] -> 1"),
          QStringLiteral("Value 7 [Flag] [] [] [] -> not a field")}},
        {"real time: numbers as loggers write them",
         2011,
         t + QStringLiteral("a-Rtd=-0.001221;b-Rtd=1e3;c-Rtd= 5 ;d-Rtd=+3;e-Rtd=1.;f-Rtd=inf;g-Rtd=;h-Rtd=1e400;"
                            "i-Rtd=14.440420160824051058;j-Rtd=123456789012345"),
         {QStringLiteral("Value 1 [a-Rtd] [a] [Rtd] [-0.001221] -> -0.001221"),
          QStringLiteral("Value 2 [b-Rtd] [b] [Rtd] [1e3] -> 1000"),
          QStringLiteral("Value 3 [c-Rtd] [c] [Rtd] [ 5 ] -> 5"), QStringLiteral("Value 4 [d-Rtd] [d] [Rtd] [+3] -> 3"),
          QStringLiteral("Value 5 [e-Rtd] [e] [Rtd] [1.] -> 1"),
          QStringLiteral("Value 6 [f-Rtd] [f] [Rtd] [inf] -> not a number"),
          QStringLiteral("Value 7 [g-Rtd] [g] [Rtd] [] -> not a number"),
          QStringLiteral("Value 8 [h-Rtd] [h] [Rtd] [1e400] -> not a number"),
          QStringLiteral("Value 9 [i-Rtd] [i] [Rtd] [14.440420160824051058] -> 14.4404"),
          QStringLiteral("Value 10 [j-Rtd] [j] [Rtd] [123456789012345] -> 1.23457e+14")}},
        {"minute data: every non-empty field of every item, flags too",
         2051,
         t + QStringLiteral("B01-Cou=100.5,B01-Min=1.1,,B01-Flag=N;;011-Avg=x1,;060-Max=7"),
         {QStringLiteral("Statistic 1 [B01-Cou] [B01] [Cou] [100.5] -> 100.5"),
          QStringLiteral("Statistic 1 [B01-Min] [B01] [Min] [1.1] -> 1.1"),
          QStringLiteral("Statistic 1 [B01-Flag] [B01] [Flag] [N] -> not a number"),
          QStringLiteral("Statistic 3 [011-Avg] [011] [Avg] [x1] -> not a number"),
          QStringLiteral("Statistic 4 [060-Max] [060] [Max] [7] -> 7")}},
        {"hour data",
         2061,
         t + QStringLiteral("B01-Avg=4"),
         {QStringLiteral("Statistic 1 [B01-Avg] [B01] [Avg] [4] -> 4")}},
        {"day data", 2031, t + QStringLiteral("XYZ=1"), {QStringLiteral("Statistic 1 [XYZ] [] [] [1] -> not a field")}},
        {"run status: the whole item is one device",
         2021,
         t + QStringLiteral("SB1-RS=1;SB2-RS=x;;SB3=-5;SB4-RS=1,2;SB5"),
         {QStringLiteral("Device 1 [SB1-RS] [SB1] [RS] [1] -> 1"),
          QStringLiteral("Device 2 [SB2-RS] [SB2] [RS] [x] -> not a number"),
          QStringLiteral("Device 4 [SB3] [SB3=] [] [-5] -> -5"),
          QStringLiteral("Device 5 [SB4-RS] [SB4] [RS] [1,2] -> not a number"),
          QStringLiteral("Device 6 [SB5] [SB5] [] [] -> not a number")}},
        {"run time",
         2041,
         t + QStringLiteral("SB1-RT=12.5"),
         {QStringLiteral("Device 1 [SB1-RT] [SB1] [RT] [12.5] -> 12.5")}},
        {"alarms: the type is the second field of an item that names AlarmType anywhere",
         2072,
         QStringLiteral("AlarmTime=20240305070809;011-Ala=123.4,AlarmType=1;B01-Ala=5;060-Ala=x,AlarmType=2;"
                        "01-Ala=1,AlarmType=z;02-Ala=1,Foo=3,AlarmType=4;03-AlarmType=7;04-Ala=2,Other=9"),
         {QStringLiteral("Alarm 1 [011-Ala] [011] [Ala] [123.4] -> 123.4"),
          QStringLiteral("AlarmType 1 [AlarmType] [] [AlarmType] [1] -> 1"),
          QStringLiteral("Alarm 2 [B01-Ala] [B01] [Ala] [5] -> 5"),
          QStringLiteral("Alarm 3 [060-Ala] [060] [Ala] [x] -> not a number"),
          QStringLiteral("AlarmType 3 [AlarmType] [] [AlarmType] [2] -> 2"),
          QStringLiteral("Alarm 4 [01-Ala] [01] [Ala] [1] -> 1"),
          QStringLiteral("AlarmType 4 [AlarmType] [] [AlarmType] [z] -> not a number"),
          QStringLiteral("Alarm 5 [02-Ala] [02] [Ala] [1] -> 1"), QStringLiteral("AlarmType 5 [Foo] [] [Foo] [3] -> 3"),
          QStringLiteral("Alarm 6 [03-AlarmType] [03] [AlarmType] [7] -> 7"),
          QStringLiteral("AlarmType 6 [] [] [] [] -> not a number"),
          QStringLiteral("Alarm 7 [04-Ala] [04] [Ala] [2] -> 2")}},
        {"heartbeat: no fields", 8013, QStringLiteral("HeartbeatTime=120"), {}},
    };
    // Every case is framed like a received packet; the CN read from the header is checked along
    // with the fields.
    for (const Case &c : cases) {
        const QString packet = packetOf(upload(c.cn, c.cp));
        DecodedPacket p;
        DecodePacket(packet, &p);
        EXPECT_EQ(p.cn, c.cn) << c.name;
        EXPECT_EQ(describe(p), c.fields) << c.name;
    }
}

TEST(DecodePacket, TimeItemForms)
{
    const struct Case {
        const char *name;
        int cn;
        QString timeItem;
        bool read;
        QString text; // empty: not valid
    } cases[] = {
        {"14 digits", 2011, QStringLiteral("DataTime=20240305070809"), true, QStringLiteral("2024-03-05 07:08:09")},
        {"17 digits, milliseconds dropped", 2051, QStringLiteral("DataTime=20240305070809123"), true,
         QStringLiteral("2024-03-05 07:08:09")},
        {"alarm time", 2071, QStringLiteral("AlarmTime=20241231235959"), true, QStringLiteral("2024-12-31 23:59:59")},
        {"a leap day", 2021, QStringLiteral("DataTime=20240229000000"), true, QStringLiteral("2024-02-29 00:00:00")},
        {"too short", 2011, QStringLiteral("DataTime=2024030507"), true, {}},
        {"15 digits", 2011, QStringLiteral("DataTime=202403050708091"), true, {}},
        {"month 13", 2011, QStringLiteral("DataTime=20241305070809"), true, {}},
        {"no 30 February", 2061, QStringLiteral("DataTime=20240230070809"), true, {}},
        {"hour 24", 2041, QStringLiteral("DataTime=20240305240000"), true, {}},
        {"a letter", 2011, QStringLiteral("DataTime=2024030507080x"), true, {}},
        {"a letter in the milliseconds", 2011, QStringLiteral("DataTime=2024030507080912x"), true, {}},
        // The digits stand at a fixed place after the name the CN expects.
        {"alarm time where a data time belongs", 2011, QStringLiteral("AlarmTime=20240305070809"), true, {}},
        {"data time where an alarm time belongs", 2072, QStringLiteral("DataTime=20240305070809"), true, {}},
        {"another name of the same length", 2011, QStringLiteral("Datatime=20240305070809"), true,
         QStringLiteral("2024-03-05 07:08:09")},
        {"no time item", 2011, QString(), true, {}},
        {"a CN without a time", 9015, QStringLiteral("DataTime=20240305070809"), false, {}},
    };
    for (const Case &c : cases) {
        const QString packet = packetOf(upload(c.cn, c.timeItem + QStringLiteral(";B01-Rtd=1")));
        DecodedPacket p;
        DecodePacket(packet, &p);
        EXPECT_EQ(p.time.read, c.read) << c.name;
        EXPECT_EQ(p.time.valid, !c.text.isEmpty()) << c.name;
        EXPECT_EQ(p.time.text().toString(), c.text) << c.name;
        if (c.read) {
            // Whenever a time is read, item is the first CP item as written.
            EXPECT_EQ(p.time.item.toString(), c.timeItem) << c.name;
        }
        if (!c.text.isEmpty()) {
            // dateTime() gives the same moment as text().
            EXPECT_EQ(p.time.dateTime(), QDateTime::fromString(c.text, QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                << c.name;
        }
    }
}

TEST(DecodePacket, Header)
{
    const struct Case {
        const char *name;
        QString segment;
        bool hasMn;
        QString mn;
        bool passwordPlaced;
        QString password;
        int cn;
        QStringList items;
    } cases[] = {
        {"an upload",
         QStringLiteral("ST=32;CN=2011;PW=123456;MN=AAAAAAAAAAAAAA;CP=&&DataTime=20240305070809;B01-Rtd=1&&"),
         true,
         QStringLiteral("AAAAAAAAAAAAAA"),
         true,
         QStringLiteral("123456"),
         2011,
         {QStringLiteral("DataTime=20240305070809"), QStringLiteral("B01-Rtd=1")}},
        {"empty items are kept",
         QStringLiteral("ST=32;CN=2051;PW=;MN=AAAAAAAAAAAAAA;CP=&&;a;;b;&&"),
         true,
         QStringLiteral("AAAAAAAAAAAAAA"),
         true,
         QString(),
         2051,
         {QString(), QStringLiteral("a"), QString(), QStringLiteral("b"), QString()}},
        {"a field between PW and MN is part of the password",
         QStringLiteral("ST=32;CN=2011;PW=123456;Flag=0;MN=AAAAAAAAAAAAAA;CP=&&x&&"),
         true,
         QStringLiteral("AAAAAAAAAAAAAA"),
         true,
         QStringLiteral("123456;Flag=0"),
         2011,
         {QStringLiteral("x")}},
        {"MN before PW",
         QStringLiteral("ST=32;CN=2011;MN=AAAAAAAAAAAAAA;PW=123456;CP=&&x&&"),
         true,
         QStringLiteral("AAAAAAAAAAAAAA"),
         false,
         QString(),
         2011,
         {QStringLiteral("x")}},
        {"MN not after a semicolon",
         QStringLiteral("ST=32;CN=2011;PW=123456,MN=AAAAAAAAAAAAAA;CP=&&x&&"),
         true,
         QStringLiteral("AAAAAAAAAAAAAA"),
         false,
         QString(),
         2011,
         {QStringLiteral("x")}},
        {"no PW",
         QStringLiteral("ST=32;CN=2011;MN=AAAAAAAAAAAAAA;CP=&&x&&"),
         true,
         QStringLiteral("AAAAAAAAAAAAAA"),
         false,
         QString(),
         2011,
         {QStringLiteral("x")}},
        {"MN is the whole code up to its ;",
         QStringLiteral("CN=2011;PW=1;MN=ABCDEFGHIJKLMNOPQRSTUVWX;CP=&&x&&"),
         true,
         QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWX"),
         true,
         QStringLiteral("1"),
         2011,
         {QStringLiteral("x")}},
        {"no MN",
         QStringLiteral("ST=32;CN=9014;PW=1;CP=&&x&&"),
         false,
         QString(),
         false,
         QString(),
         9014,
         {QStringLiteral("x")}},
        {"no closing &&",
         QStringLiteral("ST=32;CN=2011;PW=1;MN=AAAAAAAAAAAAAA;CP=&&DataTime=20240305070809"),
         true,
         QStringLiteral("AAAAAAAAAAAAAA"),
         true,
         QStringLiteral("1"),
         2011,
         {}},
        {"CN not a number",
         QStringLiteral("ST=32;CN=20x1;PW=1;MN=AAAAAAAAAAAAAA;CP=&&x&&"),
         true,
         QStringLiteral("AAAAAAAAAAAAAA"),
         true,
         QStringLiteral("1"),
         0,
         {QStringLiteral("x")}},
    };
    for (const Case &c : cases) {
        const QString packet = packetOf(c.segment);
        DecodedPacket p;
        DecodePacket(packet, &p);
        EXPECT_EQ(p.hasMn, c.hasMn) << c.name;
        EXPECT_EQ(p.mn.toString(), c.mn) << c.name;
        EXPECT_EQ(p.passwordPlaced, c.passwordPlaced) << c.name;
        EXPECT_EQ(p.password.toString(), c.password) << c.name;
        EXPECT_EQ(p.cn, c.cn) << c.name;
        QStringList items;
        // Items are views into the packet, copied to strings for comparison.
        for (const QStringView item : p.items)
            items << item.toString();
        EXPECT_EQ(items, c.items) << c.name;
    }
}

// A value decoded into the same place is that packet's alone.
TEST(DecodePacket, ADecodedValueUsedAgainKeepsNothingOfTheLastPacket)
{
    // The first packet leaves a valid alarm time and two fields. The second has a short time and
    // one field, so any leftover would show up.
    const QString first = packetOf(upload(2072, QStringLiteral("AlarmTime=20240305070809;011-Ala=1,AlarmType=1")));
    const QString second = packetOf(upload(2011, QStringLiteral("DataTime=2024;B01-Rtd=2")));
    DecodedPacket p;
    DecodePacket(first, &p);
    ASSERT_EQ(p.fields.size(), 2);
    DecodePacket(second, &p);
    EXPECT_FALSE(p.time.valid);
    EXPECT_TRUE(p.time.text().isEmpty());
    // Only the second packet's field remains, and the time is invalid and empty.
    EXPECT_EQ(describe(p), QStringList{QStringLiteral("Value 1 [B01-Rtd] [B01] [Rtd] [2] -> 2")});
}

TEST(DecodePacket, AFieldIsFoundByNameWhereverItStands)
{
    // a01-ZsRtd appears twice, in item 1 (=2) and item 3 (=9).
    const QString packet = packetOf(
        upload(2011, QStringLiteral("DataTime=20240305070809;a01-Rtd=1,a01-ZsRtd=2,a01-Flag=N;B01-Rtd=x;a01-ZsRtd=9")));
    DecodedPacket p;
    DecodePacket(packet, &p);
    const struct Case {
        const char *code, *kind;
        QString found; // empty: none
    } cases[] = {
        {"a01", "ZsRtd", QStringLiteral("Value 1 [a01-ZsRtd] [a01] [ZsRtd] [2] -> 2")}, // the first of two
        {"a01", "Flag", QStringLiteral("Value 1 [a01-Flag] [a01] [Flag] [N] -> not a number")},
        {"B01", "Rtd", QStringLiteral("Value 2 [B01-Rtd] [B01] [Rtd] [x] -> not a number")},
        {"B01", "Flag", QString()},
        {"a0", "Rtd", QString()},
        {"DataTime", "", QString()},
    };
    for (const Case &c : cases) {
        const std::optional<PacketField> f = p.fieldNamed(QString::fromLatin1(c.code), QString::fromLatin1(c.kind));
        EXPECT_EQ(f ? describe(*f) : QString(), c.found) << c.code << "-" << c.kind;
    }
}

} // namespace
