#pragma once
// The text of a station's bytes. HJ 212 counts lengths and CRCs over the bytes as sent;
// stations write Chinese text in GBK in some fields. Bytes that make GBK characters are
// decoded; control characters (but the CR LF that ends a line) and bytes that make no
// character are written as visible escapes ("\x1b", "\xff"), so what a station sends can
// neither steer a terminal nor hide itself in a log.
// Threading: any thread.
#include <QByteArrayView>
#include <QString>

QString DecodeStationText(QByteArrayView bytes);
