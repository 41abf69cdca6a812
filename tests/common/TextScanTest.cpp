// The quick whole-text checks agree with the plain definition for every character value, at
// every place of a text long enough for the sixteen-at-a-time pass and its tail.
#include "TextScan.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
TEST(TextScan, EveryByteValueAtEveryPlace)
{
    for (int value = 0; value < 256; ++value) {
        const bool printable = value >= 0x20 && value <= 0x7E;
        for (size_t place = 0; place < 37; ++place) {
            std::vector<uint8_t> bytes(37, 'A');
            bytes[place] = uint8_t(value);
            EXPECT_EQ(AllPrintableAscii(bytes.data(), qsizetype(bytes.size())), printable)
                << "byte " << value << " at " << place;
        }
    }
    EXPECT_TRUE(AllPrintableAscii(nullptr, 0));
}

TEST(TextScan, EveryControlCharacterAtEveryPlace)
{
    // All of C0, DEL and C1, their neighbours, and characters far above them.
    std::vector<char16_t> values;
    for (char16_t c = 0; c < 0x100; ++c)
        values.push_back(c);
    for (const char16_t c : {char16_t(0x4E2D), char16_t(0x7F7F), char16_t(0x9F9F), char16_t(0xFFFF)})
        values.push_back(c);
    for (const char16_t value : values) {
        const bool control = value < 0x20 || (value >= 0x7F && value <= 0x9F);
        for (size_t place = 0; place < 21; ++place) {
            std::vector<char16_t> chars(21, u'a');
            chars[place] = value;
            EXPECT_EQ(AnyControlCharacter(chars.data(), qsizetype(chars.size())), control)
                << "character " << int(value) << " at " << place;
        }
    }
    EXPECT_FALSE(AnyControlCharacter(nullptr, 0));
}
} // namespace
