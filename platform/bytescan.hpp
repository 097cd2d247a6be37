// Byte scans as bit masks: which bytes of a block equal a given byte, or fall in a range.  The
// readers and parsers of the suite find their line ends, commas and blanks with these, one mask
// per block instead of one test per character.  Where the processor has SSE2 a block of 16 bytes
// is compared at once; the plain code below gives the same masks everywhere else, and the
// `plain` build preset (KORVA_PLAIN_SCAN) compiles it on any machine so that it is tested too.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#if defined(__SSE2__) && !defined(KORVA_PLAIN_SCAN)
#define KORVA_SCAN_SSE2 1
#include <emmintrin.h>
#endif

namespace korva::scan {

#ifdef KORVA_SCAN_SSE2
namespace detail {
inline __m128i load16(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline std::uint64_t bits16(__m128i m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); }
}  // namespace detail
#endif

// Bit i set when byte i of the 16 at p equals c.  All 16 bytes must be readable.
inline std::uint64_t equal16(const char* p, char c) {
#ifdef KORVA_SCAN_SSE2
    return detail::bits16(_mm_cmpeq_epi8(detail::load16(p), _mm_set1_epi8(c)));
#else
    std::uint64_t mask = 0;
    for (int i = 0; i < 16; ++i) mask |= static_cast<std::uint64_t>(p[i] == c) << i;
    return mask;
#endif
}

// Bit i set when byte i of the 64 at p equals c.  All 64 bytes must be readable.
inline std::uint64_t equal64(const char* p, char c) {
    return equal16(p, c) | equal16(p + 16, c) << 16 | equal16(p + 32, c) << 32 | equal16(p + 48, c) << 48;
}

// Bit i set when byte i of the 64 at p equals a, b or c.  All 64 bytes must be readable.
inline std::uint64_t equalAny64(const char* p, char a, char b, char c) {
#ifdef KORVA_SCAN_SSE2
    const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c);
    // When b and c differ in one bit only (LF and character 26 do: 0x0A and 0x1A), a byte is
    // one of them exactly when it equals c with that bit set in it: one compare finds both.
    const auto bc = static_cast<unsigned char>(b ^ c);
    const bool oneBit = bc != 0 && (bc & (bc - 1)) == 0;
    const __m128i bit = _mm_set1_epi8(static_cast<char>(bc)), vbc = _mm_set1_epi8(static_cast<char>(b | c));
    auto block = [&](int k) {
        const __m128i v = detail::load16(p + 16 * k);
        const __m128i either = oneBit ? _mm_cmpeq_epi8(_mm_or_si128(v, bit), vbc)
                                      : _mm_or_si128(_mm_cmpeq_epi8(v, vb), _mm_cmpeq_epi8(v, vc));
        return detail::bits16(_mm_or_si128(_mm_cmpeq_epi8(v, va), either));
    };
    return block(0) | block(1) << 16 | block(2) << 32 | block(3) << 48;
#else
    std::uint64_t mask = 0;
    for (int i = 0; i < 64; ++i) mask |= static_cast<std::uint64_t>(p[i] == a || p[i] == b || p[i] == c) << i;
    return mask;
#endif
}

// Bit i set when byte i of the 16 at p has a code of at most `hi` (unsigned).  All 16 bytes
// must be readable.
inline std::uint64_t atMost16(const char* p, unsigned char hi) {
#ifdef KORVA_SCAN_SSE2
    const __m128i v = detail::load16(p);
    return detail::bits16(_mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(static_cast<char>(hi))), v));
#else
    std::uint64_t mask = 0;
    for (int i = 0; i < 16; ++i) mask |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i]) <= hi) << i;
    return mask;
#endif
}

// Whether any of the 16 bytes at p has a code in lo..hi (unsigned, lo <= hi).
inline bool anyInRange16(const char* p, unsigned char lo, unsigned char hi) {
#ifdef KORVA_SCAN_SSE2
    // b - lo (mod 256) is at most hi - lo exactly when b is in lo..hi.
    const __m128i offset = _mm_sub_epi8(detail::load16(p), _mm_set1_epi8(static_cast<char>(lo)));
    const __m128i limit = _mm_set1_epi8(static_cast<char>(hi - lo));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(offset, limit), offset)) != 0;
