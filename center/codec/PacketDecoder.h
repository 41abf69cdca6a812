#pragma once
// An upload packet that passed the receive checks, taken apart into a value: the station's
// MN and password, the CN, the data time and the fields of CP, each with its factor code,
// kind and value, as the rules of the packet's CN take them, or the reason a field was
// refused. Pure: no database, no status pane; every text is a view into the packet, which
// must outlive the value.
// Threading: any thread.
#include <QDateTime>
#include <QStringView>
#include <QVarLengthArray>

#include <optional>

// How the rules of the packet's CN take a field.
enum class FieldUse : quint8 {
    Value,     // real-time (2011): every field but flags, wherever it stands, "B01-Rtd=12.5"
    Flag,      // real-time: every "code-Flag=" field, "B01-Flag=N" (text)
    Statistic, // history (2031, 2051, 2061): every field of every item, "B01-Avg=2.2"
    Device,    // run status (2021), run time (2041): the whole item, "SB1-RS=1"
    Alarm,     // alarms (2071, 2072): the first field of an item, "011-Ala=123.4"
    AlarmType, // alarms: the second field of an item that names "AlarmType" anywhere
};

enum class FieldRefusal : quint8 {
    None,
    NotAField,  // Value, Flag, Statistic: not "code-kind=value" with a code and a kind
    NotANumber, // the value is not a number (Flag fields are text and never refused for it)
};

struct PacketField {
    QStringView text;  // the field as sent (a Device field: the whole item)
    QStringView key;   // the text before its first "=" (all of it when there is none)
    QStringView code;  // factor code or device name ("B01", "SB1"); empty for NotAField
    QStringView kind;  // "Rtd", "Flag", "ZsRtd", "Cou", "Min", "Avg", "Max", "Ala", "RS", ...;
                       // an AlarmType field's is its key
    QStringView value; // the text after the first "="
    double number = 0; // the value, unless the field is refused or a Flag
    int item = 0;      // the CP item it stands in; 1 is the first after the time item
    FieldUse use = FieldUse::Value;
    FieldRefusal refusal = FieldRefusal::None;
    bool accepted() const { return refusal == FieldRefusal::None; }
};

// The time item of CP read at the fixed place of its digits: 9 after "DataTime=", 10 after
// "AlarmTime="; a logger that adds milliseconds sends 17 digits, of which the first 14 count.
struct PacketTime {
    bool read = false;  // the CN's rules have a time item
    bool valid = false; // 14 or 17 digits that make a real date and time
    QStringView item;   // the first CP item as sent
    qsizetype offset = 0;
    QDate date;
    int hour = 0, minute = 0, second = 0;
    // "yyyy-MM-dd HH:mm:ss" when valid, else empty.
    QStringView text() const { return valid ? QStringView(m_text, 19) : QStringView(); }
    QDateTime dateTime() const { return valid ? QDateTime(date, QTime(hour, minute, second)) : QDateTime(); }

    char16_t m_text[19] = {};
};

struct DecodedPacket {
    QStringView packet;
    bool hasMn = false; // the packet has "MN="
    QStringView mn;     // the text after the first "MN=" up to the next ";" (or "&", or the end)
    // The first "PW=" stands before the first "MN=", which follows a ";": the password is
    // everything between them (another field there makes it a wrong one).
    bool passwordPlaced = false;
    QStringView password;
    int cn = 0; // the 4 characters after the first "CN=" as a number; 0 when none
    // CP (between the first "&&" and the next) split at ";", empty items kept; the first is
    // the time item.
    QVarLengthArray<QStringView, 48> items;
    PacketTime time;
    // The fields the CN's rules take, in the packet's order; an AlarmType field follows its
    // Alarm field.
    QVarLengthArray<PacketField, 96> fields;

    // The field "code-kind=value" wherever it stands in CP, whether the CN's rules take it
    // or not (the first of several), read as a Value field: its number, or NotANumber.
    std::optional<PacketField> fieldNamed(QStringView code, QStringView kind) const;
};

// Fills *out from `packet` (the packet text without CR LF); what *out held before is dropped.
void DecodePacket(QStringView packet, DecodedPacket *out);
