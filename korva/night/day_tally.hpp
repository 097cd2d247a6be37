// The night's downloads and uploads per file name and day, added up as the lines are read.  Each
// name gets a small number (its first transfer's turn) from a table of the night's names, and
// the counts live in an open-addressing table keyed by that number and the day, 24 bytes a
// row, for the hundreds of thousands of lines a first run over a long log brings.  The table
// is bounded: when it is full, its rows go, sorted, to a scratch file and it starts again
// empty, so that a backfill of years takes no more memory than a night; the rows are merged
// on the way out.
#pragma once

#include <array>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "korva/store/history.hpp"
#include "platform/scratch_file.hpp"

namespace korva::cli {

class DayTally {
public:
    // At most this many rows' slots (a power of two, 24 bytes each) before the rows go to the
    // scratch file, made in `scratchDirectory` when first needed.
    static constexpr std::size_t kMaxSlots = std::size_t{1} << 18;
    explicit DayTally(std::size_t maxSlots = kMaxSlots, std::string scratchDirectory = ".");
    DayTally(const DayTally&) = delete;
    DayTally& operator=(const DayTally&) = delete;

    // Adds one transfer of `name` (at most 12 bytes) on `day` (YYYYMMDD, not 0) and its bytes.
    void add(std::string_view name, std::uint32_t day, bool upload, std::int64_t bytes = 0);

    // The rows in the history's key order (name bytes compared unsigned, a shorter name first,
    // then the day), each key once with its counts summed, handed one at a time.  Once: the
    // tally takes no transfers after.
    history::DayRowSource& sortedRows();

private:
    // A name's bytes, and the same as numbers that order as the bytes do.
    struct Name {
        std::array<char, 12> bytes{};
        std::uint8_t length = 0;
        std::uint64_t head = 0;
        std::uint32_t tail = 0;
    };
    // A row: the name's number and the day (0: a free slot).
    struct Slot {
        std::uint32_t name = 0;
        std::uint32_t day = 0;
        std::uint32_t downloads = 0, uploads = 0;
        std::int64_t bytes = 0;
    };
    class Merge : public history::DayRowSource {
    public:
        explicit Merge(DayTally& tally) : tally_(tally) {}
        const history::DayRow* next() override;

    private:
        DayTally& tally_;
        history::DayRow row_;
    };

    std::uint32_t nameNumber(std::string_view name);
    void growNames();
    void grow();
    Slot& find(std::uint32_t name, std::uint32_t day);
    // Each name's place in name order, as the names stand.
    void rankNames();
    bool before(const Slot& a, const Slot& b) const;
    // The used slots moved to the front and sorted; returns how many.
    std::size_t sortInPlace();
    void spill();

    std::vector<Name> names_;
    std::vector<std::uint32_t> nameSlots_;  // a name's number + 1; 0 free
    std::vector<std::uint32_t> rank_;       // by name number
    std::vector<Slot> slots_;
    std::size_t used_ = 0, maxSlots_;
    // The table's sorted rows that went to the scratch file, and at the end the table's own.
    SortedRuns<Slot> runs_;
    Merge merge_{*this};
    bool sorted_ = false;
};

// The day tally in parts, each name's rows in one part (by a hash of the name), so that each
// part can be counted on a thread of its own.  The parts share the one tally's bound on memory.
class DayTallies {
public:
    explicit DayTallies(std::size_t parts = 1, std::size_t maxSlots = DayTally::kMaxSlots,
                        const std::string& scratchDirectory = ".");
    ~DayTallies();
    DayTallies(const DayTallies&) = delete;
    DayTallies& operator=(const DayTallies&) = delete;

    std::size_t parts() const { return parts_.size(); }
    DayTally& part(std::size_t p) { return *parts_[p]; }
    // The part that counts `name`.
    std::size_t partOf(std::string_view name) const;
    // The rows of all the parts in the history's key order (see DayTally::sortedRows).  Each part
    // is sorted and its runs merged on a thread of its own, which hands its rows over a block at
    // a time; a failure there (of the scratch file) is thrown here.  Once.
    history::DayRowSource& sortedRows();

private:
    // A part's rows, made on a thread of its own.
    class PartRows : public history::DayRowSource {
    public:
        explicit PartRows(DayTally& tally);
        ~PartRows() override;
        PartRows(const PartRows&) = delete;
        PartRows& operator=(const PartRows&) = delete;
        const history::DayRow* next() override;

    private:
        static constexpr std::size_t kBlockRows = 1024, kBlocks = 2;
        void make();
        // Hands a full block over (and leaves `block` empty); false when the rows are no longer wanted.
        bool hand(std::vector<history::DayRow>& block);

        DayTally& tally_;
        std::mutex mutex_;
        std::condition_variable changed_;
        std::deque<std::vector<history::DayRow>> ready_;
        std::vector<history::DayRow> current_;
        std::size_t at_ = 0;
        bool done_ = false, stop_ = false;
        std::exception_ptr failure_;
        std::thread thread_;
    };
    class Merge : public history::DayRowSource {
    public:
        explicit Merge(DayTallies& tallies) : tallies_(tallies) {}
        const history::DayRow* next() override;

    private:
        DayTallies& tallies_;
        std::vector<const history::DayRow*> heads_;
        std::size_t taken_ = 0;  // the head handed out last, to be read on from
        bool started_ = false;
    };

    std::vector<std::unique_ptr<DayTally>> parts_;
    std::vector<std::unique_ptr<PartRows>> streams_;  // after parts_: ended before them
    Merge merge_{*this};
};

}  // namespace korva::cli
