// The text screen: 80 x 25 cells of a code page 437 character and an attribute, an output window,
// the current attribute and the cursor.  Every console back end draws from this one model.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korva {

constexpr int kScreenCols = 80;
constexpr int kScreenRows = 25;

// Attribute byte: bits 0-3 text colour, bits 4-6 background, bit 7 blink.
struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07;
    bool operator==(const Cell&) const = default;
};

inline int attrForeground(std::uint8_t attr) { return attr & 0x0F; }
inline int attrBackground(std::uint8_t attr) { return (attr >> 4) & 0x07; }
inline bool attrBlink(std::uint8_t attr) { return (attr & 0x80) != 0; }

// Cursor shape value as the text-window kit sees it; bit 13 set hides the cursor.
constexpr std::uint16_t kCursorHiddenBit = 0x2000;
constexpr std::uint16_t kDefaultCursorShape = 0x0607;

class Screen {
public:
    Screen();

    // Current attribute.  textColor keeps the background and takes colour 0-15 plus blink
    // (16 and above); textBackground keeps text colour and blink and takes 0-7.
    std::uint8_t attr() const { return attr_; }
    void setAttr(std::uint8_t a) { attr_ = a; }
    void textColor(int colour);
    void textBackground(int colour);

    // Output window in absolute 1-based screen coordinates.  An impossible window is ignored;
    // a valid one moves the cursor to its top left.
    void window(int left, int top, int right, int bottom);
    int windowLeft() const { return left_; }
    int windowTop() const { return top_; }
    int windowRight() const { return right_; }
    int windowBottom() const { return bottom_; }
    int windowWidth() const { return right_ - left_ + 1; }
    int windowHeight() const { return bottom_ - top_ + 1; }

    // Blanks in the current attribute over the window, cursor to its top left.
    void clearWindow();
    // Cursor relative to the window, 1-based; a position outside the window is ignored.
    void gotoXY(int col, int row);
    int whereX() const { return col_ - left_ + 1; }
    int whereY() const { return row_ - top_ + 1; }
    // Absolute cursor position.
    int cursorCol() const { return col_; }
    int cursorRow() const { return row_; }
    void setCursorAbsolute(int col, int row);

    // Writes text at the cursor in the current attribute.  CR moves to column 1, LF one row down,
    // BEL does nothing, BS moves one column left; any other code is drawn as its glyph.  Writing
    // the window's last column wraps at once to column 1 of the next row; below the window's
    // bottom the window scrolls up one row.
    void write(std::string_view text);
    void put(std::uint8_t ch);
    // Line end: column 1 of the next row, scrolling at the bottom.
    void newLine();

    // Direct cell access, absolute 1-based coordinates; out-of-range cells read as a blank and
    // ignore writes.
    Cell cell(int row, int col) const;
    void setCell(int row, int col, Cell c);
    // Saves and restores the rectangle; parts outside the screen are skipped.
    std::vector<Cell> saveRect(int top, int left, int bottom, int right) const;
    void restoreRect(int top, int left, int bottom, int right, const std::vector<Cell>& cells);

    std::uint16_t cursorShape() const { return cursorShape_; }
    void setCursorShape(std::uint16_t shape) {
        cursorShape_ = shape;
        ++version_;
    }
    bool cursorVisible() const { return (cursorShape_ & kCursorHiddenBit) == 0; }

    // The characters of one row as code page 437 bytes (80 of them).
    std::string rowText(int row) const;

    // Bumped on every change to a cell, the cursor or its shape, so a back end can tell whether
    // anything needs drawing.
    std::uint64_t version() const { return version_; }

private:
    static constexpr std::size_t index(int row, int col) {
        return static_cast<std::size_t>((row - 1) * kScreenCols + (col - 1));
    }
    void scrollUp();
    void advanceRow();

    // The cells as two planes, characters and attributes, each one row after the other: a run
    // of glyphs is stored as one copy of its characters and one fill of its attribute, and the
    // rows of a window as wide as the screen are cleared by one fill of each plane.
    std::array<std::uint8_t, kScreenCols * kScreenRows> chars_{};
    std::array<std::uint8_t, kScreenCols * kScreenRows> attrs_{};
    std::uint8_t attr_ = 0x07;
    int left_ = 1, top_ = 1, right_ = kScreenCols, bottom_ = kScreenRows;
    int col_ = 1, row_ = 1;
    std::uint16_t cursorShape_ = kDefaultCursorShape;
    std::uint64_t version_ = 0;
};

}  // namespace korva
