/*
 * Pins down the small text and number helpers with fixed inputs and expected results, from laying
 * out and comparing text to parsing numbers and storing short strings. The tests share no state
 * and can run in any order. The two parser tests each run a table through one loop and print the
 * offending input, and they cover both forms of the call: a flag with an output value, and an
 * optional result under given rules.
 */
#include "common/text.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "common/number.hpp"

namespace korva {
namespace {

// With an odd number of blanks the extra one goes behind: "ab" in 5 leaves 3 blanks, 1 before and
// 2 after.
TEST(CenterText, CutsThenPadsSmallerHalfFirst) {
    EXPECT_EQ(centerText("ab", 5), " ab  ");
    EXPECT_EQ(centerText("abc", 5), " abc ");
    EXPECT_EQ(centerText("abcdefg", 5), "abcde");
    EXPECT_EQ(centerText("", 3), "   ");
    // The bulletin heading of 5 March 1991: 38 characters, 20 blanks before and 21 after.
    std::string h = centerText(" Korva Downloaded files as of 3-5-1991", 79);
    EXPECT_EQ(h.size(), 79u);
    EXPECT_EQ(h.find_first_not_of(' '), 21u);  // 20 blanks, then the text's own blank
    // The text fills positions 20 to 57, so position 58 is the first blank of the tail.
    EXPECT_EQ(h.substr(58), std::string(21, ' '));
}

TEST(CompareText, UnsignedCodesAndPrefixes) {
    EXPECT_EQ(compareText("ABC", "ABC"), 0);
    EXPECT_EQ(compareText("AB", "ABC"), -1);
    EXPECT_EQ(compareText("b", "a"), 1);
    EXPECT_EQ(compareText("Z", "a"), -1);    // upper case first
    EXPECT_EQ(compareText("\x80", "z"), 1);  // 8-bit codes are unsigned
    // A trailing blank counts, so the longer name is the greater one.
    EXPECT_EQ(compareText("FILE.ZIP ", "FILE.ZIP"), 1);
}

TEST(RightAlign, PadsOrWritesWhole) {
    EXPECT_EQ(rightAlign(42, 6), "    42");
    EXPECT_EQ(rightAlign(-1, 4), "  -1");
    // The width is a minimum: seven digits in a field of 6 are written whole, not cut.
    EXPECT_EQ(rightAlign(1234567, 6), "1234567");
    EXPECT_EQ(rightAlign("ab", 3), " ab");
}

TEST(ParseNumber, ConfigurationNumberRule) {
    struct Case {
        const char* text;
        bool ok;
        std::int32_t value;
    };
    // Hexadecimal digits are a 32-bit pattern, so $FFFFFFFF is -1, while decimal 2147483648 is
    // refused as too large.
    const Case cases[] = {
        {"25", true, 25},
        {"+7", true, 7},
        {"-3", true, -3},
        {"$1F", true, 31},
        {"$1f", true, 31},
        {"-$10", true, -16},
        {"$FFFFFFFF", true, -1},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"abc", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"$", false, 0},
        {"12x", false, 0},
        {"$100000000", false, 0},
        {"1.5", false, 0},
    };
    for (const auto& c : cases) {
        std::int32_t v = 0;
        EXPECT_EQ(parseNumber(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    // The low 16 bits are read as signed: 70000 - 65536 = 4464, and 40000 - 65536 = -25536.
    EXPECT_EQ(low16(70000), 4464);
    EXPECT_EQ(low16(40000), -25536);
}

TEST(ParseNumber, RulesAsSettings) {
    struct Case {
        const char* text;
        NumberRules rules;
        std::optional<std::int32_t> value;
    };
    const Case cases[] = {
        {"32767", kCountNumber, 32767},
        {"-32768", kCountNumber, -32768},
        {"32768", kCountNumber, std::nullopt},
        {"-32769", kCountNumber, std::nullopt},
        {"+5", kCountNumber, 5},
        {"$1F", kCountNumber, std::nullopt},
        {"", kCountNumber, std::nullopt},
        {"-", kCountNumber, std::nullopt},
        {"3-", kCountNumber, std::nullopt},
        {"$FFFF", {.bits = 16, .dollarHex = true}, -1},
        {"$10000", {.bits = 16, .dollarHex = true}, std::nullopt},
        {"-$8000", {.bits = 16, .dollarHex = true}, -32768},
    };
    // An optional equals nullopt only when it is empty, so one comparison covers both refusals and
    // values.
    for (const auto& c : cases) EXPECT_EQ(parseNumber(c.text, c.rules), c.value) << c.text << " in " << c.rules.bits;
}

TEST(Saturation, StopsAtTheLimits) {
    EXPECT_EQ(saturatingAdd(32767, 1), 32767);
    EXPECT_EQ(saturatingAdd(-32768, -1), -32768);
    EXPECT_EQ(saturatingAdd(5, -7), -2);
}

TEST(CountedString, CutsAndClearsTheTail) {
    CountedString<6> s("9103151");
    EXPECT_EQ(s.view(), "910315");
    s = "91";
    EXPECT_EQ(s.size(), 2u);
    // The longer text before it had '0' here; a shorter assignment must overwrite it.
    EXPECT_EQ(s.chars[2], '\0');
    s.assign(std::string_view{});  // an empty view without data (found by fuzzing)
    EXPECT_TRUE(s.empty());
}

}  // namespace
}  // namespace korva
