// Screen::write stores whole runs of glyphs at once; these tests hold it to writing the same text
// one character at a time with put(), over random windows, cursor positions, colours and texts
// full of control codes, codes next to them, wrapping and scrolling.
#include "platform/screen.hpp"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

namespace korva {
namespace {

using Rng = std::mt19937;

int uniform(Rng& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

// A text of `length` characters: mostly letters, now and then a control code (7, 8, 10, 13), a
// code that only lies near them (0-6, 9, 11, 12, 14-31), or a character above 127.
std::string randomText(Rng& rng, int length) {
    static const unsigned char kControls[] = {7, 8, 10, 13};
    std::string text;
    for (int i = 0; i < length; ++i) {
        const int kind = uniform(rng, 0, 99);
        unsigned char c;
        if (kind < 6) c = kControls[uniform(rng, 0, 3)];
        else if (kind < 12) c = static_cast<unsigned char>(uniform(rng, 0, 31));
        else if (kind < 20) c = static_cast<unsigned char>(uniform(rng, 128, 255));
        else c = static_cast<unsigned char>(uniform(rng, 'A', 'z'));
        text.push_back(static_cast<char>(c));
    }
    return text;
}

// Where the two screens differ: the first differing cell, or the cursor.
std::string difference(const Screen& a, const Screen& b) {
    for (int r = 1; r <= kScreenRows; ++r)
        for (int c = 1; c <= kScreenCols; ++c)
            if (a.cell(r, c) != b.cell(r, c)) {
                std::ostringstream s;
                s << "cell " << r << "," << c << ": '" << int(a.cell(r, c).ch) << "'/" << int(a.cell(r, c).attr)
                  << " against '" << int(b.cell(r, c).ch) << "'/" << int(b.cell(r, c).attr);
                return s.str();
            }
    if (a.cursorCol() != b.cursorCol() || a.cursorRow() != b.cursorRow()) {
        std::ostringstream s;
        s << "cursor " << a.cursorCol() << "," << a.cursorRow() << " against " << b.cursorCol() << "," << b.cursorRow();
        return s.str();
    }
    return {};
}

// Both screens get the same random steps; the text of a write goes to `bulk` through write()
// and to `single` one put() per character.
TEST(ScreenWriteRandom, WriteMatchesOnePutPerCharacter) {
    Rng rng(20260101);
    for (int round = 0; round < 100; ++round) {
        Screen bulk, single;
        // Start from a screen that is not blank, so that every stored cell shows.
        const std::string fill = randomText(rng, kScreenCols * kScreenRows);
        bulk.write(fill);
        for (char c : fill) single.put(static_cast<std::uint8_t>(c));
        for (int step = 0; step < 40; ++step) {
            std::string what;
            switch (uniform(rng, 0, 9)) {
                case 0: {  // a new window, sometimes as wide as the screen
                    const bool wide = uniform(rng, 0, 2) == 0;
                    const int left = wide ? 1 : uniform(rng, 1, kScreenCols);
                    const int right = wide ? kScreenCols : uniform(rng, left, kScreenCols);
                    const int top = uniform(rng, 1, kScreenRows);
                    const int bottom = uniform(rng, top, kScreenRows);
                    bulk.window(left, top, right, bottom);
                    single.window(left, top, right, bottom);
                    what = "window";
                    break;
                }
                case 1: {  // the cursor anywhere on the screen, inside the window or not
                    const int col = uniform(rng, 1, kScreenCols), row = uniform(rng, 1, kScreenRows);
                    bulk.setCursorAbsolute(col, row);
                    single.setCursorAbsolute(col, row);
                    what = "cursor";
                    break;
                }
                case 2: {
                    const int colour = uniform(rng, 0, 31), background = uniform(rng, 0, 7);
                    bulk.textColor(colour);
                    bulk.textBackground(background);
                    single.textColor(colour);
                    single.textBackground(background);
                    what = "colours";
                    break;
                }
                case 3:
                    bulk.newLine();
                    single.newLine();
                    what = "line end";
                    break;
                default: {  // texts from empty to several rows long
                    const std::string text = randomText(
                        rng, uniform(rng, 0, 3) == 0 ? uniform(rng, 81, 400) : uniform(rng, 0, 80));
                    bulk.write(text);
                    for (char c : text) single.put(static_cast<std::uint8_t>(c));
                    what = "write of " + std::to_string(text.size());
                    break;
                }
            }
            const std::string diff = difference(bulk, single);
            ASSERT_EQ(diff, "") << "round " << round << ", step " << step << " (" << what << ")";
        }
    }
}

// Clearing blanks exactly the window's cells in the current attribute and leaves the rest.
TEST(ScreenWriteRandom, ClearWindowBlanksTheWindowOnly) {
    Rng rng(7);
    for (int round = 0; round < 150; ++round) {
        Screen s;
        s.write(randomText(rng, kScreenCols * kScreenRows));
        Screen before = s;
        const bool wide = uniform(rng, 0, 2) == 0;
        const int left = wide ? 1 : uniform(rng, 1, kScreenCols);
        const int right = wide ? kScreenCols : uniform(rng, left, kScreenCols);
        const int top = uniform(rng, 1, kScreenRows);
        const int bottom = uniform(rng, top, kScreenRows);
        s.window(left, top, right, bottom);
        s.textColor(uniform(rng, 0, 31));
        s.textBackground(uniform(rng, 0, 7));
        s.clearWindow();
        for (int r = 1; r <= kScreenRows; ++r)
            for (int c = 1; c <= kScreenCols; ++c) {
                const bool inside = r >= top && r <= bottom && c >= left && c <= right;
                const Cell expected = inside ? Cell{' ', s.attr()} : before.cell(r, c);
                ASSERT_EQ(s.cell(r, c), expected) << "round " << round << ", cell " << r << "," << c;
            }
        EXPECT_EQ(s.cursorCol(), left);
        EXPECT_EQ(s.cursorRow(), top);
    }
}

}  // namespace
}  // namespace korva
