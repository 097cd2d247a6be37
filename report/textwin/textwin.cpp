#include "report/textwin/textwin.hpp"

#include <algorithm>
#include <array>

namespace korva {

namespace {

// Coordinates outside the screen are pulled in to this far beyond its edges: far enough that a
// frame or a shadow (which moves a box two columns and one row) that lay off the screen still
// does, near enough that no loop runs long.
constexpr long long kMargin = 8;

long long clampRow(long long r) { return std::clamp<long long>(r, -kMargin, kScreenRows + kMargin); }
long long clampCol(long long c) { return std::clamp<long long>(c, -kMargin, kScreenCols + kMargin); }

// The characters of a frame, in code page 437.
struct FrameChars {
    std::uint8_t topLeft, topRight, bottomLeft, bottomRight, horizontal, vertical;
};

// In the order of Frame.
constexpr std::array<FrameChars, 11> kFrames{{
    {0x20, 0x20, 0x20, 0x20, 0x20, 0x20},  // blanks
    {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3},  // single lines
    {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA},  // double lines
    {0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xB3},  // double horizontal, single vertical
    {0xD6, 0xB7, 0xD3, 0xBD, 0xC4, 0xBA},  // single horizontal, double vertical
    {0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB},  // full blocks
    {0xB0, 0xB0, 0xB0, 0xB0, 0xB0, 0xB0},  // light shade
    {0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1},  // medium shade
    {0xB2, 0xB2, 0xB2, 0xB2, 0xB2, 0xB2},  // dark shade
    {0xC3, 0xB4, 0xC0, 0xD9, 0xC4, 0xB3},  // single, joined to a line above by T-pieces
    {0xCC, 0xB9, 0xC8, 0xBC, 0xCD, 0xBA},  // double, joined to a line above by T-pieces
}};

// A value outside the enumeration draws blanks, as Frame::Blank.
const FrameChars& frameChars(Frame frame) {
    const auto i = static_cast<std::size_t>(frame);
    return i < kFrames.size() ? kFrames[i] : kFrames[0];
}

// The character a shadow puts in its cells; 0 keeps the character and only recolours it.
std::uint8_t shadowChar(ShadowFill fill) {
    switch (fill) {
        case ShadowFill::Block:
            return 0xDB;
        case ShadowFill::LightShade:
            return 0xB0;
        case ShadowFill::MediumShade:
            return 0xB1;
        case ShadowFill::DarkShade:
            return 0xB2;
        default:
            return 0;
    }
}

constexpr int kExplodePauseMs = 10;

}  // namespace

TextWindows::Box TextWindows::makeBox(long long row, long long col, long long height, long long width) {
    Box b;  // empty unless both sizes are positive
    if (height <= 0 || width <= 0) return b;
    b.top = clampRow(row);
    b.left = clampCol(col);
    b.bottom = clampRow(row + height - 1);
    b.right = clampCol(col + width - 1);
    return b;
}

void TextWindows::initWindows() {
    slots_.clear();
    Slot screen;
    screen.box = Box{0, 0, kScreenRows + 1, kScreenCols + 1};
    screen.textAttr = console_.screen().attr();
    slots_.push_back(std::move(screen));
}

void TextWindows::drawBox(const Box& box, const WindowStyle& style) {
    if (box.empty()) return;
    Screen& s = console_.screen();
    const FrameChars& f = frameChars(style.frame);
    long long r0 = std::max<long long>(box.top, 1), r1 = std::min<long long>(box.bottom, kScreenRows);
    long long c0 = std::max<long long>(box.left, 1), c1 = std::min<long long>(box.right, kScreenCols);
    for (long long r = r0; r <= r1; ++r)
        for (long long c = c0; c <= c1; ++c) {
            bool top = r == box.top, bottom = r == box.bottom, left = c == box.left, right = c == box.right;
            Cell cell{' ', style.frameAttr};
            if (top && left) cell.ch = f.topLeft;
            else if (top && right) cell.ch = f.topRight;
            else if (bottom && left) cell.ch = f.bottomLeft;
            else if (bottom && right) cell.ch = f.bottomRight;
            else if (top || bottom) cell.ch = f.horizontal;
            else if (left || right) cell.ch = f.vertical;
            else cell.attr = style.textAttr;
            s.setCell(static_cast<int>(r), static_cast<int>(c), cell);
        }
}

bool TextWindows::inShadow(const Box& box, Shadow shadow, long long r, long long c) {
    // A value outside the enumeration casts no shadow, as Shadow::None.
    if (box.empty() || (shadow != Shadow::Left && shadow != Shadow::Right)) return false;
    const long long dx = shadow == Shadow::Right ? 2 : -2;
    return !box.contains(r, c) && box.contains(r - 1, c - dx);
}

void TextWindows::drawShadow(const Box& box, const WindowStyle& style) {
    if (box.empty() || (style.shadow != Shadow::Left && style.shadow != Shadow::Right)) return;
    const std::uint8_t ch = shadowChar(style.shadowFill);
    Screen& s = console_.screen();
    for (int r = 1; r <= kScreenRows; ++r)
        for (int c = 1; c <= kScreenCols; ++c) {
            if (!inShadow(box, style.shadow, r, c)) continue;
            Cell cell = s.cell(r, c);
            if (ch != 0) cell.ch = ch;
            cell.attr = style.shadowAttr;
            s.setCell(r, c, cell);
        }
}

void TextWindows::paint(const Box& box, const WindowStyle& style) {
    if (style.explode && !box.empty()) {
        // Grow from a 3 x 3 box at the centre: one row and three columns on every side per step.
        long long midRow = box.top + (box.bottom - box.top) / 2;
        long long midCol = box.left + (box.right - box.left) / 2;
        Box step{std::max(box.top, midRow - 1), std::max(box.left, midCol - 1), std::min(box.bottom, midRow + 1),
                 std::min(box.right, midCol + 1)};
        while (step.top != box.top || step.bottom != box.bottom || step.left != box.left || step.right != box.right) {
            drawBox(step, style);
            console_.pause(kExplodePauseMs);
            step.top = std::max(box.top, step.top - 1);
            step.bottom = std::min(box.bottom, step.bottom + 1);
            step.left = std::max(box.left, step.left - 3);
            step.right = std::min(box.right, step.right + 3);
        }
    }
    drawBox(box, style);
    drawShadow(box, style);
}

void TextWindows::openWindow(int row, int col, int height, int width, const WindowStyle& style) {
    if (openCount() >= kMaxWindows) return;  // the stack is full: the request is ignored
    Screen& s = console_.screen();
    Slot slot;
    slot.box = makeBox(row, col, height, width);
    slot.textAttr = style.textAttr;
    slot.shadow = style.shadow;
    slot.belowLeft = s.windowLeft();
    slot.belowTop = s.windowTop();
    slot.belowRight = s.windowRight();
    slot.belowBottom = s.windowBottom();
    slot.belowCursorCol = s.cursorCol();
    slot.belowCursorRow = s.cursorRow();
    if (!slot.box.empty()) {
        // The box and every cell a shadow on either side may cover, clipped to the screen.
        slot.savedTop = static_cast<int>(std::max<long long>(slot.box.top, 1));
        slot.savedBottom = static_cast<int>(std::min<long long>(slot.box.bottom + 1, kScreenRows));
        slot.savedLeft = static_cast<int>(std::max<long long>(slot.box.left - 2, 1));
        slot.savedRight = static_cast<int>(std::min<long long>(slot.box.right + 2, kScreenCols));
        if (slot.savedTop <= slot.savedBottom && slot.savedLeft <= slot.savedRight)
            slot.saved = s.saveRect(slot.savedTop, slot.savedLeft, slot.savedBottom, slot.savedRight);
    }
    paint(slot.box, style);

    // The inside, as far as it lies on the screen, becomes the output window; a window without
    // an inside on the screen leaves the output window as it was.
    long long top = std::max<long long>(slot.box.top + 1, 1),
              bottom = std::min<long long>(slot.box.bottom - 1, kScreenRows);
    long long left = std::max<long long>(slot.box.left + 1, 1),
              right = std::min<long long>(slot.box.right - 1, kScreenCols);
    if (top <= bottom && left <= right)
        s.window(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right), static_cast<int>(bottom));
    s.setAttr(style.textAttr);
    slots_.push_back(std::move(slot));
}

