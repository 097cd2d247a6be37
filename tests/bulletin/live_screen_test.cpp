// The reading step's counter is drawn only when a live display wants the screen and when the
// step ends: the final screen is the same as a run that draws it after every line, and a live
// display sees the count of the lines read so far whenever it looks.
#include <memory>
#include <string>
#include <vector>

#include "bulletin_fixture.hpp"
#include "common/list_count.hpp"
#include "common/merge.hpp"

namespace korva::test {
namespace {

// A display refreshed at every poll: the console is live, and notes what row 7 shows each time.
class WatchingConsole : public MemoryConsole {
public:
    std::vector<std::string> seen;

protected:
    bool displayWantsRefresh() override {
        seen.push_back(row(screen(), 7));
        return true;
    }
};

class LiveScreenTest : public BulletinTest {
protected:
    std::unique_ptr<MemoryConsole> newConsole() override {
        if (!live) return std::make_unique<MemoryConsole>();
        auto c = std::make_unique<WatchingConsole>();
        watching = c.get();
        return c;
    }
    // Runs the list with a console that never asks and with one that asks at every poll.
    void expectSameScreens(const std::string& list, std::vector<std::string> args, int code) {
        for (bool l : {false, true}) {
            live = l;
            writeConfig();
            writeMaster("dlmast.mas", {record("A.ZIP", 3, "900101")});
            writeFile("dl.txt", list);
            ASSERT_EQ(run(args), code) << dump(screen());
            (l ? liveScreen : quietScreen) = cellsAndCursor(screen());
        }
        EXPECT_EQ(liveScreen, quietScreen) << dump(screen());
    }
    bool live = false;
    WatchingConsole* watching = nullptr;
    std::string liveScreen, quietScreen;
};

TEST_F(LiveScreenTest, FinalScreenIsTheSameWhetherTheDisplayAsksOrNot) {
    std::string list;
    for (int k = 0; k < 5000; ++k) list += listLine(k % 20 == 0 ? "(U)" : "(D)", "F" + std::to_string(k % 700));
    expectSameScreens(list, {}, 0);
    expectSameScreens(list, {"/S"}, 0);
    expectSameScreens("", {}, 0);
    expectSameScreens(listLine("(D)", "ONE.ZIP"), {}, 0);
    // A full table ends the run with the counter at the line that did not fit.
    std::string full;
    for (int k = 0; k < 2801; ++k) full += listLine("(D)", "F" + std::to_string(k));
    expectSameScreens(full + listLine("(D)", "F1"), {}, 201);
}

TEST_F(LiveScreenTest, ALiveDisplaySeesTheLinesReadSoFar) {
    live = true;
    writeConfig();
    std::string list;
    for (int k = 0; k < 1000; ++k) list += listLine("(D)", "F" + std::to_string(k % 30));
    writeFile("dl.txt", list);
    ASSERT_EQ(run(), 0);
    // Each poll sees the counter drawn at the poll before it, Console::kRefreshPollInterval lines
    // earlier; the first sees none yet.
    std::vector<std::string> counts;
    for (const std::string& r : watching->seen)
        if (r.starts_with("Reading files..")) counts.push_back(r.substr(15));
    ASSERT_GE(counts.size(), 1000u / Console::kRefreshPollInterval);
    EXPECT_EQ(counts[0], "");
    for (std::size_t k = 1; k < 1000 / Console::kRefreshPollInterval; ++k)
        EXPECT_EQ(counts[k], "    " + rightAlign(static_cast<long long>(k * Console::kRefreshPollInterval), 6)) << k;
    EXPECT_TRUE(textAt(7, 20, "  1000", 12));
}

// The master file that counting `list` line by line and merging it into `old` gives.
std::string mergedLineByLine(const std::string& list, CountRules rules, const std::vector<MasterRecord>& old) {
    writeFile("expected.txt", list);
    writeMaster("expected.old", old);
    auto table = std::make_unique<FileTable>();
    TextReader reader;
    reader.open("expected.txt");
    ListLineBuffer line;
    ListLine parsed;
    while (!reader.eof()) {
        line.read(reader);
        parseListLine(line, rules, parsed);
        table->count(parsed);
    }
    table->sortByName();
    MasterFile oldMaster, out;
    oldMaster.openExisting("expected.old");
    out.create("expected.mas");
    mergeIntoMaster(&oldMaster, *table, out);
    out.close();
    return readFile("expected.mas");
}

TEST_F(LiveScreenTest, ALargeListIsCountedInPartsWithTheSameScreenAndMaster) {
    // Large enough to be shared out among the threads a run counts with (where the machine has
    // more than one): the counter a live display sees is the lines counted so far by all
    // threads, the final screen and the master file are those of counting line by line.
    std::string list;
    for (int k = 0; k < 60000; ++k) {
        list += listLine(k % 20 == 0 ? "(U)" : "(D)", "F" + std::to_string(k * 7919 % 2500));
        if (k % 997 == 0) list += std::string(200, 'L') + "\n";
        if (k % 1009 == 0) list += "(D),SHORT\r";
    }
    ASSERT_GT(list.size(), 2u * ListCounting{}.minimumPartBytes);
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"/S"}}) {
        expectSameScreens(list, args, 0);
        EXPECT_EQ(readFile("dlmast.mas"),
                  mergedLineByLine(list, args.empty() ? CountRules::Default : CountRules::SlashS,
                                   {record("A.ZIP", 3, "900101")}));
        EXPECT_TRUE(textAt(7, 20, rightAlign(60000 + 61 + 60, 6), 12));
    }
}

// A display at which the operator breaks the run at its first look once the list is being read.
class BreakingConsole : public MemoryConsole {
protected:
    bool displayWantsRefresh() override {
        if (row(screen(), 7).starts_with("Reading files..")) throw BreakRequest{130};
        return true;
    }
};

class BreakWhileCountingTest : public BulletinTest {
protected:
    std::unique_ptr<MemoryConsole> newConsole() override { return std::make_unique<BreakingConsole>(); }
};

TEST_F(BreakWhileCountingTest, ABreakWhileALargeListIsCountedEndsTheRunWithTheMasterAsItWas) {
    writeConfig();
    writeMaster("dlmast.mas", {record("A.ZIP", 3, "900101")});
    const std::string before = readFile("dlmast.mas");
    std::string list;
    for (int k = 0; k < 50000; ++k) list += listLine("(D)", "F" + std::to_string(k % 2500));
    writeFile("dl.txt", list);
    EXPECT_EQ(run(), 130);
    EXPECT_EQ(readFile("dlmast.mas"), before);
    EXPECT_TRUE(rowAt(7).starts_with("Reading files..")) << dump(screen());
    EXPECT_EQ(rowAt(7).find("Completed"), std::string::npos) << dump(screen());
}

}  // namespace
}  // namespace korva::test
