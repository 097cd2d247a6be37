// The word search of the byte scans against a plain search, on random texts that hold the word,
// parts of it and its first and last characters at every distance from the ends.
#include "platform/bytescan.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace korva {
namespace {

TEST(ByteScanContains, AgreesWithAPlainSearch) {
    std::mt19937 rng(1991);
    const std::string word = "DOWNLOADED";
    const std::string pieces[] = {"D", "DOWN", "LOADED", "DOWNLOADE", "OWNLOADED", "D        D", "d", " ", ","};
    for (int trial = 0; trial < 20000; ++trial) {
        std::string text;
        const std::size_t length = rng() % 90;
        while (text.size() < length) text += pieces[rng() % std::size(pieces)];
        if (trial % 4 == 0) text.insert(rng() % (text.size() + 1), word);
        text.resize(std::min<std::size_t>(text.size(), rng() % 90));
        // The text is copied into a buffer of its own size, so a read past its end is caught by
        // the sanitizers.
        const std::string copy(text);
        EXPECT_EQ(scan::contains(copy, word), copy.find(word) != std::string::npos) << '"' << copy << '"';
    }
    EXPECT_TRUE(scan::contains("DOWNLOADED", "DOWNLOADED"));
    EXPECT_FALSE(scan::contains("DOWNLOADE", "DOWNLOADED"));
    EXPECT_TRUE(scan::contains(std::string(69, ' ') + "DOWNLOADED", "DOWNLOADED"));
    EXPECT_TRUE(scan::contains("xy", "y"));
    EXPECT_FALSE(scan::contains("", "DOWNLOADED"));
}

// The three-byte mask against a plain test of every byte, with codes of which two differ in one
// bit (as LF and character 26 do) and codes that do not, on random blocks of every byte value.
TEST(ByteScanEqualAny, AgreesWithAPlainTest) {
    std::mt19937 rng(26);
    const char codes[][3] = {{'\r', '\n', 26}, {',', ' ', ';'}, {'a', 'b', 'c'}, {0, 1, 3}, {'x', 'x', 'x'}};
    for (int trial = 0; trial < 2000; ++trial) {
        char block[64];
        const char* c = codes[trial % std::size(codes)];
        for (char& b : block) b = rng() % 3 == 0 ? c[rng() % 3] : static_cast<char>(rng());
        std::uint64_t want = 0;
        for (int i = 0; i < 64; ++i)
            want |= static_cast<std::uint64_t>(block[i] == c[0] || block[i] == c[1] || block[i] == c[2]) << i;
        ASSERT_EQ(scan::equalAny64(block, c[0], c[1], c[2]), want) << trial;
    }
}

}  // namespace
}  // namespace korva
