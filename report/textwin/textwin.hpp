// Framed pop-up windows on the text screen: a stack of windows that save and restore the cells
// they cover, frames and shadows in code page 437, titles, positioned and centred text, fills and
// cursor hiding.  Coordinates are 1-based screen rows and columns.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/console.hpp"

namespace korva {

// fg mod 16 + 16 * (bg mod 8), plus 128 when fg has bit 4 set (blink).
constexpr std::uint8_t makeAttr(int fg, int bg) {
    return static_cast<std::uint8_t>((fg % 16) + 16 * (bg % 8) + ((fg & 16) ? 128 : 0));
}

constexpr int kMaxWindows = 30;

// The lines of a frame, in code page 437.
enum class Frame : std::uint8_t {
    Blank,             // blanks
    Single,            // single lines
    Double,            // double lines
    DoubleHorizontal,  // double horizontal, single vertical lines
    DoubleVertical,    // single horizontal, double vertical lines
    Block,             // full blocks
    LightShade,
    MediumShade,
    DarkShade,
    SingleTees,  // single lines, joined to a line above by T-pieces as the top corners
    DoubleTees,  // double lines, the same
};

// Where a window's shadow falls: the box moved one row down and two columns to that side, where
// it lies outside the box.
enum class Shadow : std::uint8_t { None, Left, Right };

// What the shadow puts in its cells: the characters there recoloured, or a block or shade
// character in the shadow's colour.
enum class ShadowFill : std::uint8_t { Recolour, Block, LightShade, MediumShade, DarkShade };

// How a window is drawn.
struct WindowStyle {
    std::uint8_t textAttr = 0x07;  // the inside, and the text written in it
    std::uint8_t frameAttr = 0x07;
    Frame frame = Frame::Single;
    Shadow shadow = Shadow::None;
    ShadowFill shadowFill = ShadowFill::Block;
    std::uint8_t shadowAttr = 0x00;
    bool explode = false;  // the frame grows from a 3 x 3 box at the centre first
};

class TextWindows {
public:
    // The kit starts with an empty stack, as after initWindows.
    explicit TextWindows(Console& console) : console_(console) { initWindows(); }

    // Empties the stack; slot 0 (the whole screen) takes the current attribute.
    void initWindows();
    // Opens a window over rows row..row+height-1 and columns col..col+width-1: saves the cells
    // under the box and its shadow, draws the frame, blanks the inside in the text attribute,
    // draws the shadow; the inside becomes the output window with the text attribute, cursor at
    // its top left.
    void openWindow(int row, int col, int height, int width, const WindowStyle& style);
    // Puts the cells of the newest window back and restores the window below (output window,
    // text attribute and cursor).  Nothing when no window is open.
    void closeWindow();
    // Draws as openWindow does, but saves nothing and leaves the stack, the output window, the
    // attribute and the cursor alone.
    void drawFrame(int row, int col, int height, int width, const WindowStyle& style);
    // A title on the newest window's top (pos 1-3: left, centre, right) or bottom (4-6) frame line.
    void frameTitle(int pos, std::uint8_t attr, std::string_view text);
    // Text at a position inside the current output window (1, 1 is its first cell), in the
    // window's text attribute.
    void writeAt(int row, int col, std::string_view text);
    // Text on a screen row from column (left + right) div 2 - length div 2.
    void writeCentredAt(int row, int left, int right, std::string_view text, std::uint8_t attr);
    // Text centred on a row of the current output window, in its text attribute.
    void writeCentredLine(int row, std::string_view text);
    void fillArea(int row, int col, int rows, int cols, std::uint8_t ch, std::uint8_t attr);
    void hideCursor();
    void showCursor();

    // Windows open above slot 0.
    int openCount() const;

private:
    // A box in screen coordinates, frame included.  Coordinates are kept as 64-bit numbers and
    // pulled in to a margin around the screen, so absurd arguments neither overflow nor cost time.
    struct Box {
        long long top = 0, left = 0, bottom = -1, right = -1;
        bool contains(long long r, long long c) const { return r >= top && r <= bottom && c >= left && c <= right; }
        bool empty() const { return bottom < top || right < left; }
    };
    // One window of the stack.  Slot 0 is the whole screen, framed by a frame just outside it, so
    // that its inside is every cell of the screen.
    struct Slot {
        Box box;
        std::uint8_t textAttr = 0x07;
        Shadow shadow = Shadow::None;
        // The rectangle around the box and its shadow, as it was before the window was drawn;
        // closing puts back only the cells of the box and the shadow.
        std::vector<Cell> saved;
        int savedTop = 1, savedLeft = 1, savedBottom = 0, savedRight = 0;
        // The output window and the cursor of the window below, as they were when this one opened.
        int belowLeft = 1, belowTop = 1, belowRight = kScreenCols, belowBottom = kScreenRows;
        int belowCursorCol = 1, belowCursorRow = 1;
    };

    static Box makeBox(long long row, long long col, long long height, long long width);
    void paint(const Box& box, const WindowStyle& style);
    void drawBox(const Box& box, const WindowStyle& style);
    void drawShadow(const Box& box, const WindowStyle& style);
    static bool inShadow(const Box& box, Shadow shadow, long long r, long long c);
    void writeText(long long row, long long col, std::string_view text, std::uint8_t attr);

    Console& console_;
    std::vector<Slot> slots_;
};

}  // namespace korva
