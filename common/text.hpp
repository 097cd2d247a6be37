// Texts of a fixed capacity and the text and number routines the programs share.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace korva {

// A text of at most N 8-bit characters, stored as a length byte and N character bytes.  Storing
// a longer text keeps its first N characters and sets the bytes behind the length to 0; a whole
// value copied keeps them as they are.  A field read from a file record may carry other bytes
// behind its length, which the file's rewrite must keep: only setStored puts them there.
template <std::size_t N>
struct CountedString {
    static constexpr std::size_t kCapacity = N;
    std::uint8_t length = 0;
    std::array<char, N> chars{};

    CountedString() = default;
    CountedString(std::string_view s) { assign(s); }  // NOLINT: implicit on purpose

    void assign(std::string_view s) {
        length = static_cast<std::uint8_t>(std::min(s.size(), N));
        if (length > 0) std::memcpy(chars.data(), s.data(), length);  // an empty view may have no data
        std::fill(chars.begin() + length, chars.end(), '\0');
    }
    // The empty text, every byte 0.
    void clear() {
        length = 0;
        chars.fill('\0');
    }
    // A text of the full length N: the first `n` (at most N) of the N characters at `block`,
    // then `pad` up to N.  All N bytes at `block` must be readable; they are copied as one block.
    void assignPadded(const char* block, std::size_t n, char pad) {
        std::memcpy(chars.data(), block, N);
        for (std::size_t k = n; k < N; ++k) chars[k] = pad;
        length = static_cast<std::uint8_t>(N);
    }
    // The length byte and all N character bytes as a file record holds them; a length above N
    // is taken as N.
    void setStored(std::uint8_t storedLength, const char* bytes) {
        length = std::min<std::uint8_t>(storedLength, static_cast<std::uint8_t>(N));
        std::memcpy(chars.data(), bytes, N);
    }
    CountedString& operator=(std::string_view s) {
        assign(s);
        return *this;
    }
    std::string_view view() const { return {chars.data(), std::min<std::size_t>(length, N)}; }
    std::string str() const { return std::string(view()); }
    std::size_t size() const { return view().size(); }
    bool empty() const { return size() == 0; }
    bool operator==(const CountedString& o) const { return view() == o.view(); }
};

// The first `capacity` characters of a text.
inline std::string cut(std::string_view s, std::size_t capacity) {
    return std::string(s.substr(0, std::min(s.size(), capacity)));
}

// Character-by-character comparison as unsigned 8-bit codes; a prefix is the smaller text.
// Returns -1, 0 or +1.
int compareText(std::string_view a, std::string_view b);

// The text cut to `width`, then padded with blanks to exactly `width`: half of the missing
// characters (the smaller half when odd) before it, the rest after it.
std::string centerText(std::string_view text, std::size_t width);

// A number in decimal, right-aligned with blanks in a field of `width`; a longer number is
// written whole.
std::string rightAlign(long long value, int width);
// A text right-aligned in a field of `width` the same way.
std::string rightAlign(std::string_view text, int width);

// The number rule of the configuration file (kConfigNumber of common/number.hpp), applied to one
// run of non-blank characters: an optional "+" or "-", then decimal digits, or "$" and
// hexadecimal digits in either case, in 32 bits.  False when the text is not such a number or
// does not fit.
bool parseNumber(std::string_view token, std::int32_t& value);

// A text in double quotes for a diagnostic line: its first 40 characters, then "..." when it is
// longer.  (Control bytes are made visible when the line is written.)
std::string quotedForDiagnostic(std::string_view text);

// The low 16 bits of a 32-bit value, as a signed 16-bit number.
inline std::int16_t low16(std::int32_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF)); }

// Adds two 16-bit counts, saturating at the limits of the type instead of wrapping.
inline std::int16_t saturatingAdd(std::int16_t a, std::int32_t b) {
    std::int64_t s = static_cast<std::int64_t>(a) + b;
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(s, INT16_MIN, INT16_MAX));
}

}  // namespace korva
