// The file table of the bulletin generator: up to 2800 master records in memory, filled from the
// download list, from a DIR listing or from the master file, and sorted by name for the merge
// or by downloads for the bulletin.
#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "common/exchange_passes.hpp"
#include "common/list_line.hpp"
#include "common/master.hpp"
#include "common/name_index.hpp"

namespace korva {

// The generic sort: `count` elements of `elementSize` bytes from `start`, ordered by `compare`
// (-1 a before b, +1 after, 0 equal).  Each partition refers to its pivot by position, so an
// exchange that moves the pivot changes it; on its own the sort then does not always leave the
// elements in order (2, 3, 1, 0 becomes 0, 2, 1, 3), and the table's sorts finish the order
// with exchange passes.  Elements are exchanged whole, byte for byte.
using CompareFn = int (*)(const void* a, const void* b);
void quickSort(void* start, int count, std::size_t elementSize, CompareFn compare);
// Comparisons of two MasterRecords for quickSort: by name (compareText), and by downloads,
// highest first (signed).
int compareNames(const void* a, const void* b);
int compareDownloads(const void* a, const void* b);

class FileTable {
public:
    static constexpr int kCapacity = 2800;

    int size() const { return count_; }
    const MasterRecord& operator[](int i) const {
        settleCounts();
        return entries_[static_cast<std::size_t>(i)];
    }
    std::span<const MasterRecord> entries() const {
        settleCounts();
        return {entries_.data(), static_cast<std::size_t>(count_)};
    }

    // No entries.
    void clear();

    // Counts one line of the download list: the first entry of its name gains the line's
    // increment (saturating at the limits of 16 bits), or a new entry is added with the line's
    // name, date and increment.  A line without a name changes nothing.
    enum class Counted { NoName, Existing, Added, Full };
    Counted count(const ListLine& line) {
        if (!line.hasName) return Counted::NoName;
        catchUpIndex();
        // The count of a name already in the table is kept in the index (see settleCounts).
        if (index_.addToCount(line.name, line.increment)) {
            countsInIndex_ = true;
            return Counted::Existing;
        }
        return addCounted(line);
    }
    // Appends an entry; false, and nothing changed, when the table is full.
    bool add(const MasterRecord& r);
    // Appends a record read from the master file.  A full table keeps the most downloaded: the
    // record replaces the first entry of the smallest count when it has more downloads than
    // that, and is dropped otherwise.
    void addLoaded(const MasterRecord& r);
    // The first entry of that name, or -1.
    int find(const CountedString<12>& name) const;

    // Told after each exchange pass of a sort how long the next pass would be: the countdown
    // the program shows.
    struct SortObserver {
        virtual ~SortObserver() = default;
        virtual void passDone(int passLength) = 0;
    };
    // quickSort, then exchange passes over neighbouring entries, each one entry shorter than
    // the one before, until a pass exchanges nothing.  Equal entries end in whatever order
    // that leaves them.  What the passes do (how many there are, and the order they leave) is
    // computed rather than run (see exchange_passes.hpp); the observer is told each pass all
    // the same.
    void sortByName(SortObserver* observer = nullptr);       // names ascending
    void sortByDownloads(SortObserver* observer = nullptr);  // downloads descending

private:
    MasterRecord& at(int i) { return entries_[static_cast<std::size_t>(i)]; }
    // count() for a name not in the table yet.
    Counted addCounted(const ListLine& line);
    // Notes the entries added since the index was last brought up to date.
    void catchUpIndex() const {
        if (index_.size() != count_) noteNewEntries();
    }
    void noteNewEntries() const;
    // While the download list is counted, the counts of the entries whose names the index holds
    // are kept in the index, so that counting a line touches the index alone; they are written
    // back into the entries before anything looks at the entries.
    void settleCounts() const {
        if (countsInIndex_) writeBackCounts();
    }
    void writeBackCounts() const;
    // Tells the observer the length after each of the `passes` exchange passes.
    void showPasses(int passes, SortObserver* observer) const;

    mutable std::array<MasterRecord, kCapacity> entries_{};
    mutable bool countsInIndex_ = false;
    int count_ = 0;
    // While loading a full table: the entry with the smallest count, or -1 when not known.
    int smallest_ = -1;
    // The names of entries 0 to index_.size() - 1; brought up to date by find, cleared when
    // entries move.
    mutable NameIndex index_;
    static_assert(NameIndex::kCapacity == kCapacity);

    // The keys of the entries for the exchange passes: a name as two numbers (characters 1-8,
    // then 9-12 and the length), compared as unsigned pairs, and the counts.
    struct OrderKey {
        std::uint64_t head = 0, rest = 0;
    };
    static OrderKey orderKeyOf(const CountedString<12>& name);
    std::array<OrderKey, kCapacity> orderKeys_{};
    std::array<std::int16_t, kCapacity> countKeys_{};
    ExchangePasses<kCapacity> passes_;
};

}  // namespace korva
