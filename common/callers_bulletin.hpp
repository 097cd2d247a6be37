// The callers bulletin: the board's title, the date, and the top uploaders and downloaders of a
// window of days side by side in 17 rows, in the file bulletin's layout and colours (80 columns,
// 22 lines, code page 437, CR LF line ends).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.hpp"

namespace korva {

// Rows the callers bulletin lists in each of its two columns.
constexpr int kCallersBulletinRows = 17;

struct BulletinCaller {
    std::string name;  // code page 437 bytes
    std::int64_t files = 0;
    std::int64_t bytes = 0;
};

// The bulletin's bytes: `uploaders` and `downloaders` ranked already (the first 17 of each are
// listed), `days` the window's length.  Control bytes of the title and the names are written as
// "?"; names are cut to the column's 22 characters.
std::string callersBulletinText(std::string_view title, const std::vector<BulletinCaller>& uploaders,
                                const std::vector<BulletinCaller>& downloaders, int days, Date today);

// A byte count in at most 7 characters: "999", "12.3K", "4.6M", "1.2G" (powers of 1000).
std::string shortBytes(std::int64_t bytes);

}  // namespace korva
