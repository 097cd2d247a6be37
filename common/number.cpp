#include "common/number.hpp"

namespace korva {

std::optional<std::int32_t> parseNumber(std::string_view text, NumberRules rules) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (rules.dollarHex && i < text.size() && text[i] == '$') {
        hex = true;
        ++i;
    }
    if (i >= text.size()) return std::nullopt;

    const int bits = rules.bits;
    const std::uint64_t widthMask = (std::uint64_t{1} << bits) - 1;
    // A decimal number lies in the signed range (one more below zero); a hexadecimal one may
    // use all the bits.
    const std::int64_t largest = std::int64_t{1} << (bits - 1);
    const std::int64_t limit = hex ? static_cast<std::int64_t>(widthMask) : largest - (negative ? 0 : 1);
    const int base = hex ? 16 : 10;
    std::int64_t acc = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        acc = acc * base + d;
        if (acc > limit) return std::nullopt;
    }
    // Reduced to the width and read back as a signed number of that width.
    std::uint64_t wrapped = static_cast<std::uint64_t>(negative ? -acc : acc) & widthMask;
    if (wrapped >= static_cast<std::uint64_t>(largest))
        return static_cast<std::int32_t>(static_cast<std::int64_t>(wrapped) - 2 * largest);
    return static_cast<std::int32_t>(wrapped);
}

}  // namespace korva
