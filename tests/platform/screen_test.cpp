#include "platform/screen.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace korva {
namespace {

using test::row;

TEST(Screen, WritesWrapAtOnceAndScrollAtTheBottom) {
    Screen s;
    s.gotoXY(79, 1);
    s.write("ab");
    EXPECT_EQ(s.cell(1, 79).ch, 'a');
    EXPECT_EQ(s.cell(1, 80).ch, 'b');
    // Writing the last column moved the cursor to the next row at once.
    EXPECT_EQ(s.whereX(), 1);
    EXPECT_EQ(s.whereY(), 2);
    s.newLine();  // a line end right after leaves an empty row
    EXPECT_EQ(s.whereY(), 3);
    EXPECT_EQ(row(s, 2), "");

    Screen t;
    t.write("top");
    t.gotoXY(1, 25);
    t.write("bottom");
    t.newLine();
    EXPECT_EQ(row(t, 24), "bottom");
    EXPECT_EQ(row(t, 1), "");
    EXPECT_EQ(t.whereY(), 25);
}

TEST(Screen, ColoursFollowTextModeRules) {
    Screen s;
    s.textColor(14);
    s.textBackground(1);
    EXPECT_EQ(s.attr(), 0x1E);
    s.textColor(12 + 16);  // blink
    EXPECT_EQ(s.attr(), 0x9C);
    s.textBackground(9);  // background is taken mod 8
    EXPECT_EQ(s.attr(), 0x9C);
    s.write("x");
    EXPECT_EQ(s.cell(1, 1).attr, 0x9C);
}

TEST(Screen, WindowsClipClearAndIgnoreMovesOutside) {
    Screen s;
    s.write(std::string(80 * 3, '#'));
    s.window(10, 5, 19, 7);
    EXPECT_EQ(s.whereX(), 1);
    EXPECT_EQ(s.cursorCol(), 10);
    s.textBackground(4);
    s.clearWindow();
    EXPECT_EQ(s.cell(5, 10).attr, 0x47);
    EXPECT_EQ(s.cell(5, 9).attr, 0x07);
    s.gotoXY(3, 2);
    EXPECT_EQ(s.cursorCol(), 12);
    EXPECT_EQ(s.cursorRow(), 6);
    for (auto [c, r] : {std::pair{0, 1}, {11, 1}, {1, 4}, {1, 0}}) {
        s.gotoXY(c, r);
        EXPECT_EQ(s.cursorCol(), 12) << c << "," << r;
        EXPECT_EQ(s.cursorRow(), 6) << c << "," << r;
    }
    // Text wraps at the window's right edge and scrolls only the window.
    s.gotoXY(1, 3);
    s.write("0123456789AB");
    EXPECT_EQ(row(s, 6).substr(9), "0123456789");
    EXPECT_EQ(s.rowText(7).substr(9, 10), "AB        ");
    EXPECT_EQ(row(s, 1), std::string(80, '#'));
    // An impossible window changes nothing.
    s.window(5, 5, 4, 6);
    EXPECT_EQ(s.windowLeft(), 10);
}

TEST(Screen, ControlCharactersAndCells) {
    Screen s;
    s.write("abc\rX\nY\bZ\a");
    EXPECT_EQ(row(s, 1), "Xbc");
    EXPECT_EQ(row(s, 2), " Z");
    s.put(0xC9);
    EXPECT_EQ(s.cell(2, 3).ch, 0xC9);
    auto saved = s.saveRect(1, 1, 2, 3);
    s.setCell(1, 1, Cell{'Q', 0x70});
    s.restoreRect(1, 1, 2, 3, saved);
    EXPECT_EQ(s.cell(1, 1), (Cell{'X', 0x07}));
    s.setCursorShape(s.cursorShape() | kCursorHiddenBit);
    EXPECT_FALSE(s.cursorVisible());
}

}  // namespace
}  // namespace korva
