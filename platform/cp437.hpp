// Code page 437, the character set of the text screen, as Unicode.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korva {

// UTF-8 text of the glyph of a code page 437 character (all 256 codes; 0 shows as a blank).
std::string_view cp437ToUtf8(std::uint8_t ch);

// Appends the UTF-8 bytes of a code point (up to U+10FFFF).
void appendUtf8(std::string& out, char32_t cp);

// Unicode code point of a code page 437 character.
char32_t cp437ToUnicode(std::uint8_t ch);

// The code page 437 character for a Unicode code point, or -1 when it has none.
int unicodeToCp437(char32_t cp);

}  // namespace korva
