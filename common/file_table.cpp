/*
 * Fills a table of fixed capacity, looks names up through an index and sorts the entries by name
 * or by downloads. Download counts can be newer in the index than in the entries, so settleCounts
 * comes before code that compares downloads or moves entries. The index knows entries by their
 * position, so it is cleared once they have moved. Each sort runs a quicksort first, then computes
 * and applies the exchange passes on the order that leaves, and reports their lengths to the
 * observer.
 */
#include "common/file_table.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace korva {

static_assert(std::is_trivially_copyable_v<MasterRecord>, "table entries are exchanged byte for byte");

// ---------------------------------------------------------------- quicksort

namespace {

// The arguments of one quickSort call.
struct Sorting {
    unsigned char* start;
    std::size_t elementSize;
    CompareFn compare;

    unsigned char* at(int p) const { return start + static_cast<std::size_t>(p) * elementSize; }

    void exchange(int p, int q) const {
        // swap_ranges must not be given overlapping ranges, so an element is not exchanged with
        // itself.
        if (p == q) return;
        std::swap_ranges(at(p), at(p) + elementSize, at(q));
    }

    // Both ends are inclusive. The scans go on only while compare returns exactly -1, so a compare
    // function that gives other negative values for "less" would not work here.
    void partition(int left, int right) const {
        int i = left;
        int j = right;
        // The pivot is whatever element stands at position m, also after an exchange has moved it.
        const int m = (left + right) / 2;
        do {
            while (compare(at(i), at(m)) == -1) ++i;
            while (compare(at(m), at(j)) == -1) --j;
            // Equality counts too: when i and j meet, both must still step, or the outer loop
            // would not end.
            if (i <= j) {
                exchange(i, j);
                ++i;
                --j;
            }
        } while (i <= j);
        // After the loop j stands before i, and parts of a single element need no further call.
        if (left < j) partition(left, j);
        if (i < right) partition(i, right);
    }
};

}  // namespace

void quickSort(void* start, int count, std::size_t elementSize, CompareFn compare) {
    const Sorting sorting{static_cast<unsigned char*>(start), elementSize, compare};
    if (count >= 2) sorting.partition(0, count - 1);
}

int compareNames(const void* a, const void* b) {
    return compareText(static_cast<const MasterRecord*>(a)->fileName.view(),
                       static_cast<const MasterRecord*>(b)->fileName.view());
}

// The signs are turned round so that more downloads sort first: 40 against 7 gives -1.
int compareDownloads(const void* a, const void* b) {
    const std::int16_t da = static_cast<const MasterRecord*>(a)->downloads;
    const std::int16_t db = static_cast<const MasterRecord*>(b)->downloads;
    if (da > db) return -1;
    if (da < db) return 1;
    return 0;
}

// ---------------------------------------------------------------- filling

void FileTable::clear() {
    count_ = 0;
    countsInIndex_ = false;
    // -1 means that the position of the smallest count is not known.
    smallest_ = -1;
    index_.clear();
}

// The name is not looked up here: a repeated name gets a second entry.
FileTable::Counted FileTable::addCounted(const ListLine& line) {
    if (count_ >= kCapacity) return Counted::Full;
    MasterRecord& e = at(count_++);
    e.fileName = line.name;
    e.uploadDate = line.date;
    e.downloads = line.increment;
    return Counted::Added;
}

bool FileTable::add(const MasterRecord& r) {
    if (count_ >= kCapacity) return false;
    at(count_++) = r;
    return true;
}

// Once the table is full, a record gets in only by replacing the entry with the fewest downloads.
// If that entry has 12, a record with 12 is dropped and one with 13 takes its place. The position
// found is kept while records are dropped, which saves a scan for each of them.
void FileTable::addLoaded(const MasterRecord& r) {
    if (add(r)) return;
    settleCounts();
    if (smallest_ < 0) {
        smallest_ = 0;
        for (int k = 1; k < kCapacity; ++k)
            if (at(k).downloads < at(smallest_).downloads) smallest_ = k;
    }
    if (r.downloads <= at(smallest_).downloads) return;
    at(smallest_) = r;
    smallest_ = -1;  // found again at the next record that does not fit
    // The replaced position has a new name, which the index would miss, as it only catches up with
    // entries at the end.
    index_.clear();
}

