// The file table: clearing, loading above the threshold, the full-table rule of the load, the
// generic quicksort and the two sort steps with their countdown.
#include <algorithm>

#include "bulletin_fixture.hpp"

namespace korva::test {
namespace {

// A memory console that notes the countdown field (columns 9-14 of the cursor's row) after
// every write that changed it.
class CountdownConsole : public MemoryConsole {
public:
    std::vector<std::string> countdowns;

protected:
    void afterOutput() override {
        std::string field = screen().rowText(screen().cursorRow()).substr(8, 6);
        if (countdowns.empty() || countdowns.back() != field) countdowns.push_back(field);
    }
};

class TableTest : public TempDirTest {
protected:
    TableTest() : program(con, clock, {}) {}

    void fill(const std::vector<MasterRecord>& records) {
        for (std::size_t k = 0; k < records.size(); ++k) program.fileTable[k] = records[k];
        program.tableCount = static_cast<std::int16_t>(records.size());
    }
    std::vector<std::string> table() const {
        std::vector<std::string> out;
        for (int k = 0; k < program.tableCount; ++k) out.push_back(describe(program.fileTable[static_cast<std::size_t>(k)]));
        return out;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (int k = 0; k < program.tableCount; ++k) out.push_back(program.fileTable[static_cast<std::size_t>(k)].fileName.str());
        return out;
    }
    // The countdown values written after "Sorting " (the first one is the table count).
    std::vector<std::string> countdowns() const {
        std::vector<std::string> out;
        for (const auto& f : con.countdowns)
            if (f.find_first_not_of(' ') != std::string::npos) out.push_back(f);
        return out;
    }

    CountdownConsole con;
    FixedClock clock{Date{1991, 3, 5}};
    Bulletin program;
};

int compareInts(const void* a, const void* b) {
    int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

TEST_F(TableTest, QuickSortAloneLeavesTheWorkedExampleOutOfOrder) {
    int keys[] = {2, 3, 1, 0};
    program.quickSort(keys, 4, sizeof(int), &compareInts);
    EXPECT_EQ(std::vector<int>(keys, keys + 4), (std::vector<int>{0, 2, 1, 3}));

    fill({record("C", 0, ""), record("D", 0, ""), record("B", 0, ""), record("A", 0, "")});
    program.quickSort(program.fileTable.data(), 4, sizeof(MasterRecord), &Bulletin::compareNames);
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "C", "B", "D"}));
}

TEST_F(TableTest, QuickSortWithFewerThanTwoElementsComparesNothing) {
    static int calls;
    calls = 0;
    auto counting = [](const void*, const void*) {
        ++calls;
        return 0;
    };
    int one[] = {5};
    program.quickSort(one, 1, sizeof(int), counting);
    program.quickSort(one, 0, sizeof(int), counting);
    EXPECT_EQ(calls, 0);
}

TEST_F(TableTest, QuickSortExchangesWholeElements) {
    // Wide elements of 3 ints, keyed by the first; the other two travel with it.
    int rows[5][3] = {{4, 40, 400}, {1, 10, 100}, {5, 50, 500}, {2, 20, 200}, {3, 30, 300}};
    program.quickSort(rows, 5, sizeof rows[0], &compareInts);
    for (auto& r : rows) {
        EXPECT_EQ(r[1], r[0] * 10);
        EXPECT_EQ(r[2], r[0] * 100);
    }
}

TEST_F(TableTest, SortByNameWorkedExampleCountdown) {
    fill({record("C", 3, "910103"), record("D", 4, "910104"), record("B", 2, "910102"), record("A", 1, "910101")});
    program.sortByName();
    EXPECT_EQ(table(), (std::vector<std::string>{"A|1|910101", "B|2|910102", "C|3|910103", "D|4|910104"}));
    // 4 from the heading, then 3 after the pass that exchanged C and B, then 2 after the pass
    // that exchanged nothing.
    EXPECT_EQ(countdowns(), (std::vector<std::string>{"     4", "     3", "     2"}));
    EXPECT_TRUE(row(con.screen(), 1) == "Sorting      2.... Completed") << dump(con.screen());
    EXPECT_EQ(attrForeground(con.screen().cell(1, 9).attr), 10);
    EXPECT_EQ(attrForeground(con.screen().cell(1, 20).attr), 15);
    EXPECT_EQ(attrForeground(con.screen().cell(1, 29).attr), 15);  // "Completed " with its blank
    EXPECT_EQ(con.screen().whereY(), 2);
}

TEST_F(TableTest, SortOfEmptyAndSingleTables) {
    for (int count : {0, 1}) {
        con.countdowns.clear();
        program.console.clrScr();
        if (count == 1) fill({record("X", 1, "")});
        else fill({});
        program.sortByName();
        EXPECT_EQ(row(con.screen(), 1), "Sorting      " + std::to_string(count) + ".... Completed");
        EXPECT_EQ(countdowns(), (std::vector<std::string>{"     " + std::to_string(count)}));
    }
}

TEST_F(TableTest, OrderedTableNeedsOnePass) {
    fill({record("A", 5, ""), record("B", 4, ""), record("C", 3, ""), record("D", 2, ""), record("E", 1, "")});
    program.sortByName();
    EXPECT_EQ(countdowns(), (std::vector<std::string>{"     5", "     4"}));
    con.countdowns.clear();
    program.sortByDownloads();
    EXPECT_EQ(countdowns(), (std::vector<std::string>{"     5", "     4"}));
    EXPECT_EQ(row(con.screen(), 2), "Sorting      4.... Completed");
    EXPECT_EQ(attrForeground(con.screen().cell(2, 29).attr), 7);  // "Completed" without a blank
}

