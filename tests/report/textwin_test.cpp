// The text-window kit on the memory console: frames, shadows, the window stack, titles, text
// placement, fills and the cursor shape.
#include "report/textwin/textwin.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace korva {
namespace {

// A memory console that counts the pauses of growing frames and can look at the screen at each.
class PauseConsole : public MemoryConsole {
public:
    void pause(int milliseconds) override {
        ++pauses;
        pausedMs += milliseconds;
        if (onPause) onPause();
    }
    int pauses = 0;
    int pausedMs = 0;
    std::function<void()> onPause;
};

// A background in which every cell differs from its neighbours, so a cell put back in the wrong
// place shows.
Cell patternCell(int r, int c) {
    return Cell{static_cast<std::uint8_t>('a' + (r * 7 + c) % 26), static_cast<std::uint8_t>((r * 3 + c) % 0x80)};
}

void fillPattern(Screen& s) {
    for (int r = 1; r <= kScreenRows; ++r)
        for (int c = 1; c <= kScreenCols; ++c) s.setCell(r, c, patternCell(r, c));
}

std::vector<Cell> snapshot(const Screen& s) { return s.saveRect(1, 1, kScreenRows, kScreenCols); }

std::vector<Cell> patternSnapshot() {
    Screen fresh;
    fillPattern(fresh);
    return snapshot(fresh);
}

std::string where(int r, int c) { return "row " + std::to_string(r) + " col " + std::to_string(c); }

// Expects `text` at row r from column c, every cell in `attr`.
void expectText(const Screen& s, int r, int c, std::string_view text, std::uint8_t attr) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        int col = c + static_cast<int>(i);
        EXPECT_EQ(s.cell(r, col), (Cell{static_cast<std::uint8_t>(text[i]), attr})) << where(r, col) << "\n"
                                                                                    << test::dump(s);
    }
}

struct Window {
    int top, left, bottom, right;
    bool operator==(const Window&) const = default;
};
Window outputWindow(const Screen& s) { return {s.windowTop(), s.windowLeft(), s.windowBottom(), s.windowRight()}; }

// Styles several tests use: the main menu's (double frame, block shadow on the right), the
// destination window's (double horizontal lines, block shadow on the left) and a growing one.
constexpr WindowStyle kMenuStyle{.textAttr = 0x1E, .frameAttr = 0x1E, .frame = Frame::Double, .shadow = Shadow::Right};
constexpr WindowStyle kDestinationStyle{
    .textAttr = 0x0F, .frameAttr = 0x0F, .frame = Frame::DoubleHorizontal, .shadow = Shadow::Left, .shadowAttr = 0x2F};
constexpr WindowStyle kGrowingStyle{
    .textAttr = 0x1E, .frameAttr = 0x17, .frame = Frame::Double, .shadow = Shadow::Right, .explode = true};

class TextWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fillPattern(con.screen());
        con.screen().setAttr(0x2A);
        win.initWindows();
    }
    Screen& screen() { return con.screen(); }

    PauseConsole con;
    TextWindows win{con};
};

TEST(MakeAttrTest, ColourNumbersToAttributeBytes) {
    struct Case {
        int fg, bg;
        std::uint8_t attr;
    };
    const Case cases[] = {
        {14, 1, 0x1E}, {7, 1, 0x17},  {15, 7, 0x7F},
        {3, 3, 0x33},  {0, 0, 0x00},  {4, 15, 0x74},  // background taken mod 8: light grey
        {15, 2, 0x2F}, {31, 0, 0x8F},                 // colour 15 with the blink bit
        {16, 9, 0x90},                                // black blinking on blue
    };
    for (const auto& c : cases) EXPECT_EQ(makeAttr(c.fg, c.bg), c.attr) << c.fg << " on " << c.bg;
}