void TextWindows::closeWindow() {
    if (openCount() == 0) return;
    Screen& s = console_.screen();
    Slot slot = std::move(slots_.back());
    slots_.pop_back();
    std::size_t i = 0;
    for (int r = slot.savedTop; r <= slot.savedBottom; ++r)
        for (int c = slot.savedLeft; c <= slot.savedRight; ++c, ++i)
            if (i < slot.saved.size() && (slot.box.contains(r, c) || inShadow(slot.box, slot.shadow, r, c)))
                s.setCell(r, c, slot.saved[i]);
    s.window(slot.belowLeft, slot.belowTop, slot.belowRight, slot.belowBottom);
    s.setCursorAbsolute(slot.belowCursorCol, slot.belowCursorRow);
    s.setAttr(slots_.back().textAttr);
}

void TextWindows::drawFrame(int row, int col, int height, int width, const WindowStyle& style) {
    paint(makeBox(row, col, height, width), style);
}

void TextWindows::writeText(long long row, long long col, std::string_view text, std::uint8_t attr) {
    if (row < 1 || row > kScreenRows) return;
    Screen& s = console_.screen();
    for (std::size_t i = 0; i < text.size(); ++i) {
        long long c = col + static_cast<long long>(i);
        if (c > kScreenCols) break;
        if (c >= 1)
            s.setCell(static_cast<int>(row), static_cast<int>(c), Cell{static_cast<std::uint8_t>(text[i]), attr});
    }
}

