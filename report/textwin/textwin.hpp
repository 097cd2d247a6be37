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
std::uint8_t makeAttr(int fg, int bg);

constexpr int kMaxWindows = 30;

class TextWindows {
public:
    // The kit starts with an empty stack, as after initWindows.
    explicit TextWindows(Console& console) : console_(console) { initWindows(); }

    // Empties the stack; slot 0 (the whole screen) takes the current attribute.
    void initWindows();
    // Opens a window over rows row..row+height-1 and columns col..col+width-1: saves the cells
    // under the box and its shadow, draws the frame, blanks the inside in textAttr, draws the
    // shadow; the inside becomes the output window with textAttr, cursor at its top left.
    // explode = 1 grows the frame from a 3 x 3 box at the centre first.
    void openWindow(int row, int col, int height, int width, std::uint8_t textAttr, std::uint8_t frameAttr,
                    int frameStyle, std::uint8_t shadowAttr, int shadowStyle, int explode);
    // Puts the cells of the newest window back and restores the window below (output window,
    // text attribute and cursor).  Nothing when no window is open.
    void closeWindow();
    // Draws as openWindow does, but saves nothing and leaves the stack, the output window, the
    // attribute and the cursor alone.
    void drawFrame(int row, int col, int height, int width, std::uint8_t textAttr, std::uint8_t frameAttr,
                   int frameStyle, std::uint8_t shadowAttr, int shadowStyle, int explode);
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
        int shadowStyle = 0;
        // The rectangle around the box and its shadow, as it was before the window was drawn;
        // closing puts back only the cells of the box and the shadow.
        std::vector<Cell> saved;
        int savedTop = 1, savedLeft = 1, savedBottom = 0, savedRight = 0;
        // The output window and the cursor of the window below, as they were when this one opened.
        int belowLeft = 1, belowTop = 1, belowRight = kScreenCols, belowBottom = kScreenRows;
        int belowCursorCol = 1, belowCursorRow = 1;
    };

    static Box makeBox(long long row, long long col, long long height, long long width);
    void paint(const Box& box, std::uint8_t textAttr, std::uint8_t frameAttr, int frameStyle,
               std::uint8_t shadowAttr, int shadowStyle, int explode);
    void drawBox(const Box& box, std::uint8_t textAttr, std::uint8_t frameAttr, int frameStyle);
    void drawShadow(const Box& box, std::uint8_t shadowAttr, int shadowStyle);
    static bool inShadow(const Box& box, int shadowStyle, long long r, long long c);
    void writeText(long long row, long long col, std::string_view text, std::uint8_t attr);

    Console& console_;
    std::vector<Slot> slots_;
};

}  // namespace korva
