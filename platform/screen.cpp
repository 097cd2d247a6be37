#include "platform/screen.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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
    // One row of blanks, copied into every row of the window.
    std::array<Cell, kScreenCols> blanks;
    blanks.fill(Cell{' ', attr_});
    for (int r = top_; r <= bottom_; ++r)
        std::copy_n(blanks.begin(), windowWidth(), &cells_[(r - 1) * kScreenCols + (left_ - 1)]);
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

namespace {

// The codes write() and put() do not draw as glyphs.
bool isControl(std::uint8_t ch) { return ch == 7 || ch == 8 || ch == 10 || ch == 13; }

// The number of glyphs at the start of [p, p + n).  All control codes are below 14, so eight
// bytes at a time are passed over while none of them is.
std::size_t glyphRun(const char* p, std::size_t n) {
    std::size_t k = 0;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
        constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
        for (; n - k >= 8; k += 8) {
            std::uint64_t w;
            std::memcpy(&w, p + k, sizeof w);
            if (((w - kOnes * 14) & ~w & kHighs) != 0) break;
        }
    }
    while (k < n && !isControl(static_cast<std::uint8_t>(p[k]))) ++k;
    return k;
}

// Stores the n glyphs at p as cells of the attribute, four cells to a 64-bit store where the
// layout allows it.
static_assert(std::is_trivially_copyable_v<Cell> && sizeof(Cell) == 2);
void storeGlyphs(Cell* out, const char* p, std::size_t n, std::uint8_t attr) {
    std::size_t j = 0;
    if constexpr (std::endian::native == std::endian::little) {
        const std::uint64_t attrs = 0x0100010001000100ULL * attr;
        for (; n - j >= 4; j += 4) {
            std::uint32_t four;
            std::memcpy(&four, p + j, sizeof four);
            std::uint64_t w = four;
            w = (w | (w << 16)) & 0x0000FFFF0000FFFFULL;
            w = (w | (w << 8)) & 0x00FF00FF00FF00FFULL;
            w |= attrs;
            std::memcpy(static_cast<void*>(out + j), &w, sizeof w);
        }
    }
    for (; j < n; ++j) out[j] = Cell{static_cast<std::uint8_t>(p[j]), attr};
}

// Stores the run of glyphs at the start of [p, p + n) as cells of the attribute and returns its
// length.  Where the processor has the instructions, blocks of sixteen characters without a
// control code are interleaved with the attribute into sixteen cells at once.
std::size_t storeGlyphRun(Cell* out, const char* p, std::size_t n, std::uint8_t attr) {
    std::size_t k = 0;
#ifdef __SSE2__
    // (Built from a register: a byte stored and reloaded as a vector would stall the write.)
    const __m128i attrs = _mm_shuffle_epi32(_mm_cvtsi32_si128(static_cast<int>(attr * 0x01010101u)), 0);
    for (; n - k >= 16; k += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        const __m128i controls =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(7)), _mm_cmpeq_epi8(v, _mm_set1_epi8(8))),
                         _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(10)), _mm_cmpeq_epi8(v, _mm_set1_epi8(13))));
        if (_mm_movemask_epi8(controls) != 0) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(static_cast<void*>(out + k)), _mm_unpacklo_epi8(v, attrs));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(static_cast<void*>(out + k + 8)), _mm_unpackhi_epi8(v, attrs));
    }
#endif
    const std::size_t rest = glyphRun(p + k, n - k);
    storeGlyphs(out + k, p + k, rest, attr);
    return k + rest;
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
        Cell* out = &cells_[(row_ - 1) * kScreenCols + (col_ - 1)];
        const std::size_t k = storeGlyphRun(out, text.data() + i, room, attr_);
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