void TextWindows::frameTitle(int pos, std::uint8_t attr, std::string_view text) {
    if (pos < 1 || pos > 6) return;
    const Box& b = slots_.back().box;
    const long long length = static_cast<long long>(text.size());
    const long long width = b.right - b.left + 1;
    long long row = pos <= 3 ? b.top : b.bottom;
    long long col = 0;
    switch ((pos - 1) % 3) {
        case 0:
            col = b.left + 2;
            break;
        case 1:
            col = b.left + width / 2 - length / 2;
            break;
        default:
            col = b.left + width - length - 2;
            break;
    }
    writeText(row, col, text, attr);
}

void TextWindows::writeAt(int row, int col, std::string_view text) {
    const Slot& top = slots_.back();
    writeText(top.box.top + row, top.box.left + col, text, top.textAttr);
}

void TextWindows::writeCentredAt(int row, int left, int right, std::string_view text, std::uint8_t attr) {
    long long start = (static_cast<long long>(left) + right) / 2 - static_cast<long long>(text.size()) / 2;
    writeText(row, start, text, attr);
}

void TextWindows::writeCentredLine(int row, std::string_view text) {
    const Slot& top = slots_.back();
    const Box& b = top.box;
    long long width = b.right - b.left + 1;
    long long start = (b.left + (b.left + width)) / 2 - static_cast<long long>(text.size()) / 2;
    writeText(b.top + row, start, text, top.textAttr);
}

void TextWindows::fillArea(int row, int col, int rows, int cols, std::uint8_t ch, std::uint8_t attr) {
    Screen& s = console_.screen();
    long long r0 = std::max<long long>(row, 1),
              r1 = std::min<long long>(static_cast<long long>(row) + rows - 1, kScreenRows);
    long long c0 = std::max<long long>(col, 1),
              c1 = std::min<long long>(static_cast<long long>(col) + cols - 1, kScreenCols);
    for (long long r = r0; r <= r1; ++r)
        for (long long c = c0; c <= c1; ++c) s.setCell(static_cast<int>(r), static_cast<int>(c), Cell{ch, attr});
}

void TextWindows::hideCursor() {
    Screen& s = console_.screen();
    s.setCursorShape(static_cast<std::uint16_t>(s.cursorShape() | kCursorHiddenBit));
}

void TextWindows::showCursor() {
    Screen& s = console_.screen();
    s.setCursorShape(static_cast<std::uint16_t>(s.cursorShape() & ~kCursorHiddenBit));
}

int TextWindows::openCount() const { return slots_.empty() ? 0 : static_cast<int>(slots_.size()) - 1; }

}  // namespace korva
