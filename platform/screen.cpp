#include "platform/screen.hpp"

namespace korva {

Screen::Screen() { cells_.fill(Cell{}); }

void Screen::textColor(int colour) {
    attr_ = static_cast<std::uint8_t>((attr_ & 0x70) | (colour & 0x0F) | ((colour & 0x10) ? 0x80 : 0));
}

void Screen::textBackground(int colour) {
    attr_ = static_cast<std::uint8_t>((attr_ & 0x8F) | ((colour & 0x07) << 4));
}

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
    for (int r = top_; r <= bottom_; ++r)
        for (int c = left_; c <= right_; ++c) cells_[(r - 1) * kScreenCols + (c - 1)] = Cell{' ', attr_};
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
    for (int r = top_; r < bottom_; ++r)
        for (int c = left_; c <= right_; ++c)
            cells_[(r - 1) * kScreenCols + (c - 1)] = cells_[r * kScreenCols + (c - 1)];
    for (int c = left_; c <= right_; ++c) cells_[(bottom_ - 1) * kScreenCols + (c - 1)] = Cell{' ', attr_};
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
    cells_[(row_ - 1) * kScreenCols + (col_ - 1)] = Cell{ch, attr_};
    if (++col_ > right_) {
        col_ = left_;
        advanceRow();
    }
}

void Screen::write(std::string_view text) {
    for (char ch : text) put(static_cast<std::uint8_t>(ch));
}

void Screen::newLine() {
    ++version_;
    col_ = left_;
    advanceRow();
}

Cell Screen::cell(int row, int col) const {
    if (row < 1 || col < 1 || row > kScreenRows || col > kScreenCols) return Cell{};
    return cells_[(row - 1) * kScreenCols + (col - 1)];
}

void Screen::setCell(int row, int col, Cell c) {
    if (row < 1 || col < 1 || row > kScreenRows || col > kScreenCols) return;
    cells_[(row - 1) * kScreenCols + (col - 1)] = c;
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
    std::string s;
    for (int c = 1; c <= kScreenCols; ++c) s.push_back(static_cast<char>(cell(row, c).ch));
    return s;
}

}  // namespace korva