// Every frame style: corners, lines, the blank inside and the untouched surroundings.
TEST_F(TextWindowsTest, FrameStylesDrawTheirCharactersAroundABlankInside) {
    struct Case {
        Frame frame;
        std::uint8_t tl, tr, bl, br, h, v;
    };
    const Case cases[] = {
        {Frame::Blank, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},
        {Frame::Single, 0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3},
        {Frame::Double, 0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA},
        {Frame::DoubleHorizontal, 0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xB3},
        {Frame::DoubleVertical, 0xD6, 0xB7, 0xD3, 0xBD, 0xC4, 0xBA},
        {Frame::Block, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB},
        {Frame::LightShade, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0},
        {Frame::MediumShade, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1},
        {Frame::DarkShade, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2},
        {Frame::SingleTees, 0xC3, 0xB4, 0xC0, 0xD9, 0xC4, 0xB3},
        {Frame::DoubleTees, 0xCC, 0xB9, 0xC8, 0xBC, 0xCD, 0xBA},
        {static_cast<Frame>(11), 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},  // a value outside the enumeration: blanks
    };
    const std::uint8_t frameAttr = 0x4F, textAttr = 0x1E;
    for (const auto& k : cases) {
        SCOPED_TRACE("frame " + std::to_string(static_cast<int>(k.frame)));
        fillPattern(screen());
        win.initWindows();
        // rows 5..8, columns 10..15
        win.openWindow(5, 10, 4, 6, WindowStyle{.textAttr = textAttr, .frameAttr = frameAttr, .frame = k.frame});
        for (int r = 1; r <= kScreenRows; ++r)
            for (int c = 1; c <= kScreenCols; ++c) {
                bool inBox = r >= 5 && r <= 8 && c >= 10 && c <= 15;
                bool top = r == 5, bottom = r == 8, left = c == 10, right = c == 15;
                Cell want{' ', textAttr};
                if (!inBox) want = patternCell(r, c);
                else if (top && left) want = {k.tl, frameAttr};
                else if (top && right) want = {k.tr, frameAttr};
                else if (bottom && left) want = {k.bl, frameAttr};
                else if (bottom && right) want = {k.br, frameAttr};
                else if (top || bottom) want = {k.h, frameAttr};
                else if (left || right) want = {k.v, frameAttr};
                ASSERT_EQ(screen().cell(r, c), want) << where(r, c) << "\n" << test::dump(screen());
            }
        win.closeWindow();
        EXPECT_EQ(snapshot(screen()), patternSnapshot());
    }
}

// The shadow: the box moved one row down and two columns right (even) or left (odd), where it
// lies outside the box; recoloured or filled with a block or shade character.
TEST_F(TextWindowsTest, ShadowStylesCoverTheCellsOnTheirSide) {
    struct Case {
        Shadow side;
        ShadowFill fill;
        std::uint8_t ch;  // 0: the character under the shadow stays
    };
    const Case cases[] = {
        {Shadow::Left, ShadowFill::Recolour, 0},       {Shadow::Right, ShadowFill::Recolour, 0},
        {Shadow::Left, ShadowFill::Block, 0xDB},       {Shadow::Right, ShadowFill::Block, 0xDB},
        {Shadow::Left, ShadowFill::LightShade, 0xB0},  {Shadow::Right, ShadowFill::LightShade, 0xB0},
        {Shadow::Left, ShadowFill::MediumShade, 0xB1}, {Shadow::Right, ShadowFill::MediumShade, 0xB1},
        {Shadow::Left, ShadowFill::DarkShade, 0xB2},   {Shadow::Right, ShadowFill::DarkShade, 0xB2},
    };
    const std::uint8_t shadowAttr = 0x08;
    for (const auto& k : cases) {
        SCOPED_TRACE("shadow fill " + std::to_string(static_cast<int>(k.fill)) + " side " +
                     std::to_string(static_cast<int>(k.side)));
        const bool right = k.side == Shadow::Right;
        fillPattern(screen());
        win.initWindows();
        // box rows 5..8, columns 10..15
        win.openWindow(
            5, 10, 4, 6,
            WindowStyle{
                .textAttr = 0x1E, .frameAttr = 0x1F, .shadow = k.side, .shadowFill = k.fill, .shadowAttr = shadowAttr});
        for (int r = 1; r <= kScreenRows; ++r)
            for (int c = 1; c <= kScreenCols; ++c) {
                if (r >= 5 && r <= 8 && c >= 10 && c <= 15) continue;
                bool shadow = right ? ((r == 9 && c >= 12 && c <= 17) || (r >= 6 && r <= 8 && c >= 16 && c <= 17))
                                    : ((r == 9 && c >= 8 && c <= 13) || (r >= 6 && r <= 8 && c >= 8 && c <= 9));
                Cell want = patternCell(r, c);
                if (shadow) want = {k.ch ? k.ch : patternCell(r, c).ch, shadowAttr};
                ASSERT_EQ(screen().cell(r, c), want) << where(r, c) << "\n" << test::dump(screen());
            }
        win.closeWindow();
        for (int r = 4; r <= 10; ++r)
            for (int c = 7; c <= 18; ++c) ASSERT_EQ(screen().cell(r, c), patternCell(r, c)) << where(r, c);
    }
}

