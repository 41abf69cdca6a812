#pragma once
// Text from outside (a station's bytes, a server's error) made safe to show on a terminal, in
// the journal and in the status pane: control characters become visible escapes.
// Threading: any thread.
#include <QString>

// `text` with every control character (C0 except a CR LF pair, DEL, C1) written as "\xNN";
// the same text, unchanged, when it has none.
QString VisibleText(const QString &text);
// Appends the escape of one character of 0xFF or below ("\x1b").
void AppendByteEscape(QString *out, unsigned value);
