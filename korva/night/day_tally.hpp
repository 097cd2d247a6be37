// The night's downloads and uploads per file name and day, added up as the lines are read: an
// open-addressing table of the history's own rows keyed by the 12 name bytes and the day, for
// the hundreds of thousands of lines a first run over a long log brings.  The table is bounded:
// when it is full, its rows go, sorted, to a scratch file and it starts again empty, so that a
// backfill of years takes no more memory than a night; the rows are merged on the way out.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korva/store/history.hpp"
#include "platform/scratch_file.hpp"

namespace korva::cli {

class DayTally {
public:
    // At most this many slots (a power of two; 28 bytes each) before the rows go to the scratch
    // file, made in `scratchDirectory` when first needed.
    static constexpr std::size_t kMaxSlots = std::size_t{1} << 19;
    DayTally(const DayTally&) = delete;
    DayTally& operator=(const DayTally&) = delete;
    explicit DayTally(std::size_t maxSlots = kMaxSlots, std::string scratchDirectory = ".");

    // Adds one transfer of `name` (at most 12 bytes) on `day` (YYYYMMDD).
    void add(std::string_view name, std::uint32_t day, bool upload);

    // The rows in the history's key order (name bytes compared unsigned, a shorter name first,
    // then the day), each key once with its counts summed, handed one at a time.  Once: the
    // tally takes no transfers after.
    history::DayRowSource& sortedRows();

private:
    void grow();
    // The used slots moved to the front and sorted; returns how many.
    std::size_t sortInPlace();
    void spill();
    history::DayRow& find(const history::DayRow& key);

    // A sorted run of rows: in the table (from the front) or in the scratch file, read a block
    // at a time.
    struct Run {
        std::uint64_t offset = 0;  // scratch file: where its rows begin
        std::size_t count = 0;     // rows not yet taken
        std::vector<history::DayRow> block;
        const history::DayRow* at = nullptr;
        const history::DayRow* end = nullptr;
    };
    class Merge : public history::DayRowSource {
    public:
        explicit Merge(DayTally& tally) : tally_(tally) {}
        const history::DayRow* next() override;

    private:
        bool head(Run& run);
        DayTally& tally_;
        history::DayRow row_;
    };

    // Day 0 marks a free slot.
    std::vector<history::DayRow> slots_;
    std::size_t used_ = 0, maxSlots_;
    std::string scratchDirectory_;
    ScratchFile scratch_;
    std::vector<Run> runs_;
    Merge merge_{*this};
    bool sorted_ = false;
};

}  // namespace korva::cli