TEST_F(TextWindowsTest, NoShadowAndValuesOutsideTheEnumerationCastNoShadow) {
    for (Shadow style : {Shadow::None, static_cast<Shadow>(3), static_cast<Shadow>(255)}) {
        fillPattern(screen());
        win.initWindows();
        win.openWindow(5, 10, 4, 6,
                       WindowStyle{.textAttr = 0x1E, .frameAttr = 0x1F, .shadow = style, .shadowAttr = 0x08});
        for (int r = 1; r <= kScreenRows; ++r)
            for (int c = 1; c <= kScreenCols; ++c) {
                if (r >= 5 && r <= 8 && c >= 10 && c <= 15) continue;
                ASSERT_EQ(screen().cell(r, c), patternCell(r, c)) << "shadow " << int(style) << " " << where(r, c);
            }
    }
}

TEST_F(TextWindowsTest, OpenWindowMakesTheInsideTheOutputWindow) {
    screen().setCursorAbsolute(33, 20);
    win.openWindow(3, 3, 11, 73, kMenuStyle);
    EXPECT_EQ(win.openCount(), 1);
    EXPECT_EQ(outputWindow(screen()), (Window{4, 4, 12, 74}));
    EXPECT_EQ(screen().attr(), 0x1E);
    EXPECT_EQ(screen().cursorCol(), 4);
    EXPECT_EQ(screen().cursorRow(), 4);
    // Console output now goes inside the frame, in the window's colours.
    con.write("hi");
    expectText(screen(), 4, 4, "hi", 0x1E);
}

// Two windows, the second over the first's frame and shadow: each close brings back exactly
// the screen, output window, attribute and cursor that were there before its open.
TEST_F(TextWindowsTest, NestedWindowsRestoreCellsWindowAttributeAndCursor) {
    const auto original = snapshot(screen());
    screen().setCursorAbsolute(7, 21);

    win.openWindow(3, 3, 10, 40,
                   WindowStyle{.textAttr = 0x1E, .frameAttr = 0x1F, .frame = Frame::Double, .shadow = Shadow::Right});
    win.writeAt(2, 2, "first window");
    con.gotoXY(5, 3);  // the cursor inside the first window: absolute column 8, row 6
    const auto afterFirst = snapshot(screen());

    win.openWindow(8, 30, 8, 30, kDestinationStyle);
    EXPECT_EQ(win.openCount(), 2);
    EXPECT_EQ(outputWindow(screen()), (Window{9, 31, 14, 58}));
    win.writeAt(1, 1, "second");
    expectText(screen(), 9, 31, "second", 0x0F);

    win.closeWindow();
    EXPECT_EQ(win.openCount(), 1);
    EXPECT_EQ(snapshot(screen()), afterFirst) << test::dump(screen());
    EXPECT_EQ(outputWindow(screen()), (Window{4, 4, 11, 41}));
    EXPECT_EQ(screen().attr(), 0x1E);
    EXPECT_EQ(screen().cursorCol(), 8);
    EXPECT_EQ(screen().cursorRow(), 6);

    win.closeWindow();
    EXPECT_EQ(win.openCount(), 0);
    EXPECT_EQ(snapshot(screen()), original) << test::dump(screen());
    EXPECT_EQ(outputWindow(screen()), (Window{1, 1, kScreenRows, kScreenCols}));
    EXPECT_EQ(screen().attr(), 0x2A);  // the attribute slot 0 took at initWindows
    EXPECT_EQ(screen().cursorCol(), 7);
    EXPECT_EQ(screen().cursorRow(), 21);

    // Closing with no window open changes nothing.
    screen().setAttr(0x5B);
    win.closeWindow();
    EXPECT_EQ(snapshot(screen()), original);
    EXPECT_EQ(screen().attr(), 0x5B);
    EXPECT_EQ(screen().cursorCol(), 7);
}

