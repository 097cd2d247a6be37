#include "platform/screen.hpp"

#include <algorithm>
#include <cstring>

#include "platform/bytescan.hpp"

namespace korva {

Screen::Screen() {
    chars_.fill(Cell{}.ch);
    attrs_.fill(Cell{}.attr);
}

void Screen::textColor(int colour) {
    attr_ = static_cast<std::uint8_t>((attr_ & 0x70) | (colour & 0x0F) | ((colour & 0x10) ? 0x80 : 0));
}

void Screen::textBackground(int colour) { attr_ = static_cast<std::uint8_t>((attr_ & 0x8F) | ((colour & 0x07) << 4)); }

void Screen::window(int left, int top, int right, int bottom) {
    if (left < 1 || top < 1 || right > kScreenCols || bottom > kScreenRows || left > right || top > bottom) return;
    left_ = left;
    top_ = top;
    right_ = right;
    bottom_ = bottom;
    col_ = left_;
    row_ = top_;
    ++version_;
}

void Screen::clearWindow() {
    // The rows of a window as wide as the screen follow one another: one fill covers them all.
    const bool wholeRows = left_ == 1 && right_ == kScreenCols;
    const int fills = wholeRows ? 1 : windowHeight();
    const auto length = static_cast<std::size_t>(wholeRows ? windowHeight() * kScreenCols : windowWidth());
    for (int r = top_; r < top_ + fills; ++r) {
        std::memset(&chars_[index(r, left_)], ' ', length);
        std::memset(&attrs_[index(r, left_)], attr_, length);
    }
    col_ = left_;
    row_ = top_;
    ++version_;
}

void Screen::gotoXY(int col, int row) {
    if (col < 1 || row < 1 || col > windowWidth() || row > windowHeight()) return;
    col_ = left_ + col - 1;
    row_ = top_ + row - 1;
    ++version_;
}

void Screen::setCursorAbsolute(int col, int row) {
    if (col < 1 || row < 1 || col > kScreenCols || row > kScreenRows) return;
    col_ = col;
    row_ = row;
    ++version_;
}

void Screen::scrollUp() {
    const auto width = static_cast<std::size_t>(windowWidth());
    for (int r = top_; r < bottom_; ++r) {
        std::memcpy(&chars_[index(r, left_)], &chars_[index(r + 1, left_)], width);
        std::memcpy(&attrs_[index(r, left_)], &attrs_[index(r + 1, left_)], width);
    }
    std::memset(&chars_[index(bottom_, left_)], ' ', width);
    std::memset(&attrs_[index(bottom_, left_)], attr_, width);
}

void Screen::advanceRow() {
    if (row_ >= bottom_) {
        scrollUp();
        row_ = bottom_;
    } else {
        ++row_;
    }
}

void Screen::put(std::uint8_t ch) {
    ++version_;
    switch (ch) {
        case 7:
            return;
        case 8:
            if (col_ > left_) --col_;
            return;
        case 10:
            advanceRow();
            return;
        case 13:
            col_ = left_;
            return;
        default:
            break;
    }
    // The cursor may stand outside the window after a window change; clamp it back in.
    if (col_ < left_ || col_ > right_) col_ = left_;
    if (row_ < top_) row_ = top_;
    if (row_ > bottom_) row_ = bottom_;
    chars_[index(row_, col_)] = ch;
    attrs_[index(row_, col_)] = attr_;
    if (++col_ > right_) {
        col_ = left_;
        advanceRow();
    }
}

namespace {

// The codes write() and put() do not draw as glyphs.
bool isControl(std::uint8_t ch) { return ch == 7 || ch == 8 || ch == 10 || ch == 13; }

// Stores the run of glyphs at the start of [p, p + n) into the character and attribute planes
// at `chars` and `attrs`, and returns its length.  All control codes are in 7..13, so blocks of
// sixteen characters none of which is in that range are stored at once; the rest is stored
// character by character up to the first control code.
std::size_t storeGlyphRun(std::uint8_t* chars, std::uint8_t* attrs, const char* p, std::size_t n, std::uint8_t attr) {
    std::size_t k = 0;
    for (; n - k >= 16 && !scan::anyInRange16(p + k, 7, 13); k += 16) {
        std::memcpy(chars + k, p + k, 16);
        std::memset(attrs + k, attr, 16);
    }
    for (; k < n && !isControl(static_cast<std::uint8_t>(p[k])); ++k) {
        chars[k] = static_cast<std::uint8_t>(p[k]);
        attrs[k] = attr;
    }
    return k;
}

}  // namespace

void Screen::write(std::string_view text) {
    // Same effect as put() for each character; runs of glyphs that fit on the cursor's row are
    // stored at once, since writing whole lines is what the programs do most.
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        if (isControl(static_cast<std::uint8_t>(text[i])) || col_ < left_ || col_ > right_ || row_ < top_ ||
            row_ > bottom_) {
            put(static_cast<std::uint8_t>(text[i]));
            ++i;
            continue;
        }
        const std::size_t room = std::min(static_cast<std::size_t>(right_ - col_ + 1), n - i);
        const std::size_t at = index(row_, col_);
        const std::size_t k = storeGlyphRun(&chars_[at], &attrs_[at], text.data() + i, room, attr_);
        i += k;
        col_ += static_cast<int>(k);
        ++version_;
        if (col_ > right_) {
            col_ = left_;
            advanceRow();
        }
    }
}

void Screen::newLine() {
    ++version_;
    col_ = left_;
    advanceRow();
}

Cell Screen::cell(int row, int col) const {
    if (row < 1 || col < 1 || row > kScreenRows || col > kScreenCols) return Cell{};
    return Cell{chars_[index(row, col)], attrs_[index(row, col)]};
}

void Screen::setCell(int row, int col, Cell c) {
    if (row < 1 || col < 1 || row > kScreenRows || col > kScreenCols) return;
    chars_[index(row, col)] = c.ch;
    attrs_[index(row, col)] = c.attr;
    ++version_;
}

std::vector<Cell> Screen::saveRect(int top, int left, int bottom, int right) const {
    std::vector<Cell> out;
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c) out.push_back(cell(r, c));
    return out;
}

void Screen::restoreRect(int top, int left, int bottom, int right, const std::vector<Cell>& cells) {
    std::size_t i = 0;
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c) {
            if (i < cells.size()) setCell(r, c, cells[i]);
            ++i;
        }
}

std::string Screen::rowText(int row) const {
    if (row < 1 || row > kScreenRows) return std::string(kScreenCols, ' ');
    return std::string(reinterpret_cast<const char*>(&chars_[index(row, 1)]), kScreenCols);
}

}  // namespace korva
