// One line of the download list (see download_list.hpp) taken apart: its kind, its date, its
// file name, and what it adds to that file's count.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/download_list.hpp"
#include "common/line_buffer.hpp"
#include "common/text.hpp"

namespace korva {

// The line as the reader keeps it: at most 79 characters, in a buffer of 96 readable bytes, so
// that the parser can look at 80 bytes at once and take the name field as one block of 16 from
// any column of the line.
using ListLineBuffer = LineBuffer<kListLineCapacity, 96>;

// How much a line counts.  Default: a download (any kind but "(U)") 1, an upload 0.  SlashS:
// "(D)" 1, or the count written in columns 16-17 when the line holds "DOWNLOADED"; "(U)" 1;
// any other kind 0.
enum class CountRules { Default, SlashS };

struct ListLine {
    bool hasName = false;        // false: the line has no fourth comma and counts nothing
    bool upload = false;         // kind field "(U)"
    CountedString<3> kind;       // the first three characters
    CountedString<6> date;       // YYMMDD taken from the date field
    CountedString<12> name;      // the name field, 12 characters, blank-filled
    std::int16_t increment = 0;  // what the line adds to its name's count under the rules
};

// `line` is at most 79 characters (longer lines are taken as their first 79).
ListLine parseListLine(std::string_view line, CountRules rules);
// The same for a line in the reader's buffer, into `out`: the download list's reading loop
// parses every line in place, without copying the line or its result.
void parseListLine(const ListLineBuffer& line, CountRules rules, ListLine& out);

}  // namespace korva
