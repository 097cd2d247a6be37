// The bulletin file: the board's title, the date, and the 51 most downloaded files in 17 rows of
// three, with the ANSI colour sequences the BBS sends to its callers.  Each line ends with CR LF.
#pragma once

#include <string>
#include <string_view>

#include "common/file_table.hpp"
#include "platform/clock.hpp"

namespace korva {

// Places the bulletin lists: 17 rows of three.
constexpr int kBulletinEntries = 51;

// The bulletin's bytes for a table sorted by downloads (its first 51 entries are listed; places
// past its entries stay blank).  Control bytes (0-31, 127) of the title and of the names are
// written as "?", so the only control bytes are the bulletin's own colour sequences.
std::string bulletinText(std::string_view title, const FileTable& table, Date today);

}  // namespace korva
