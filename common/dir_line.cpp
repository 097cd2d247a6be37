/*
 * Turns one DIR line into a table entry, or into nothing when its first character rules it out.
 */
#include "common/dir_line.hpp"

namespace korva {

std::optional<MasterRecord> parseDirLine(std::string_view line) {
    if (line.empty()) return std::nullopt;
    const auto first = static_cast<unsigned char>(line[0]);
    if (first < '0' || first > 'z') return std::nullopt;

    MasterRecord r;
    r.fileName = line.substr(0, 12);
    char date[6];
    std::size_t n = 0;
    // Year first: 03-15-99 gives 990315. Absent columns leave no gap: a line of 28 characters
    // gives 0315.
    for (std::size_t col : {30, 31, 24, 25, 27, 28})
        if (col <= line.size()) date[n++] = line[col - 1];
    r.uploadDate = std::string_view(date, n);
    r.downloads = 0;
    return r;
}

}  // namespace korva
