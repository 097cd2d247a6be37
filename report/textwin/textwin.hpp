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
    explicit TextWindows(Console& console) : console_(console) {}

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
    // One open window: its box, attributes and styles, the cells it covers (box and shadow) and
    // the output window, attribute and cursor of the window below.  The private part is the kit's
    // own and may change.
    struct Slot {
        int row = 1, col = 1, height = kScreenRows, width = kScreenCols;
        std::uint8_t textAttr = 0x07, frameAttr = 0x07, shadowAttr = 0;
        int frameStyle = 0, shadowStyle = 0;
        std::vector<Cell> saved;
        int savedTop = 0, savedLeft = 0, savedBottom = -1, savedRight = -1;
        int belowCursorCol = 1, belowCursorRow = 1;
    };
    Console& console_;
    std::vector<Slot> slots_;
};

}  // namespace korva
