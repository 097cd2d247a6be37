// A line of the BBS's DIR listing, the list of its file area: file lines begin in columns 1-12
// with the name and carry the date as MM?DD?YY in columns 24-31; descriptions, rules and
// headings do not begin with a character from "0" to "z".
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "common/master.hpp"

namespace korva {

// Characters kept of a DIR file line.
constexpr std::size_t kDirLineCapacity = 255;

// The entry a file line gives: its first 12 characters as the name (fewer on a shorter line),
// 0 downloads and the date YYMMDD from columns 30-31, 24-25 and 27-28 (characters past the end
// of the line are absent); std::nullopt for any other line.
std::optional<MasterRecord> parseDirLine(std::string_view line);

}  // namespace korva
