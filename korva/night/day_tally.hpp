// The night's downloads and uploads per file name and day, added up as the lines are read: an
// open-addressing table of the history's own rows keyed by the 12 name bytes and the day, for
// the hundreds of thousands of lines a first run over a long log brings.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "korva/store/history.hpp"

namespace korva::cli {

class DayTally {
public:
    DayTally();
    // Adds one transfer of `name` (at most 12 bytes) on `day` (YYYYMMDD).
    void add(std::string_view name, std::uint32_t day, bool upload);
    std::size_t size() const { return used_; }

    // Sorts the rows in place into the history's key order (name bytes compared unsigned, a
    // shorter name first, then the day) and returns them.  The tally takes no transfers after.
    std::span<const history::DayRow> sortRows();

private:
    void grow();
    history::DayRow& find(const history::DayRow& key);

    // Day 0 marks a free slot.
    std::vector<history::DayRow> slots_;
    std::size_t used_ = 0;
    bool sorted_ = false;
};

}  // namespace korva::cli