#else
    for (int i = 0; i < 16; ++i) {
        const auto b = static_cast<unsigned char>(p[i]);
        if (b >= lo && b <= hi) return true;
    }
    return false;
#endif
}

// The first `n` of the W bytes at p (W 4 or 8, n at most W) as one number: byte k in bits 8k to
// 8k + 7, the bytes from n on taken as 0, on any byte order.  All W bytes must be readable.
template <std::size_t W>
inline std::uint64_t prefixWord(const char* p, std::size_t n) {
    static_assert(W == 4 || W == 8);
    if constexpr (std::endian::native == std::endian::little) {
        std::conditional_t<W == 8, std::uint64_t, std::uint32_t> word;
        std::memcpy(&word, p, W);
        // n == 0 would shift by the whole width: no bytes kept.
        return n == 0 ? 0 : static_cast<std::uint64_t>(word) & (~std::uint64_t{0} >> (64 - 8 * n));
    } else {
        std::uint64_t word = 0;
        for (std::size_t k = 0; k < n; ++k)
            word |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[k])) << (8 * k);
        return word;
    }
}

// Whether `word` (at least 2 characters) occurs in `text`.  With SSE2, the places where the
// word's first and its last character both stand are found 16 at a time, and only those are
// compared whole: a line is passed over in a few compares when, as usual, it holds no such pair.
// The last block is placed to end with the text's last possible place (overlapping the block
// before it), so no byte outside `text` is read.
inline bool contains(std::string_view text, std::string_view word) {
#ifdef KORVA_SCAN_SSE2
    const std::size_t n = text.size(), m = word.size();
    if (m < 2 || n < m + 15) return m <= n && text.find(word) != std::string_view::npos;
    const char* p = text.data();
    const std::size_t last = m - 1, places = n - m + 1;  // the word can start at 0 .. places - 1
    auto found = [&](std::size_t at) {
        for (std::uint64_t mask = equal16(p + at, word[0]) & equal16(p + at + last, word[last]); mask != 0;
             mask &= mask - 1) {
            const std::size_t k = at + static_cast<std::size_t>(std::countr_zero(mask));
            if (std::memcmp(p + k + 1, word.data() + 1, m - 2) == 0) return true;
        }
        return false;
    };
    for (std::size_t at = 0; at + 16 <= places; at += 16)
        if (found(at)) return true;
    return places % 16 != 0 && found(places - 16);
#else
    return text.find(word) != std::string_view::npos;
#endif
}

// Stores at `out` the 12 bytes at p, every one from position n on (n at most 12) replaced by
// `fill`: a field cut to its length and padded in one step, without a loop whose length varies
// from call to call (which the processor mispredicts when the lengths vary from line to line).
// All 16 bytes at p must be readable; exactly 12 bytes are written at out.
inline void copyPadded12(char* out, const char* p, std::size_t n, char fill) {
#ifdef KORVA_SCAN_SSE2
    const __m128i positions = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i keep = _mm_cmplt_epi8(positions, _mm_set1_epi8(static_cast<char>(n)));
    const __m128i field = _mm_or_si128(_mm_and_si128(keep, detail::load16(p)),
                                       _mm_andnot_si128(keep, _mm_set1_epi8(fill)));
    // Written from the register as 8 and 4 bytes, not through memory.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), field);
    const int tail = _mm_cvtsi128_si32(_mm_srli_si128(field, 8));
    std::memcpy(out + 8, &tail, 4);
#else
    for (std::size_t k = 0; k < 12; ++k) out[k] = k < n ? p[k] : fill;
#endif
}

// The mask with the lowest `n` bits set (n at most 64).
constexpr std::uint64_t lowBits(std::size_t n) { return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1; }

}  // namespace korva::scan
