// Counting a large download list on several threads: the list's bytes are shared out in parts
// that begin and end at line ends, each part is counted into a file table of its own, and the
// tables are joined in list order.  The joined table is the one that counting the list line by
// line into an empty table gives (FileTable::count): the same entries, in the order of their
// names' first lines, with the same dates and counts.
//
// Joining gives that table only when the counts of the parts add up as the counts of their lines
// do.  With increments of 0 or more, a count that saturates at the 16-bit limit in a part stays
// saturated when the parts are added, exactly as it would line by line; a negative increment (a
// /S list may write one) could bring a saturated count back down line by line, so a list with
// one is counted line by line instead.  So is a list with more names than the table holds (the
// run ends at the line that did not fit, which only counting line by line finds) and a part that
// could not be read.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/file_table.hpp"
#include "common/list_line.hpp"

namespace korva {

struct ListCounting {
    int threads = 1;                           // parts counted at once; 1 or less: none
    std::uint64_t minimumPartBytes = 1 << 20;  // a smaller list is left to be counted line by line
    // Told on the calling thread how many lines have been counted so far: at the start, then
    // every millisecond or so; may throw (a break), which stops the threads and ends the count.
    std::function<void(std::int64_t lines)> progress = {};
};

// The threads a run counts with: the processors the system has, at most four (more gain little
// on a list that the reading of the file already keeps up with).
int defaultCountingThreads();

struct CountedList {
    std::int64_t lines = 0;  // lines read, as the line-by-line count reads them
};

// Counts the list at `path` (a regular file; an empty path is standard input, which is never
// shared out) into `table`, which must be empty, on `counting.threads` threads while the calling
// thread reports progress.  std::nullopt, and `table` left empty, when the list is to be counted line by line:
// too small to share out, not a regular file, or one of the cases above.
std::optional<CountedList> countListInParts(const std::string& path, CountRules rules, const ListCounting& counting,
                                            FileTable& table);

}  // namespace korva
