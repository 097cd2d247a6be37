// The text rules of the file-base listings: how a count, a date and a search text are shown or
// compared.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korva {

// Blanks before the text up to `width` characters, at least one: a text at least as long as
// the width gets exactly one blank.
std::string leftPad(std::string_view text, std::size_t width);
// The letters a to z as capitals, every other character unchanged.
std::string upperCase(std::string_view text);
// A YYMMDD date as MM/DD/YY; a shorter date gives shorter parts.
std::string dateText(std::string_view date);
// Characters 3 and 4 of a YYMMDD date (fewer when it is shorter).
std::string_view recordMonth(std::string_view date);

}  // namespace korva