// Cells next to a window that change while it is open keep their change when it closes: only
// the box and its shadow are put back.
TEST_F(TextWindowsTest, CloseRestoresOnlyTheBoxAndItsShadow) {
    struct Case {
        Shadow shadow;
        std::vector<std::pair<int, int>> covered, beside;  // cells around the box rows 5..8, columns 10..15
    };
    const Case cases[] = {
        {Shadow::None, {}, {{9, 10}, {9, 15}, {5, 16}, {5, 9}}},
        {Shadow::Right, {{9, 12}, {9, 17}, {6, 16}, {8, 17}}, {{9, 10}, {9, 11}, {5, 16}, {5, 17}, {9, 18}}},
        {Shadow::Left, {{9, 8}, {9, 13}, {6, 8}, {8, 9}}, {{9, 14}, {9, 15}, {5, 8}, {5, 9}, {9, 7}}},
    };
    const Cell mark{'!', 0x4C};
    for (const auto& k : cases) {
        SCOPED_TRACE("shadow " + std::to_string(static_cast<int>(k.shadow)));
        fillPattern(screen());
        win.initWindows();
        win.openWindow(5, 10, 4, 6,
                       WindowStyle{.textAttr = 0x1E, .frameAttr = 0x17, .shadow = k.shadow, .shadowAttr = 0x08});
        for (int r = 3; r <= 11; ++r)
            for (int c = 6; c <= 20; ++c) screen().setCell(r, c, mark);
        win.closeWindow();
        for (int r = 5; r <= 8; ++r)
            for (int c = 10; c <= 15; ++c) ASSERT_EQ(screen().cell(r, c), patternCell(r, c)) << where(r, c);
        for (auto [r, c] : k.covered) EXPECT_EQ(screen().cell(r, c), patternCell(r, c)) << where(r, c);
        for (auto [r, c] : k.beside) EXPECT_EQ(screen().cell(r, c), mark) << where(r, c);
    }
}

// The title screen's sequence: a window over rows 1-3, frames drawn right below it and over the
// last rows, a pause window opened and closed over those rows, then the first window closed.
// The frames stay; only the first window's own cells come back.
TEST_F(TextWindowsTest, FramesDrawnBesideAWindowStayWhenItCloses) {
    const WindowStyle bar{.textAttr = 0x1E, .frameAttr = 0x17};
    win.openWindow(1, 1, 3, 80, bar);
    win.drawFrame(4, 1, 19, 80, WindowStyle{.textAttr = 0x7F, .frameAttr = 0x7F, .frame = Frame::Double});
    win.drawFrame(23, 1, 3, 80, bar);
    const auto framed = snapshot(screen());
    win.openWindow(23, 1, 3, 80, WindowStyle{.textAttr = 0x1E, .frameAttr = 0x17, .explode = true});
    win.writeCentredLine(1, "Press any key to continue");
    win.closeWindow();
    EXPECT_EQ(snapshot(screen()), framed);

    win.closeWindow();
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 80; ++c) ASSERT_EQ(screen().cell(r, c), patternCell(r, c)) << where(r, c);
    EXPECT_EQ(screen().cell(4, 1), (Cell{0xC9, 0x7F}));
    EXPECT_EQ(screen().cell(22, 80), (Cell{0xBC, 0x7F}));
    EXPECT_EQ(screen().cell(23, 1), (Cell{0xDA, 0x17}));
    EXPECT_EQ(screen().cell(24, 40), (Cell{' ', 0x1E}));
}

