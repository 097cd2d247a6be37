// The file table: emptying it, loading it from the master file, and the two sorts (the generic
// quicksort followed by exchange passes with their countdown on the screen).
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "bulletin/bulletin.hpp"

namespace korva {

static_assert(std::is_trivially_copyable_v<MasterRecord>, "table entries are exchanged byte for byte");

void Bulletin::clearTable() {
    console.textColor(10);
    console.write("Clearing tables....");
    fileTable.fill(MasterRecord{});
    resetNameIndex();
    lineCount = 0;
    console.textColor(15);
    console.writeLine("Completed");
}

void Bulletin::loadMasterRecords() {
    console.textColor(10);
    console.write("Reading Master file...");
    tableCount = 0;
    smallestEntry = -1;
    resetNameIndex();
    MasterRecord r;
    while (!master.eof()) {
        master.read(r);
        if (r.downloads > config.minDownloads) addLoadedRecord(r);
    }
    console.textColor(15);
    console.writeLine("Completed ");
}

void Bulletin::addLoadedRecord(const MasterRecord& r) {
    if (tableCount < kTableCapacity) {
        fileTable[static_cast<std::size_t>(tableCount)] = r;
        ++tableCount;
        return;
    }
    // A full table keeps the most downloaded files: the record replaces the first entry with
    // the smallest count when it has more downloads than that entry, and is dropped otherwise.
    if (smallestEntry < 0) {
        smallestEntry = 0;
        for (int k = 1; k < kTableCapacity; ++k)
            if (fileTable[static_cast<std::size_t>(k)].downloads < fileTable[static_cast<std::size_t>(smallestEntry)].downloads)
                smallestEntry = k;
    }
    if (r.downloads <= fileTable[static_cast<std::size_t>(smallestEntry)].downloads) return;
    fileTable[static_cast<std::size_t>(smallestEntry)] = r;
    smallestEntry = -1;  // found again at the next record that does not fit
}

// ---------------------------------------------------------------- quicksort

void Bulletin::quickSort(void* start, int count, std::size_t elementSize, CompareFn compare) {
    sortStart = static_cast<unsigned char*>(start);
    sortCount = count;
    sortElementSize = elementSize;
    sortCompare = compare;
    if (sortCount >= 2) partition(0, sortCount - 1);
}

void Bulletin::exchangeElements(int p, int q) {
    if (p == q) return;
    unsigned char* a = sortStart + static_cast<std::size_t>(p) * sortElementSize;
    unsigned char* b = sortStart + static_cast<std::size_t>(q) * sortElementSize;
    std::swap_ranges(a, a + sortElementSize, b);
}

void Bulletin::partition(int left, int right) {
    auto at = [this](int p) { return sortStart + static_cast<std::size_t>(p) * sortElementSize; };
    int i = left;
    int j = right;
    // The pivot is whatever element stands at position m, also after an exchange has moved it.
    const int m = (left + right) / 2;
    do {
        while (sortCompare(at(i), at(m)) == -1) ++i;
        while (sortCompare(at(m), at(j)) == -1) --j;
        if (i <= j) {
            exchangeElements(i, j);
            ++i;
            --j;
        }
    } while (i <= j);
    if (left < j) partition(left, j);
    if (i < right) partition(i, right);
}

int Bulletin::compareNames(const void* a, const void* b) {
    return compareText(static_cast<const MasterRecord*>(a)->fileName.view(),
                       static_cast<const MasterRecord*>(b)->fileName.view());
}

Bulletin::OrderKey Bulletin::orderKeyOf(const CountedString<12>& name) {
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
    key.rest = tail << 8 | length;
    return key;
}

int Bulletin::compareDownloads(const void* a, const void* b) {
    std::int16_t da = static_cast<const MasterRecord*>(a)->downloads;
    std::int16_t db = static_cast<const MasterRecord*>(b)->downloads;
    if (da > db) return -1;
    if (da < db) return 1;
    return 0;
}

// ---------------------------------------------------------------- sort steps

void Bulletin::sortByName() {
    sortKind = SortKind::ByName;
    sortTable();
}

void Bulletin::sortByDownloads() {
    sortKind = SortKind::ByDownloads;
    sortTable();
}

void Bulletin::sortTable() {
    const bool byName = sortKind == SortKind::ByName;
    console.textColor(10);
    if (!byName) sortRow = console.whereY();
    console.write("Sorting ");
    writeCounter(tableCount, 6);
    console.write("....");
    if (byName) sortRow = console.whereY();

    passLength = tableCount;
    quickSort(fileTable.data(), tableCount, sizeof(MasterRecord), byName ? &compareNames : &compareDownloads);
    resetNameIndex();
    if (byName)
        for (int k = 0; k < tableCount; ++k)
            orderKeys[static_cast<std::size_t>(k)] = orderKeyOf(fileTable[static_cast<std::size_t>(k)].fileName);

    do {
        exchanged = false;
        // A large table in random order can need hundreds of passes: the loop works on a local
        // index and hands it to swapEntries only when it exchanges.
        const int last = passLength - 1;
        if (byName) {
            for (int i = 0; i < last; ++i) {
                const OrderKey& a = orderKeys[static_cast<std::size_t>(i)];
                const OrderKey& b = orderKeys[static_cast<std::size_t>(i) + 1];
                if (a.head > b.head || (a.head == b.head && a.rest > b.rest)) {
                    sortIndex = i;
                    swapEntries();
                    exchanged = true;
                }
            }
        } else {
            for (int i = 0; i < last; ++i) {
                if (fileTable[static_cast<std::size_t>(i)].downloads < fileTable[static_cast<std::size_t>(i) + 1].downloads) {
                    sortIndex = i;
                    swapEntries();
                    exchanged = true;
                }
            }
        }
        if (passLength > 1) --passLength;
        console.gotoXY(9, sortRow);
        writeCounter(passLength, 6);
    } while (exchanged);

    console.textColor(15);
    console.gotoXY(20, sortRow);
    console.writeLine(byName ? "Completed " : "Completed");
}

}  // namespace korva