TEST_F(TableTest, SortByDownloadsIsSignedAndKeepsTheQuickSortOrderOfEqualCounts) {
    fill({record("NEG", -1, ""), record("ZERO", 0, ""), record("BIG", 32767, ""), record("LOW", -32768, "")});
    program.sortByDownloads();
    EXPECT_EQ(names(), (std::vector<std::string>{"BIG", "ZERO", "NEG", "LOW"}));

    // Equal counts: the partition exchanges the outer pair, the passes exchange nothing.
    fill({record("A", 5, ""), record("B", 5, ""), record("C", 5, "")});
    program.sortByDownloads();
    EXPECT_EQ(names(), (std::vector<std::string>{"C", "B", "A"}));
}

TEST_F(TableTest, SortsMatchAnOrderedReferenceOnLargeTables) {
    // Random tables of all sizes end fully ordered (the passes finish what QuickSort leaves).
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
        program.sortByName();
        auto got = names();
        EXPECT_TRUE(std::is_sorted(got.begin(), got.end(), [](const std::string& a, const std::string& b) {
            return compareText(a, b) < 0;
        })) << n;
        program.sortByDownloads();
        EXPECT_TRUE(std::is_sorted(program.fileTable.begin(), program.fileTable.begin() + n,
                                   [](const MasterRecord& a, const MasterRecord& b) { return a.downloads > b.downloads; }))
            << n;
        // Nothing lost: the same multiset of records.
        std::vector<std::string> before = describe(rs), after = table();
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(before, after) << n;
    }
}

TEST_F(TableTest, ClearTableEmptiesEveryEntryAndTheLineCounter) {
    fill({record("A", 5, "910101")});
    program.fileTable[2799] = record("LAST", 9, "910101");
    program.lineCount = 77;
    program.clearTable();
    for (const auto& e : program.fileTable) {
        ASSERT_EQ(e.fileName.size(), 0u);
        ASSERT_EQ(e.downloads, 0);
        ASSERT_EQ(e.uploadDate.size(), 0u);
    }
    EXPECT_EQ(program.lineCount, 0);
    EXPECT_EQ(program.tableCount, 1);  // each filling step sets the count itself
    EXPECT_EQ(row(con.screen(), 1), "Clearing tables....Completed");
    EXPECT_EQ(attrForeground(con.screen().cell(1, 1).attr), 10);
    EXPECT_EQ(attrForeground(con.screen().cell(1, 20).attr), 15);
}

TEST_F(TableTest, LoadKeepsRecordsStrictlyAboveTheThreshold) {
    writeMaster("m.mas", {record("SIX", 6, "910101"), record("FIVE", 5, "910101"), record("MINUS", -1, "910101"),
                          record("ZERO", 0, "910101"), record("TEN", 10, "910102")});
    struct Case {
        std::int16_t threshold;
        std::vector<std::string> kept;
    };
    for (const Case& c : {Case{5, {"SIX", "TEN"}}, Case{0, {"SIX", "FIVE", "TEN"}}, Case{-1, {"SIX", "FIVE", "ZERO", "TEN"}},
                          Case{-32768, {"SIX", "FIVE", "MINUS", "ZERO", "TEN"}}, Case{10, {}}}) {
        program.config.minDownloads = c.threshold;
        program.master.open("m.mas");
        program.loadMasterRecords();
        program.master.close();
        EXPECT_EQ(names(), c.kept) << c.threshold;
    }
    EXPECT_EQ(row(con.screen(), 1), "Reading Master file...Completed");
    EXPECT_EQ(attrForeground(con.screen().cell(1, 32).attr), 15);  // "Completed " with its blank
}

TEST_F(TableTest, LoadOfAnEmptyMasterFileGivesAnEmptyTable) {
    writeFile("m.mas", "");
    program.tableCount = 5;
    program.master.open("m.mas");
    program.loadMasterRecords();
    EXPECT_EQ(program.tableCount, 0);
}

TEST_F(TableTest, FullTableWhileLoadingKeepsTheMostDownloaded) {
    std::vector<MasterRecord> rs;
    for (int k = 0; k < 2800; ++k) rs.push_back(record("R" + std::to_string(k), 5, "910101"));
    rs[100].downloads = 3;
    rs[200].downloads = 3;
    rs.push_back(record("X1", 3, "910101"));   // not above the smallest (3): dropped
    rs.push_back(record("X2", 4, "910101"));   // replaces entry 100, the first of the smallest
    rs.push_back(record("X3", 4, "910101"));   // replaces entry 200
    rs.push_back(record("X4", 4, "910101"));   // the smallest is now 4 (X2): dropped
    rs.push_back(record("X5", 9, "910101"));   // replaces X2 at entry 100
    rs.push_back(record("X6", 6, "910101"));   // replaces X3 at entry 200
    writeMaster("m.mas", rs);
    program.master.open("m.mas");
    program.loadMasterRecords();
    ASSERT_EQ(program.tableCount, 2800);
    EXPECT_EQ(describe(program.fileTable[100]), "X5|9|910101");
    EXPECT_EQ(describe(program.fileTable[200]), "X6|6|910101");
    EXPECT_EQ(describe(program.fileTable[0]), "R0|5|910101");
    EXPECT_EQ(describe(program.fileTable[2799]), "R2799|5|910101");
    auto all = names();
    for (const char* gone : {"X1", "X2", "X3", "X4", "R100", "R200"})
        EXPECT_EQ(std::count(all.begin(), all.end(), gone), 0) << gone;
    // No word about it on the console.
    EXPECT_EQ(row(con.screen(), 1), "Reading Master file...Completed");
    EXPECT_EQ(row(con.screen(), 2), "");
}

}  // namespace
}  // namespace korva::test