TEST_F(TextWindowsTest, GrowingFrameStartsAtTheCentreAndEndsAsTheFullWindow) {
    // Box rows 5..11, columns 10..30: centre row 8, column 20.
    std::vector<std::vector<Cell>> steps;
    con.onPause = [&] { steps.push_back(snapshot(screen())); };
    win.openWindow(5, 10, 7, 21,
                   WindowStyle{.textAttr = 0x1E, .frameAttr = 0x17, .shadow = Shadow::Right, .explode = true});
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(con.pausedMs, 10 * con.pauses);

    // First step: a 3 x 3 frame around the centre, nothing else of the box yet.
    const auto& first = steps.front();
    auto at = [](const std::vector<Cell>& cells, int r, int c) { return cells[(r - 1) * kScreenCols + (c - 1)]; };
    EXPECT_EQ(at(first, 7, 19), (Cell{0xDA, 0x17}));
    EXPECT_EQ(at(first, 9, 21), (Cell{0xD9, 0x17}));
    EXPECT_EQ(at(first, 8, 20), (Cell{' ', 0x1E}));
    EXPECT_EQ(at(first, 5, 10), patternCell(5, 10));
    EXPECT_EQ(at(first, 12, 12), patternCell(12, 12));  // no shadow before the last step
    // Second step: one row and three columns more on each side.
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(at(steps[1], 6, 16), (Cell{0xDA, 0x17}));
    EXPECT_EQ(at(steps[1], 10, 24), (Cell{0xD9, 0x17}));

    // The end result is the window drawn at once.
    MemoryConsole plain;
    fillPattern(plain.screen());
    TextWindows direct(plain);
    direct.openWindow(5, 10, 7, 21, WindowStyle{.textAttr = 0x1E, .frameAttr = 0x17, .shadow = Shadow::Right});
    EXPECT_EQ(snapshot(screen()), snapshot(plain.screen()));

    // Closing puts back what was there before the first step.
    win.closeWindow();
    EXPECT_EQ(snapshot(screen()), patternSnapshot());
}

TEST_F(TextWindowsTest, DrawFrameDrawsLikeOpenWindowButTouchesNothingElse) {
    win.openWindow(2, 2, 5, 20, WindowStyle{.textAttr = 0x1E, .frameAttr = 0x1E});
    con.gotoXY(3, 2);
    const Window before = outputWindow(screen());
    const int col = screen().cursorCol(), row = screen().cursorRow();

    win.drawFrame(10, 30, 6, 25, kDestinationStyle);
    EXPECT_EQ(win.openCount(), 1);
    EXPECT_EQ(outputWindow(screen()), before);
    EXPECT_EQ(screen().attr(), 0x1E);
    EXPECT_EQ(screen().cursorCol(), col);
    EXPECT_EQ(screen().cursorRow(), row);

    MemoryConsole other;
    fillPattern(other.screen());
    TextWindows otherWin(other);
    otherWin.openWindow(2, 2, 5, 20, WindowStyle{.textAttr = 0x1E, .frameAttr = 0x1E});
    otherWin.openWindow(10, 30, 6, 25, kDestinationStyle);
    EXPECT_EQ(snapshot(screen()), snapshot(other.screen()));

    // Closing the open window does not take the drawn frame away.
    win.closeWindow();
    EXPECT_EQ(screen().cell(10, 30), (Cell{0xD5, 0x0F}));
}

