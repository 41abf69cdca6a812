#pragma once
// An SMS-SUBMIT PDU as a modem receives it after AT+CMGS (3GPP TS 23.040), decoded apart from
// Gammu so the tests check what really reaches the modem.
#include <QByteArray>
#include <QString>
#include <QVector>

struct SubmitPdu {
    bool ok = false;
    QString error;
    QString serviceCentre; // digits
    int serviceCentreType = 0;
    int firstOctet = 0;
    QString to;     // digits
    int toType = 0; // 0x91: international
    int dcs = -1;   // 0x08: UCS-2
    bool udhi = false;
    int concatReference = -1; // of a part of a concatenated message
    int parts = 1;
    int part = 1;
    QString text; // UCS-2 text (only for DCS 0x08)
    int tpduLength = 0;

    static SubmitPdu decode(const QString &hex);
};

// The texts of whole messages: parts of concatenated messages joined in order.
struct ReceivedMessage {
    QString to;
    QString text;
    int parts = 1;
};
QVector<ReceivedMessage> joinParts(const QVector<SubmitPdu> &pdus);