void FileTable::noteNewEntries() const {
    // Entries are only added at the end, so the index catches up by noting the new ones; a
    // smaller table was refilled.
    if (index_.size() > count_) {
        settleCounts();
        index_.clear();
    }
    while (index_.size() < count_) {
        // Entries are noted in table order, so an entry's number in the index is its position in
        // the table.
        const MasterRecord& e = entries_[static_cast<std::size_t>(index_.size())];
        index_.add(e.fileName, e.downloads);
    }
}

// Copies the index's counts into the entries at the same positions, which is only right while no
// entry has moved since it was noted.
void FileTable::writeBackCounts() const {
    index_.forEachCount(
        [this](int entry, std::int16_t count) { entries_[static_cast<std::size_t>(entry)].downloads = count; });
    countsInIndex_ = false;
}

int FileTable::find(const CountedString<12>& name) const {
    catchUpIndex();
    return index_.find(name);
}

// ---------------------------------------------------------------- sorting

FileTable::OrderKey FileTable::orderKeyOf(const CountedString<12>& name) {
    // Characters 1-8 and 9-12 as numbers, first character highest, missing characters 0, and
    // the length last: comparing (head, rest) as unsigned numbers compares the names as texts
    // (where the characters agree, the shorter name is a prefix and comes first).
    const std::size_t length = name.size();
    OrderKey key;
    std::uint64_t tail = 0;
    for (std::size_t k = 0; k < 12; ++k) {
        const std::uint64_t ch = k < length ? static_cast<unsigned char>(name.chars[k]) : 0;
        if (k < 8) key.head = key.head << 8 | ch;
        else tail = tail << 8 | ch;
    }
    // The length in the low 8 bits tells "AB" (2) from "AB" followed by a NUL character (3), whose
    // character bits are the same.
    key.rest = tail << 8 | length;
    return key;
}

// The passes are only reported, not run: 5 entries and 3 passes give the lengths 4, 3 and 2.
void FileTable::showPasses(int passes, SortObserver* observer) const {
    if (!observer) return;
    for (int pass = 1; pass <= passes; ++pass)
        observer->passDone(ExchangePasses<kCapacity>::lengthAfterPass(count_, pass));
}

void FileTable::sortByName(SortObserver* observer) {
    settleCounts();
    quickSort(entries_.data(), count_, sizeof(MasterRecord), &compareNames);
    index_.clear();
    const auto n = static_cast<std::size_t>(count_);
    // The keys are taken after the quicksort, because compute returns positions in the order it is
    // given and apply moves the records by them.
    for (std::size_t k = 0; k < n; ++k) orderKeys_[k] = orderKeyOf(entries_[k].fileName);
    // With nothing left out of order this is 1, so the observer still hears of one pass.
    const int passes = passes_.compute(
        std::span<const OrderKey>(orderKeys_.data(), n),
        [](const OrderKey& a, const OrderKey& b) { return a.head > b.head || (a.head == b.head && a.rest > b.rest); });
    passes_.apply(std::span<MasterRecord>(entries_.data(), n));
    showPasses(passes, observer);
}

void FileTable::sortByDownloads(SortObserver* observer) {
    settleCounts();
    quickSort(entries_.data(), count_, sizeof(MasterRecord), &compareDownloads);
    index_.clear();
    const auto n = static_cast<std::size_t>(count_);
    for (std::size_t k = 0; k < n; ++k) countKeys_[k] = entries_[k].downloads;
    // A smaller count before a larger one is out of order, which sorts downwards; equal counts
    // stay as the quicksort left them.
    const int passes = passes_.compute(std::span<const std::int16_t>(countKeys_.data(), n),
                                       [](std::int16_t a, std::int16_t b) { return a < b; });
    passes_.apply(std::span<MasterRecord>(entries_.data(), n));
    showPasses(passes, observer);
}

}  // namespace korva
