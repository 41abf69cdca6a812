/*
 * Both checks scan whole blocks with SSE2 where it is available and finish the rest, or the whole
 * text, one element at a time. Each returns as soon as it finds a match.
 */
#include "TextScan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

bool AllPrintableAscii(const uint8_t *bytes, qsizetype size)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i below = _mm_set1_epi8(0x1F), above = _mm_set1_epi8(0x7E), zero = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + i));
        // b <= 0x1F: nothing is left after taking 0x1F away; b >= 0x7F: something is left after 0x7E.
        const __m128i low = _mm_cmpeq_epi8(_mm_subs_epu8(b, below), zero);
        const __m128i high = _mm_cmpeq_epi8(_mm_subs_epu8(b, above), zero);
        // The bytes that pass the high test are flipped, so a set bit in the mask marks any byte
        // outside 0x20..0x7E.
        if (_mm_movemask_epi8(_mm_or_si128(low, _mm_xor_si128(high, _mm_set1_epi8(-1)))) != 0)
            return false;
    }
#endif
    for (; i < size; ++i)
        if (uint8_t(bytes[i] - 0x20) >= 0x5F)
            return false;
    return true;
}

bool AnyControlCharacter(const char16_t *chars, qsizetype size)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i c0 = _mm_set1_epi16(0x1F), del = _mm_set1_epi16(0x7F), c1 = _mm_set1_epi16(0x20),
                  zero = _mm_setzero_si128();
    for (; i + 8 <= size; i += 8) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(chars + i));
        // c <= 0x1F, or c - 0x7F (wrapping) <= 0x20.
        const __m128i low = _mm_cmpeq_epi16(_mm_subs_epu16(c, c0), zero);
        // The subtraction wraps, so only 0x7F..0x9F give a difference of at most 0x20, e.g. 0x9F
        // gives 0x20 and 0xA0 gives 0x21.
        const __m128i high = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(c, del), c1), zero);
        // The 16-bit lanes set two mask bits each, and any bit that is set means a match.
        if (_mm_movemask_epi8(_mm_or_si128(low, high)) != 0)
            return true;
    }
#endif
    for (; i < size; ++i)
        if (chars[i] < 0x20 || char16_t(chars[i] - 0x7F) <= 0x20)
            return true;
    return false;
}
