// The file table's steps on the screen: the sorts with their countdown, and the load of the
// master file above the threshold.
#include <algorithm>

#include "bulletin_fixture.hpp"
#include "common/text.hpp"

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

class TableTest : public BulletinTest {
protected:
    std::unique_ptr<MemoryConsole> newConsole() override { return std::make_unique<CountdownConsole>(); }
    // The countdown values written on the sort row of a DIR import (row 8); the first one is the
    // table count.
    std::vector<std::string> countdowns() const {
        std::vector<std::string> out;
        for (const auto& f : static_cast<const CountdownConsole&>(*con).countdowns)
            if (f.find_first_not_of(' ') != std::string::npos &&
                f.find_first_not_of(" 0123456789") == std::string::npos)
                out.push_back(f);
        return out;
    }
    // Imports a DIR file of these names (the sort by name runs on row 8).
    void importNames(const std::vector<std::string>& names) {
        writeConfig();
        std::string dir;
        for (const auto& n : names) dir += dirLine(n);
        writeFile("files.dir", dir);
        std::remove("dlmast.mas");
        ASSERT_EQ(run({"/D"}, "files.dir\r"), 0) << dump(screen());
    }
    // The names of the bulletin's entries, in order.
    std::vector<std::string> bulletinNames() const {
        std::vector<std::string> out;
        const std::string text = readFile("bulletin.ans");
        const std::string entry = "\x1b[1;36m";
        for (std::size_t p = text.find(entry); p != std::string::npos; p = text.find(entry, p + 1)) {
            std::string name = text.substr(p + entry.size(), 12);
            name.erase(name.find_last_not_of(' ') + 1);
            if (!name.empty()) out.push_back(name);
        }
        return out;
    }
};

TEST_F(TableTest, SortByNameWorkedExampleCountdown) {
    importNames({"C", "D", "B", "A"});
    EXPECT_EQ(describe(readMaster("dlmast.mas")),
              (std::vector<std::string>{"A           |0|910315", "B           |0|910315", "C           |0|910315",
                                        "D           |0|910315"}));
    // 4 from the heading, then 3 after the pass that exchanged C and B, then 2 after the pass
    // that exchanged nothing.
    EXPECT_EQ(countdowns(), (std::vector<std::string>{"     4", "     3", "     2"}));
    EXPECT_EQ(rowAt(8), "Sorting      2.... Completed");
    EXPECT_EQ(fgAt(8, 9), 10);
    EXPECT_EQ(fgAt(8, 20), 15);
    EXPECT_EQ(fgAt(8, 29), 15);  // "Completed " with its blank
    EXPECT_EQ(rowAt(9).substr(0, 24), "Writting output file....");
}

TEST_F(TableTest, SortOfEmptyAndSingleTables) {
    for (int count : {0, 1}) {
        importNames(count == 1 ? std::vector<std::string>{"X"} : std::vector<std::string>{});
        EXPECT_EQ(rowAt(8), "Sorting      " + std::to_string(count) + ".... Completed");
        EXPECT_EQ(countdowns(), (std::vector<std::string>{"     " + std::to_string(count)}));
    }
}

TEST_F(TableTest, OrderedTableNeedsOnePass) {
    importNames({"A", "B", "C", "D", "E"});
    EXPECT_EQ(countdowns(), (std::vector<std::string>{"     5", "     4"}));

    // By downloads, in the bulletin: "Completed" without a blank.
    writeMaster("dlmast.mas", {record(padded("A"), 5, ""), record(padded("B"), 4, ""), record(padded("C"), 3, ""),
                               record(padded("D"), 2, ""), record(padded("E"), 1, "")});
    ASSERT_EQ(run({"/B"}), 0);
    EXPECT_EQ(rowAt(7), "Sorting      4.... Completed");
    EXPECT_EQ(fgAt(7, 29), 7);
    EXPECT_EQ(bulletinNames(), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
}

TEST_F(TableTest, LoadKeepsRecordsStrictlyAboveTheThreshold) {
    struct Case {
        const char* threshold;
        std::vector<std::string> kept;  // in download order
    };
    for (const Case& c :
         {Case{"5", {"TEN", "SIX"}}, Case{"0", {"TEN", "SIX", "FIVE"}}, Case{"-1", {"TEN", "SIX", "FIVE", "ZERO"}},
          Case{"-32768", {"TEN", "SIX", "FIVE", "ZERO", "MINUS"}}, Case{"10", {}}}) {
        writeConfig(configText("T", "dlmast.mas", c.threshold));
        writeMaster("dlmast.mas", {record(padded("SIX"), 6, "910101"), record(padded("FIVE"), 5, "910101"),
                                   record(padded("MINUS"), -1, "910101"), record(padded("ZERO"), 0, "910101"),
                                   record(padded("TEN"), 10, "910102")});
        ASSERT_EQ(run({"/B"}), 0);
        EXPECT_EQ(bulletinNames(), c.kept) << c.threshold;
        EXPECT_EQ(countdowns().front(), rightAlign(static_cast<long long>(c.kept.size()), 6)) << c.threshold;
    }
    EXPECT_EQ(rowAt(6), "Creating Bulletin....Reading Master file...Completed");
    EXPECT_EQ(fgAt(6, 53), 15);  // "Completed " with its blank
}

TEST_F(TableTest, LoadOfAnEmptyMasterFileGivesAnEmptyTable) {
    writeConfig();
    writeFile("dlmast.mas", "");
    ASSERT_EQ(run({"/B"}), 0);
    EXPECT_EQ(rowAt(7), "Sorting      0.... Completed");
    EXPECT_TRUE(bulletinNames().empty());
}

TEST_F(TableTest, FullTableWhileLoadingKeepsTheMostDownloadedWithoutAWord) {
    writeConfig();
    std::vector<MasterRecord> rs;
    for (int k = 0; k < 2800; ++k) rs.push_back(record(padded("R" + std::to_string(k)), 5, "910101"));
    rs.push_back(record(padded("X1"), 3, "910101"));  // dropped
    rs.push_back(record(padded("X2"), 9, "910101"));  // replaces R0
    writeMaster("dlmast.mas", rs);
    ASSERT_EQ(run({"/B"}), 0);
    EXPECT_EQ(countdowns().front(), "  2800");
    EXPECT_EQ(rowAt(7).substr(18), " Completed");
    EXPECT_EQ(rowAt(8), "");
    const auto names = bulletinNames();
    ASSERT_EQ(names.size(), 51u);
    EXPECT_EQ(names[0], "X2");
    EXPECT_EQ(std::count(names.begin(), names.end(), "X1"), 0);
}

}  // namespace
}  // namespace korva::test