TEST_F(TextWindowsTest, FrameTitleAtItsSixPositions) {
    // Box rows 5..10, columns 10..39 (width 30); a title of 4 characters.
    struct Case {
        int pos, row, col;
    };
    const Case cases[] = {
        {1, 5, 12}, {2, 5, 23}, {3, 5, 34}, {4, 10, 12}, {5, 10, 23}, {6, 10, 34},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE("position " + std::to_string(k.pos));
        fillPattern(screen());
        win.initWindows();
        win.openWindow(5, 10, 6, 30, WindowStyle{.textAttr = 0x1E, .frameAttr = 0x17, .frame = Frame::Double});
        const auto before = snapshot(screen());
        win.frameTitle(k.pos, 0x4E, "Tttl");
        expectText(screen(), k.row, k.col, "Tttl", 0x4E);
        EXPECT_EQ(screen().cell(k.row, k.col - 1), before[(k.row - 1) * kScreenCols + (k.col - 2)]);
        EXPECT_EQ(screen().cell(k.row, k.col + 4), before[(k.row - 1) * kScreenCols + (k.col + 3)]);
    }
    // Other positions and empty titles write nothing.
    const auto before = snapshot(screen());
    win.frameTitle(0, 0x4E, "Tttl");
    win.frameTitle(7, 0x4E, "Tttl");
    win.frameTitle(2, 0x4E, "");
    EXPECT_EQ(snapshot(screen()), before);
}

TEST_F(TextWindowsTest, WriteAtIsRelativeToTheNewestWindowAndLeavesTheCursor) {
    // With no window open, 1, 1 is the screen's top left cell.
    win.writeAt(1, 1, "top");
    expectText(screen(), 1, 1, "top", 0x2A);

    win.openWindow(3, 3, 11, 73, kMenuStyle);
    con.gotoXY(10, 5);
    win.writeAt(2, 2, "1 - Files");
    expectText(screen(), 5, 5, "1 - Files", 0x1E);
    EXPECT_EQ(screen().whereX(), 10);
    EXPECT_EQ(screen().whereY(), 5);

    const auto before = snapshot(screen());
    win.writeAt(4, 4, "");
    EXPECT_EQ(snapshot(screen()), before);
}

TEST_F(TextWindowsTest, CentredTextStartsAtTheMiddleLessHalfItsLength) {
    struct Case {
        int left, right;
        std::string text;
        int col;
    };
    const Case cases[] = {
        {1, 80, "KORVA Report Generator", 29},  // 40 - 11
        {1, 80, "abc", 39},                     // odd length: 40 - 1
        {1, 80, "ab", 39},
        {1, 80, "Version 2.0", 35},
        {10, 20, "abcd", 13},
        {1, 1, "abcdef", -2},  // starts off the screen: only its visible part is drawn
    };
    for (const auto& k : cases) {
        fillPattern(screen());
        win.writeCentredAt(7, k.left, k.right, k.text, 0x74);
        for (int c = 1; c <= kScreenCols; ++c) {
            int i = c - k.col;
            Cell want = (i >= 0 && i < static_cast<int>(k.text.size()))
                            ? Cell{static_cast<std::uint8_t>(k.text[static_cast<std::size_t>(i)]), 0x74}
                            : patternCell(7, c);
            ASSERT_EQ(screen().cell(7, c), want) << k.text << " col " << c;
        }
    }
    fillPattern(screen());
    const auto before = snapshot(screen());
    win.writeCentredAt(7, 1, 80, "", 0x74);
    EXPECT_EQ(snapshot(screen()), before);
}

