// korva nightly gives the files of the programs' own nightly cycle — logconv, then bulletin's
// default sequence — byte for byte: the download list, the master file and the bulletin.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "bulletin/bulletin.hpp"
#include "logconv/logconv.hpp"
#include "platform/clock.hpp"
#include "tests/korva/korva_fixture.hpp"

namespace korva::test {
namespace {

namespace fs = std::filesystem;

class CycleTest : public BoardTest {
protected:
    // Runs the board in `dir` through logconv and bulletin, in-process.
    static void programCycle(const std::string& dir) {
        const fs::path back = fs::current_path();
        fs::current_path(dir);
        {
            MemoryConsole console("callers.log\rdownload.txt\r");
            LogConv(console).run();
        }
        {
            MemoryConsole console;
            SystemClock clock;
            Bulletin(console, clock, {}).run();
        }
        fs::current_path(back);
    }

    static void korvaCycle(const std::string& dir) {
        const fs::path back = fs::current_path();
        fs::current_path(dir);
        const KorvaRun r = runKorva({"nightly", "--callers-log", "callers.log"});
        EXPECT_EQ(r.status, 0) << r.all();
        fs::current_path(back);
    }

    // Both cycles on copies of the board in the current directory; the three files compared.
    static void expectSameFiles() {
        for (const char* dir : {"programs", "korva"}) {
            fs::create_directory(dir);
            for (const char* f : {"korva.cfg", "callers.log", "dlmast.mas"})
                if (fileExists(f)) fs::copy_file(f, std::string(dir) + "/" + f);
        }
        programCycle("programs");
        korvaCycle("korva");
        for (const char* f : {"download.txt", "dlmast.mas", "bulletin.ans"}) {
            SCOPED_TRACE(f);
            EXPECT_EQ(readFile(std::string("korva/") + f), readFile(std::string("programs/") + f));
        }
    }
};

TEST_F(CycleTest, ExampleBoard) {
    for (const char* f : {"korva.cfg", "callers.log", "dlmast.mas"})
        fs::copy_file(fs::path(KORVA_EXAMPLE_BOARD) / f, f, fs::copy_options::overwrite_existing);
    expectSameFiles();
}

TEST_F(CycleTest, GeneratedBoardWithTiesAndNewFiles) {
    // Many files with equal counts (the bulletin's order among them is the sort's), names that
    // are in the master and names that are new, uploads among the downloads.
    std::mt19937 rng(7);
    std::vector<MasterRecord> master;
    for (int i = 0; i < 300; i += 2) {
        char name[16];
        std::snprintf(name, sizeof name, "F%03d.ZIP    ", i);
        master.push_back(record(name, static_cast<std::int16_t>(rng() % 4), "910101"));
    }
    writeMaster("dlmast.mas", master);
    std::string log;
    for (int call = 0; call < 400; ++call) {
        std::vector<Transfer> transfers;
        for (unsigned t = rng() % 4; t > 0; --t) {
            char name[16];
            std::snprintf(name, sizeof name, "F%03u.ZIP", static_cast<unsigned>(rng() % 320));
            transfers.push_back({.kind = rng() % 5 == 0 ? 'U' : 'D', .file = name, .aborted = rng() % 9 == 0});
        }
        char date[16];
        std::snprintf(date, sizeof date, "%02u-%02u-26", 1 + static_cast<unsigned>(rng() % 12),
                      1 + static_cast<unsigned>(rng() % 28));
        log += callLog(date, "12:00", "SAMUEL PIKE", transfers);
    }
    writeFile("callers.log", log);
    expectSameFiles();
}

TEST_F(CycleTest, NightOfMoreNamesThanTheTableIsCountedAsBulletinRunsInARow) {
    // 2,801 names and more, some of them again on both sides of the part's end, and a name of
    // the old master among them.
    writeMaster("dlmast.mas", {record("F0007.ZIP   ", 5, "910101"), record("OLD.ZIP     ", 3, "910101")});
    const std::string when = "Mon Dec 21 22:10:05 2026";
    std::string log;
    std::vector<std::string> order;
    for (int i = 0; i < 2800; ++i) order.push_back("F" + std::to_string(10000 + i).substr(1) + ".ZIP");
    order.insert(order.end(), {"F0007.ZIP", "F2800.ZIP", "F0007.ZIP", "F0008.ZIP", "F2801.ZIP"});
    for (const std::string& name : order) log += xferLine(when, "/pub/" + name, 'o', 'c');
    writeFile("xferlog", log);
    fs::create_directory("programs");
    for (const char* f : {"korva.cfg", "dlmast.mas"}) fs::copy_file(f, std::string("programs/") + f);
    const KorvaRun r = runKorva({"nightly", "--xferlog", "xferlog"});
    ASSERT_EQ(r.status, 0) << r.all();
    EXPECT_NE(r.all().find("in 2 parts"), std::string::npos) << r.all();

    // bulletin over the list's first 2,801 lines (the 2,800 names and one more of them), then
    // over the rest, which begins with the 2,801st name.
    const std::string list = readFile("download.txt");
    const std::size_t cut = 2801 * 66;
    ASSERT_EQ(list.size(), order.size() * 66);
    for (const std::string& part : {list.substr(0, cut), list.substr(cut)}) {
        writeFile("programs/download.txt", part);
        const fs::path back = fs::current_path();
        fs::current_path("programs");
        MemoryConsole console;
        SystemClock clock;
        Bulletin(console, clock, {}).run();
        fs::current_path(back);
    }
    EXPECT_EQ(readFile("dlmast.mas"), readFile("programs/dlmast.mas"));
    EXPECT_EQ(masterCounts()["F0007.ZIP"], 5 + 3);

    // Nothing wedges: the next night goes on.
    writeFile("xferlog", log + xferLine(when, "/pub/F0001.ZIP", 'o', 'c'));
    const KorvaRun next = runKorva({"nightly", "--xferlog", "xferlog"});
    ASSERT_EQ(next.status, 0) << next.all();
    EXPECT_EQ(masterCounts()["F0001.ZIP"], 2);
}

}  // namespace
}  // namespace korva::test
