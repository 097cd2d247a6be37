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

}  // namespace
}  // namespace korva