TEST_F(TextWindowsTest, CentredLineUsesTheWindowColumnsAndAttribute) {
    // The pause window: rows 23..25 over the whole width.
    win.openWindow(23, 1, 3, 80, WindowStyle{.textAttr = 0x1E, .frameAttr = 0x17});
    win.writeCentredLine(1, "Press any key to continue");
    expectText(screen(), 24, 29, "Press any key to continue", 0x1E);  // (1 + 81) div 2 - 12
    EXPECT_EQ(screen().cell(24, 28), (Cell{' ', 0x1E}));
    EXPECT_EQ(screen().cell(24, 54), (Cell{' ', 0x1E}));

    // A narrow window: columns 10..34, (10 + 35) div 2 - 2 = 20.
    win.openWindow(10, 10, 6, 25, WindowStyle{.textAttr = 0x0F, .frameAttr = 0x0F, .frame = Frame::DoubleHorizontal});
    win.writeCentredLine(2, "abcd");
    expectText(screen(), 12, 20, "abcd", 0x0F);
}

TEST_F(TextWindowsTest, FillAreaCoversItsRectangleOnly) {
    win.fillArea(2, 3, 4, 5, '#', 0x12);
    for (int r = 1; r <= 7; ++r)
        for (int c = 1; c <= 9; ++c) {
            bool in = r >= 2 && r <= 5 && c >= 3 && c <= 7;
            EXPECT_EQ(screen().cell(r, c), in ? (Cell{'#', 0x12}) : patternCell(r, c)) << where(r, c);
        }
    // Partly off the screen: the visible part is filled.
    win.fillArea(24, 79, 5, 5, '*', 0x34);
    EXPECT_EQ(screen().cell(24, 79), (Cell{'*', 0x34}));
    EXPECT_EQ(screen().cell(25, 80), (Cell{'*', 0x34}));
    EXPECT_EQ(screen().cell(23, 80), patternCell(23, 80));
    EXPECT_EQ(screen().cell(25, 78), patternCell(25, 78));
    // Nothing for an empty rectangle.
    const auto before = snapshot(screen());
    win.fillArea(10, 10, 0, 5, '!', 0x11);
    win.fillArea(10, 10, 5, -3, '!', 0x11);
    EXPECT_EQ(snapshot(screen()), before);
}

TEST_F(TextWindowsTest, HideAndShowCursorToggleBit13Only) {
    for (std::uint16_t shape : {std::uint16_t{0x0607}, std::uint16_t{0x1234}, std::uint16_t{0xDFFF}}) {
        screen().setCursorShape(shape);
        win.hideCursor();
        EXPECT_EQ(screen().cursorShape(), shape | 0x2000);
        EXPECT_FALSE(screen().cursorVisible());
        win.hideCursor();
        EXPECT_EQ(screen().cursorShape(), shape | 0x2000);
        win.showCursor();
        EXPECT_EQ(screen().cursorShape(), shape & ~0x2000);
        EXPECT_TRUE(screen().cursorVisible());
    }
}

