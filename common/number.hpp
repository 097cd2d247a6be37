// Whole numbers written as text: the configuration file's threshold, the download counts of the
// /S rules and the numbers of report's listing file all follow one rule, with a few settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace korva {

struct NumberRules {
    // A decimal number must fit in a signed number of this many bits (at most 32).
    int bits = 32;
    // "$" followed by hexadecimal digits (either case) is a number too: any value of `bits` bits,
    // taken as a signed number of that width (so $FFFFFFFF is -1 in 32 bits).
    bool dollarHex = false;
};

// The configuration file's rule: 32 bits, "$" hexadecimal allowed.
constexpr NumberRules kConfigNumber{.bits = 32, .dollarHex = true};
// A download count: a signed 16-bit decimal number.
constexpr NumberRules kCountNumber{.bits = 16, .dollarHex = false};

// An optional "+" or "-", then (under the rules) "$", then at least one digit, and nothing else.
// std::nullopt when the text is not such a number or does not fit.
std::optional<std::int32_t> parseNumber(std::string_view text, NumberRules rules);

}  // namespace korva
