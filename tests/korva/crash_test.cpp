// korva nightly killed at every write and rename of a run, then run again: the master file and
// the history agree afterwards, each holding the night once, and no temporary file is left.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "korva/store/history.hpp"
#include "tests/faults/run_binary.hpp"
#include "tests/korva/korva_fixture.hpp"

namespace korva::test {
namespace {

namespace fs = std::filesystem;

constexpr int kKilled = 128 + 9;

// The board's files (no subdirectories but backups/, whose count is not compared).
using Files = std::map<std::string, std::string>;

Files boardFiles() {
    Files out;
    for (const auto& e : fs::directory_iterator("."))
        if (e.is_regular_file()) out[e.path().filename().string()] = readFile(e.path().string());
    return out;
}

void restore(const Files& files) {
    for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
    for (const auto& [name, bytes] : files) writeFile(name, bytes);
}

class CrashTest : public BoardTest {
protected:
    ChildResult nightly(long killAt, const std::string& countPath = {}) {
        ChildOptions o;
        o.args = {"nightly", "--callers-log", "callers.log"};
        o.env["LD_PRELOAD"] = KORVA_KILLWRITE;
        o.env["KORVA_KILL_AT"] = std::to_string(killAt);
        if (!countPath.empty()) o.env["KORVA_KILL_COUNT"] = countPath;
        o.env["ASAN_OPTIONS"] = "verify_asan_link_order=0:detect_leaks=0";
        return runChild(std::string(KORVA_BIN_DIR) + "/korva", o);
    }

    // What the history holds: per file its totals, and the runs not done.
    static std::string historyState() {
        history::Database db("korva.db", history::Database::Mode::Existing);
        std::string out;
        for (const auto& t : db.fileTotals())
            out += t.name + "=" + std::to_string(t.downloads) + "/" + std::to_string(t.uploads) + " ";
        out += "prepared:" + std::to_string(db.preparedRuns().size());
        return out;
    }

    // Kills the night at each of its writes in turn, starting from `before`; after each kill the
    // master is the old or the new one, and a second run leaves `after`'s master and history.
    void killAtEveryWrite(const Files& before) {
        restore(before);
        const std::string counter = fs::temp_directory_path() / ("korva-kill-count-" + std::to_string(::getpid()));
        ASSERT_EQ(nightly(0, counter).exitCode, 0);
        const long writes = std::stol(readFile(counter));
        fs::remove(counter);
        const std::string newMaster = readFile("dlmast.mas");
        const std::string newHistory = historyState();
        const std::string newBulletin = readFile("bulletin.ans");
        ASSERT_GT(writes, 5);

        for (long n = 1; n <= writes; ++n) {
            SCOPED_TRACE("killed at write " + std::to_string(n) + " of " + std::to_string(writes));
            restore(before);
            const ChildResult killed = nightly(n);
            ASSERT_EQ(killed.exitCode, kKilled) << killed.screen;
            const std::string master = fileExists("dlmast.mas") ? readFile("dlmast.mas") : "(none)";
            EXPECT_TRUE(master == newMaster || before.find("dlmast.mas") == before.end() ||
                        master == before.at("dlmast.mas"));

            const ChildResult again = nightly(0);
            ASSERT_EQ(again.exitCode, 0) << again.screen;
            EXPECT_EQ(readFile("dlmast.mas"), newMaster);
            EXPECT_EQ(historyState(), newHistory);
            EXPECT_EQ(readFile("bulletin.ans"), newBulletin);
            for (const auto& e : fs::directory_iterator(".")) {
                const std::string name = e.path().filename().string();
                EXPECT_FALSE(name.ends_with(".korva-pending") || name.ends_with(".new") || name.ends_with(".old"))
                    << name;
            }
            if (HasFailure()) return;
        }
    }
};

TEST_F(CrashTest, FirstNightKilledAtEveryWrite) {
    writeMaster("dlmast.mas", {record("KNOTS21.ZIP ", 4, "910101"), record("ZEPHYR.ZIP  ", 1, "910101")});
    writeFile("callers.log",
              callLog("12-20-26", "21:05", "ELLEN MARSH", {{'D', "TIDECHRT.ZIP"}, {'D', "KNOTS21.ZIP"}}));
    killAtEveryWrite(boardFiles());
}

TEST_F(CrashTest, LaterNightKilledAtEveryWrite) {
    writeFile("callers.log",
              callLog("12-20-26", "21:05", "ELLEN MARSH", {{'D', "TIDECHRT.ZIP"}, {'D', "KNOTS21.ZIP"}}));
    ASSERT_EQ(nightly(0).exitCode, 0);
    writeFile("callers.log", readFile("callers.log") + callLog("12-21-26", "08:15", "GRETA OLSEN",
                                                               {{'D', "KNOTS21.ZIP"}, {'U', "NEWMAP.ZIP"}}));
    Files before = boardFiles();
    // The backups are not part of the state compared.
    killAtEveryWrite(before);
}

TEST_F(CrashTest, TwoRunsAtOnceCountTheNightOnce) {
    writeMaster("dlmast.mas", {record("KNOTS21.ZIP ", 4, "910101")});
    std::string log;
    for (int call = 0; call < 2000; ++call)
        log += callLog("12-20-26", "21:05", "ELLEN MARSH", {{'D', "TIDECHRT.ZIP"}, {'D', "KNOTS21.ZIP"}});
    writeFile("callers.log", log);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        ChildResult results[2];
        std::thread other([&results, this] { results[1] = nightly(0); });
        results[0] = nightly(0);
        other.join();
        EXPECT_EQ(results[0].exitCode, 0) << results[0].screen;
        EXPECT_EQ(results[1].exitCode, 0) << results[1].screen;
        // One of them counted the night (at the first round) and the other found nothing new.
        EXPECT_EQ(masterCounts(), (std::map<std::string, int>{{"KNOTS21.ZIP", 2004}, {"TIDECHRT.ZIP", 2000}}));
        EXPECT_EQ(historyState(), std::string("KNOTS21.ZIP =2000/0 TIDECHRT.ZIP=2000/0 prepared:0"));
    }
}

}  // namespace
}  // namespace korva::test