// Windows partly or wholly off the screen, and texts beyond its edges, draw their visible cells
// and never touch memory outside the screen; closing them restores the screen.
TEST_F(TextWindowsTest, WindowsOffTheScreenDrawTheirVisiblePartAndCloseCleanly) {
    const auto original = snapshot(screen());

    win.openWindow(20, 70, 10, 20, kGrowingStyle);  // rows 20..29, columns 70..89
    EXPECT_EQ(screen().cell(20, 70), (Cell{0xC9, 0x17}));
    EXPECT_EQ(screen().cell(20, 80), (Cell{0xCD, 0x17}));
    EXPECT_EQ(screen().cell(25, 70), (Cell{0xBA, 0x17}));
    EXPECT_EQ(outputWindow(screen()), (Window{21, 71, 25, 80}));
    win.frameTitle(3, 0x4E, "right title");
    win.frameTitle(5, 0x4E, "bottom title");
    win.writeAt(1, 5, "text beyond the right edge");
    expectText(screen(), 21, 75, "text b", 0x1E);

    win.openWindow(-3, -3, 6, 8,
                   WindowStyle{.textAttr = 0x1E,
                               .frameAttr = 0x17,
                               .shadow = Shadow::Left,
                               .shadowAttr = 0x08,
                               .explode = true});  // rows -3..2, columns -3..4
    EXPECT_EQ(screen().cell(2, 1), (Cell{0xC4, 0x17}));
    EXPECT_EQ(screen().cell(2, 4), (Cell{0xD9, 0x17}));
    EXPECT_EQ(screen().cell(1, 1), (Cell{' ', 0x1E}));
    EXPECT_EQ(outputWindow(screen()), (Window{1, 1, 1, 3}));
    win.frameTitle(1, 0x4E, "off the top");
    win.writeAt(-10, -10, "nowhere");
    win.writeCentredLine(40, "nowhere");

    // Extreme arguments: nothing to draw, no overflow, and each still balances its close.
    win.openWindow(INT_MAX, INT_MAX, INT_MAX, INT_MAX, kGrowingStyle);
    win.openWindow(
        INT_MIN, INT_MIN, 5, 5,
        WindowStyle{
            .textAttr = 0x1E, .frameAttr = 0x17, .frame = Frame::Double, .shadow = Shadow::Left, .explode = true});
    win.openWindow(5, 5, 0, 10, kGrowingStyle);
    win.openWindow(5, 5, -4, -4, kGrowingStyle);
    win.drawFrame(INT_MIN, INT_MAX, INT_MAX, INT_MIN, kGrowingStyle);
    win.writeCentredAt(INT_MAX, INT_MIN, INT_MAX, "x", 0x11);
    win.writeCentredAt(5, INT_MAX, INT_MAX, "x", 0x11);
    win.fillArea(INT_MAX, INT_MAX, INT_MAX, INT_MAX, 'x', 0x11);
    win.fillArea(INT_MIN, INT_MIN, INT_MAX, INT_MAX, 'y', 0x22);  // ends above and left of the screen
    win.fillArea(-100, -100, 1000, 1000, 'x', 0x11);              // the whole screen
    EXPECT_EQ(screen().cell(13, 40), (Cell{'x', 0x11}));
    EXPECT_EQ(win.openCount(), 6);

    for (int i = 0; i < 6; ++i) win.closeWindow();
    // The fill over the whole screen came after the windows opened, so their closes put back
    // what was under them and leave the rest of the fill.
    EXPECT_EQ(screen().cell(13, 40), (Cell{'x', 0x11}));
    EXPECT_EQ(screen().cell(20, 70), original[19 * kScreenCols + 69]);
    EXPECT_EQ(screen().cell(1, 1), original[0]);
    EXPECT_EQ(outputWindow(screen()), (Window{1, 1, kScreenRows, kScreenCols}));
}

TEST_F(TextWindowsTest, AtMostThirtyWindowsAreOpen) {
    const auto original = snapshot(screen());
    for (int i = 0; i < kMaxWindows; ++i)
        win.openWindow(1 + i % 20, 1 + i, 4, 10,
                       WindowStyle{.textAttr = 0x1E, .frameAttr = 0x17, .shadow = Shadow::Right});
    EXPECT_EQ(win.openCount(), kMaxWindows);
    const auto full = snapshot(screen());
    const Window inside = outputWindow(screen());

    // One more is refused: nothing is drawn and nothing changes.
    win.openWindow(15, 60, 5, 10,
                   WindowStyle{.textAttr = 0x4E, .frameAttr = 0x4E, .frame = Frame::Double, .shadow = Shadow::Right});
    EXPECT_EQ(win.openCount(), kMaxWindows);
    EXPECT_EQ(snapshot(screen()), full);
    EXPECT_EQ(outputWindow(screen()), inside);

    for (int i = 0; i < kMaxWindows; ++i) win.closeWindow();
    EXPECT_EQ(win.openCount(), 0);
    EXPECT_EQ(snapshot(screen()), original);
}

}  // namespace
}  // namespace korva
