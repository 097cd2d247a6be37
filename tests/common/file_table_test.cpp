// The file table: counting list lines, the name lookup, loading with the full-table rule, the
// generic quicksort and the two sorts with their pass countdown.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/file_table.hpp"
#include "support/test_support.hpp"

namespace korva::test {
namespace {

// Notes the pass lengths a sort reports.
struct Passes : FileTable::SortObserver {
    std::vector<int> lengths;
    void passDone(int passLength) override { lengths.push_back(passLength); }
};

class FileTableTest : public ::testing::Test {
protected:
    void fill(const std::vector<MasterRecord>& records) {
        table->clear();
        for (const auto& r : records) ASSERT_TRUE(table->add(r));
    }
    std::vector<std::string> entries() const {
        return describe(std::vector<MasterRecord>(table->entries().begin(), table->entries().end()));
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : table->entries()) out.push_back(e.fileName.str());
        return out;
    }
    ListLine line(std::string_view name, std::int16_t increment, std::string_view date = "910315") {
        ListLine l;
        l.hasName = true;
        l.name = padded(name);
        l.date = date;
        l.increment = increment;
        return l;
    }
    int find(std::string_view name) const { return table->find(CountedString<12>(name)); }
    static std::string padded(std::string_view name) {
        std::string s(name);
        s.resize(12, ' ');
        return s;
    }
    // The table is large: kept off the stack.
    std::unique_ptr<FileTable> table = std::make_unique<FileTable>();
};

int compareInts(const void* a, const void* b) {
    int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

TEST(QuickSort, AloneLeavesTheWorkedExampleOutOfOrder) {
    int keys[] = {2, 3, 1, 0};
    quickSort(keys, 4, sizeof(int), &compareInts);
    EXPECT_EQ(std::vector<int>(keys, keys + 4), (std::vector<int>{0, 2, 1, 3}));

    MasterRecord rs[] = {record("C", 0, ""), record("D", 0, ""), record("B", 0, ""), record("A", 0, "")};
    quickSort(rs, 4, sizeof(MasterRecord), &compareNames);
    EXPECT_EQ(describe(std::vector<MasterRecord>(rs, rs + 4)),
              (std::vector<std::string>{"A|0|", "C|0|", "B|0|", "D|0|"}));
}

TEST(QuickSort, WithFewerThanTwoElementsComparesNothing) {
    static int calls;
    calls = 0;
    auto counting = [](const void*, const void*) {
        ++calls;
        return 0;
    };
    int one[] = {5};
    quickSort(one, 1, sizeof(int), counting);
    quickSort(one, 0, sizeof(int), counting);
    EXPECT_EQ(calls, 0);
}

TEST(QuickSort, ExchangesWholeElements) {
    // Wide elements of 3 ints, keyed by the first; the other two travel with it.
    int rows[5][3] = {{4, 40, 400}, {1, 10, 100}, {5, 50, 500}, {2, 20, 200}, {3, 30, 300}};
    quickSort(rows, 5, sizeof rows[0], &compareInts);
    for (auto& r : rows) {
        EXPECT_EQ(r[1], r[0] * 10);
        EXPECT_EQ(r[2], r[0] * 100);
    }
}

TEST_F(FileTableTest, SortByNameWorkedExampleCountdown) {
    fill({record("C", 3, "910103"), record("D", 4, "910104"), record("B", 2, "910102"), record("A", 1, "910101")});
    Passes passes;
    table->sortByName(&passes);
    EXPECT_EQ(entries(), (std::vector<std::string>{"A|1|910101", "B|2|910102", "C|3|910103", "D|4|910104"}));
    // 3 after the pass that exchanged C and B, then 2 after the pass that exchanged nothing.
    EXPECT_EQ(passes.lengths, (std::vector<int>{3, 2}));
}

TEST_F(FileTableTest, SortOfEmptyAndSingleTablesMakesOnePass) {
    for (int count : {0, 1}) {
        fill(count == 1 ? std::vector<MasterRecord>{record("X", 1, "")} : std::vector<MasterRecord>{});
        for (bool byName : {true, false}) {
            Passes passes;
            if (byName) table->sortByName(&passes);
            else table->sortByDownloads(&passes);
            EXPECT_EQ(passes.lengths, (std::vector<int>{count})) << count;
        }
    }
}

TEST_F(FileTableTest, OrderedTableNeedsOnePass) {
    fill({record("A", 5, ""), record("B", 4, ""), record("C", 3, ""), record("D", 2, ""), record("E", 1, "")});
    Passes byName, byDownloads;
    table->sortByName(&byName);
    table->sortByDownloads(&byDownloads);
    EXPECT_EQ(byName.lengths, (std::vector<int>{4}));
    EXPECT_EQ(byDownloads.lengths, (std::vector<int>{4}));
}

TEST_F(FileTableTest, SortByDownloadsIsSignedAndKeepsTheQuickSortOrderOfEqualCounts) {
    fill({record("NEG", -1, ""), record("ZERO", 0, ""), record("BIG", 32767, ""), record("LOW", -32768, "")});
    table->sortByDownloads();
    EXPECT_EQ(names(), (std::vector<std::string>{"BIG", "ZERO", "NEG", "LOW"}));

    // Equal counts: the partition exchanges the outer pair, the passes exchange nothing.
    fill({record("A", 5, ""), record("B", 5, ""), record("C", 5, "")});
    table->sortByDownloads();
    EXPECT_EQ(names(), (std::vector<std::string>{"C", "B", "A"}));
}

TEST_F(FileTableTest, SortsMatchAnOrderedReferenceOnLargeTables) {
    // Random tables of all sizes end fully ordered (the passes finish what quickSort leaves).
    std::uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (int n : {2, 3, 7, 50, 500, 2800}) {
        std::vector<MasterRecord> rs;
        // Names of 0 to 12 characters from a small alphabet with 0, high codes and shared
        // prefixes, so that prefixes, equal names and unsigned order all occur.
        const char alphabet[] = {'\0', 'A', 'B', 'a', '\x7f', '\x80', '\xff'};
        for (int k = 0; k < n; ++k) {
            std::string name = k % 3 == 0 ? "FILE" : "";
            for (auto len = next() % 9; len > 0; --len) name.push_back(alphabet[next() % sizeof alphabet]);
            rs.push_back(record(name, static_cast<std::int16_t>(static_cast<int>(next() % 200) - 100), ""));
        }
        fill(rs);
        table->sortByName();
        auto got = names();
        EXPECT_TRUE(std::is_sorted(got.begin(), got.end(), [](const std::string& a, const std::string& b) {
            return compareText(a, b) < 0;
        })) << n;
        table->sortByDownloads();
        EXPECT_TRUE(
            std::is_sorted(table->entries().begin(), table->entries().end(),
                           [](const MasterRecord& a, const MasterRecord& b) { return a.downloads > b.downloads; }))
            << n;
        // Nothing lost: the same multiset of records.
        std::vector<std::string> before = describe(rs), after = entries();
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(before, after) << n;
    }
}

TEST_F(FileTableTest, CountAddsTheIncrementOrANewEntry) {
    EXPECT_EQ(table->count(line("A.ZIP", 1, "910101")), FileTable::Counted::Added);
    EXPECT_EQ(table->count(line("B.ZIP", 0, "910102")), FileTable::Counted::Added);
    // A known name keeps its name and first date.
    EXPECT_EQ(table->count(line("A.ZIP", 5, "920202")), FileTable::Counted::Existing);
    EXPECT_EQ(table->count(line("B.ZIP", -2, "920202")), FileTable::Counted::Existing);
    // Case and blanks matter: all 12 characters are the name.
    EXPECT_EQ(table->count(line("a.zip", 1)), FileTable::Counted::Added);
    ListLine unpadded = line("", 1);
    unpadded.name = "A.ZIP";
    EXPECT_EQ(table->count(unpadded), FileTable::Counted::Added);
    // A line without a name counts nothing.
    ListLine nameless = line("A.ZIP", 9);
    nameless.hasName = false;
    EXPECT_EQ(table->count(nameless), FileTable::Counted::NoName);
    EXPECT_EQ(entries(), (std::vector<std::string>{"A.ZIP       |6|910101", "B.ZIP       |-2|910102",
                                                   "a.zip       |1|910315", "A.ZIP|1|910315"}));
}

TEST_F(FileTableTest, CountsSaturate) {
    table->count(line("UP", 32000));
    table->count(line("UP", 800));
    table->count(line("DOWN", -32000));
    table->count(line("DOWN", -800));
    EXPECT_EQ(entries(), (std::vector<std::string>{"UP          |32767|910315", "DOWN        |-32768|910315"}));
}

TEST_F(FileTableTest, FullTableCountsKnownNamesOnly) {
    for (int k = 0; k < FileTable::kCapacity; ++k)
        ASSERT_EQ(table->count(line("F" + std::to_string(k), 1)), FileTable::Counted::Added);
    EXPECT_EQ(table->count(line("F7", 1)), FileTable::Counted::Existing);
    EXPECT_EQ(table->count(line("ONE.MORE", 1)), FileTable::Counted::Full);
    EXPECT_EQ(table->size(), FileTable::kCapacity);
    EXPECT_EQ(find(padded("F7")), 7);
    EXPECT_EQ(find(padded("ONE.MORE")), -1);
    EXPECT_FALSE(table->add(record("X", 0, "")));
    EXPECT_EQ(table->size(), FileTable::kCapacity);
}

TEST_F(FileTableTest, FindGivesTheFirstEntryOfANameAsASearchWould) {
    // Names that differ only late, prefixes of others, and names twice (as a DIR listing gives).
    std::mt19937 rng(7);
    std::vector<MasterRecord> rs;
    for (int k = 0; k < 2800; ++k) {
        std::string name = "N" + std::to_string(rng() % 1500);
        if (k % 5 == 0) name.resize(rng() % 13, 'X');
        rs.push_back(record(name, 0, ""));
    }
    fill(rs);
    for (int probe = 0; probe < 3000; ++probe) {
        const std::string name = probe < 2800 ? rs[static_cast<std::size_t>(probe)].fileName.str()
                                              : "N" + std::to_string(probe) + "?";
        int want = -1;
        for (int k = 0; k < table->size() && want < 0; ++k)
            if ((*table)[k].fileName.view() == name) want = k;
        ASSERT_EQ(find(name), want) << name;
    }
    // After a sort the lookup follows the entries to their new places.
    table->sortByName();
    const std::string first = (*table)[0].fileName.str();
    EXPECT_EQ(find(first), 0);
}

TEST_F(FileTableTest, FindLooksOnlyAtTheCharactersWithinTheLength) {
    // Records read from a master file may carry other bytes behind a name's length.
    for (std::uint8_t length : {0, 1, 7, 8, 9, 11, 12}) {
        CountedString<12> stored, asked;
        stored.setStored(length, "ABCDEFGHIJKL");
        asked.setStored(length, std::string("ABCDEFGHIJKL").substr(0, length).append(12 - length, '\xff').data());
        MasterRecord r;
        r.fileName = stored;
        fill({record("OTHER", 0, ""), r});
        EXPECT_EQ(table->find(asked), 1) << int{length};
        CountedString<12> longer;
        longer.setStored(static_cast<std::uint8_t>(length + 1), "ABCDEFGHIJKLM");
        if (length < 12) {
            EXPECT_EQ(table->find(longer), -1) << int{length};
        }
    }
}

TEST_F(FileTableTest, ClearEmptiesTheTable) {
    fill({record("A", 5, "910101")});
    table->clear();
    EXPECT_EQ(table->size(), 0);
    EXPECT_TRUE(table->entries().empty());
    EXPECT_EQ(find("A"), -1);
}

TEST_F(FileTableTest, FullTableWhileLoadingKeepsTheMostDownloaded) {
    std::vector<MasterRecord> rs;
    for (int k = 0; k < 2800; ++k) rs.push_back(record("R" + std::to_string(k), 5, "910101"));
    rs[100].downloads = 3;
    rs[200].downloads = 3;
    rs.push_back(record("X1", 3, "910101"));  // not above the smallest (3): dropped
    rs.push_back(record("X2", 4, "910101"));  // replaces entry 100, the first of the smallest
    rs.push_back(record("X3", 4, "910101"));  // replaces entry 200
    rs.push_back(record("X4", 4, "910101"));  // the smallest is now 4 (X2): dropped
    rs.push_back(record("X5", 9, "910101"));  // replaces X2 at entry 100
    rs.push_back(record("X6", 6, "910101"));  // replaces X3 at entry 200
    for (const auto& r : rs) table->addLoaded(r);
    ASSERT_EQ(table->size(), 2800);
    EXPECT_EQ(describe((*table)[100]), "X5|9|910101");
    EXPECT_EQ(describe((*table)[200]), "X6|6|910101");
    EXPECT_EQ(describe((*table)[0]), "R0|5|910101");
    EXPECT_EQ(describe((*table)[2799]), "R2799|5|910101");
    auto all = names();
    for (const char* gone : {"X1", "X2", "X3", "X4", "R100", "R200"})
        EXPECT_EQ(std::count(all.begin(), all.end(), gone), 0) << gone;
    // The lookup sees the replaced entries.
    EXPECT_EQ(find("X5"), 100);
    EXPECT_EQ(find("R100"), -1);
}

}  // namespace
}  // namespace korva::test
