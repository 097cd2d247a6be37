#include "report/textwin/textwin.hpp"

namespace korva {

std::uint8_t makeAttr(int fg, int bg) {
    return static_cast<std::uint8_t>((fg % 16) + 16 * (bg % 8) + ((fg & 16) ? 128 : 0));
}

void TextWindows::initWindows() {}
void TextWindows::openWindow(int, int, int, int, std::uint8_t, std::uint8_t, int, std::uint8_t, int, int) {}
void TextWindows::closeWindow() {}
void TextWindows::drawFrame(int, int, int, int, std::uint8_t, std::uint8_t, int, std::uint8_t, int, int) {}
void TextWindows::frameTitle(int, std::uint8_t, std::string_view) {}
void TextWindows::writeAt(int, int, std::string_view) {}
void TextWindows::writeCentredAt(int, int, int, std::string_view, std::uint8_t) {}
void TextWindows::writeCentredLine(int, std::string_view) {}
void TextWindows::fillArea(int, int, int, int, std::uint8_t, std::uint8_t) {}
void TextWindows::hideCursor() {}
void TextWindows::showCursor() {}
int TextWindows::openCount() const { return static_cast<int>(slots_.size()); }

}  // namespace korva
