#pragma once
// Whole-text checks that every received packet and status line passes: sixteen characters at
// a time where the processor has SSE2, one at a time elsewhere.
// Threading: any thread.
#include <QtGlobal>

#include <cstdint>

// True when every byte is printable ASCII (0x20 to 0x7E).
bool AllPrintableAscii(const uint8_t *bytes, qsizetype size);
// True when a character is a control character: below 0x20, or DEL and C1 (0x7F to 0x9F).
bool AnyControlCharacter(const char16_t *chars, qsizetype size);
