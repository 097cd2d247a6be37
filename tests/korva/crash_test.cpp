// korva nightly and korva restore killed at every write and rename of a run, then nightly run
// again: the master file and the history agree afterwards, each holding the night once, and no
// temporary file is left.  A night killed at each of its writes and then followed by another
// program that writes the master (bulletin, report's delete step, prune, nightly, restore) ends,
// after the next nightly, with master and history agreeing with an independent count, or
// differing from it exactly by what the other program did to the master.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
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

using Counts = std::map<std::string, int>;

// One program that writes the master, run by the test between a killed night and the next one.
struct Other {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    std::string keys = {};
};

void PrintTo(const Other& o, std::ostream* os) { *os << o.name; }

const Other kOthers[] = {
    {.name = "Bulletin", .program = "bulletin", .args = {}},
    // Title pause, menu 5, May, keys for every page pause, then quit.
    {.name = "ReportDelete", .program = "report", .args = {}, .keys = " 505\r" + std::string(400, ' ') + "q"},
    {.name = "Prune", .program = "korva", .args = {"prune", "--uploaded-before", "1991-06-01", "--yes"}},
    {.name = "Nightly", .program = "korva", .args = {"nightly", "--callers-log", "callers.log"}},
    {.name = "Restore", .program = "korva", .args = {"restore", "--yes"}},
};

class CrashTest : public BoardTest {
protected:
    ChildResult nightly(long killAt, const std::string& countPath = {}) {
        return korva({"nightly", "--callers-log", "callers.log"}, killAt, countPath);
    }

    ChildResult korva(std::vector<std::string> args, long killAt, const std::string& countPath = {}, long editAt = 0) {
        ChildOptions o;
        o.args = std::move(args);
        o.env["LD_PRELOAD"] = KORVA_KILLWRITE;
        o.env["KORVA_KILL_AT"] = std::to_string(killAt);
        if (!countPath.empty()) o.env["KORVA_KILL_COUNT"] = countPath;
        if (editAt > 0) {
            o.env["KORVA_EDIT_AT"] = std::to_string(editAt);
            o.env["KORVA_EDIT_PATH"] = "dlmast.mas";
        }
        o.env["ASAN_OPTIONS"] = "verify_asan_link_order=0:detect_leaks=0";
        return runChild(std::string(KORVA_BIN_DIR) + "/korva", o);
    }

    static ChildResult other(const Other& p) {
        ChildOptions o;
        o.args = p.args;
        o.input = p.keys;
        return runChild(std::string(KORVA_BIN_DIR) + "/" + p.program, o);
    }

    // The number of writes and renames of a whole run of korva with `args`.
    long writesOf(const std::vector<std::string>& args) {
        const std::string counter = fs::temp_directory_path() / ("korva-kill-count-" + std::to_string(::getpid()));
        const ChildResult r = korva(args, 0, counter);
        EXPECT_EQ(r.exitCode, 0) << r.screen;
        const long writes = std::stol(readFile(counter));
        fs::remove(counter);
        return writes;
    }

    void expectNoLeftovers() {
        for (const auto& e : fs::directory_iterator(".")) {
            const std::string name = e.path().filename().string();
            EXPECT_FALSE(name.ends_with(".korva-pending") || name.ends_with(".new") || name.ends_with(".old") ||
                         name.ends_with(".redo") || name.ends_with(".restoring"))
                << name;
        }
    }

    // Two nights on a board whose master has records of May 1991 (report deletes them, prune
    // takes those never downloaded): the board after the first, with the second's lines in the
    // log, is returned.
    Files twoNightBoard() {
        writeMaster("dlmast.mas", {record("KNOTS21.ZIP ", 4, "910101"), record("MAYDAY.ZIP  ", 0, "910512"),
                                   record("MAYPOLE.ZIP ", 3, "910520"), record("ZEPHYR.ZIP  ", 1, "910101")});
        writeFile("callers.log",
                  callLog("12-20-26", "21:05", "ELLEN MARSH", {{'D', "TIDECHRT.ZIP"}, {'D', "KNOTS21.ZIP"}}));
        EXPECT_EQ(nightly(0).exitCode, 0);
        writeFile("callers.log",
                  readFile("callers.log") + callLog("12-21-26", "08:15", "GRETA OLSEN",
                                                    {{'D', "KNOTS21.ZIP"}, {'U', "NEWMAP.ZIP"}, {'D', "MAYPOLE.ZIP"}}));
        Files before = boardFiles();
        for (const auto& e : fs::directory_iterator("backups"))
            before["backups/" + e.path().filename().string()] = readFile(e.path().string());
        return before;
    }

    static void restoreWithBackups(const Files& files) {
        for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
        fs::create_directory("backups");
        for (const auto& [name, bytes] : files) writeFile(name, bytes);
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
    // With `loseTheLog`, a kill that leaves the new master also loses the history's -wal file
    // (what the history holds only there then is gone).
    void killAtEveryWrite(const Files& before, bool loseTheLog = false) {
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
            if (loseTheLog && master == newMaster) {
                fs::remove("korva.db-wal");
                fs::remove("korva.db-shm");
            }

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

// The master edited by hand (no lock: its first record's downloads raised by 100 in place) at each
// write of a night in turn: the night ends well and holds the night's counts once, and the master
// keeps the edit whether it came before the night read the master, between its read and its
// rename (the night's counts are then added to the master as edited), or after.  Only an edit in
// the instant between the night's last look at the master and its rename (the rename itself is
// the next write) can be lost: nothing that takes no lock can be kept from that.
TEST_F(CrashTest, AMasterEditedByHandDuringANightKeepsTheEditAndTheNight) {
    const Files before = twoNightBoard();
    const std::string counter = fs::temp_directory_path() / ("korva-kill-count-" + std::to_string(::getpid()));
    ASSERT_EQ(nightly(0, counter).exitCode, 0);
    const long writes = std::stol(readFile(counter));
    fs::remove(counter);
    const std::string newMaster = readFile("dlmast.mas");
    std::vector<MasterRecord> edited = readMaster("dlmast.mas");
    ASSERT_EQ(trim(edited.front().fileName.str()), "KNOTS21.ZIP");
    edited.front().downloads = static_cast<std::int16_t>(edited.front().downloads + 100);
    const std::string newHistory = historyState();
    int lost = 0;
    for (long n = 1; n <= writes; ++n) {
        SCOPED_TRACE("edited at write " + std::to_string(n) + " of " + std::to_string(writes));
        restoreWithBackups(before);
        const ChildResult r = korva({"nightly", "--callers-log", "callers.log"}, 0, {}, n);
        ASSERT_EQ(r.exitCode, 0) << r.screen;
        EXPECT_EQ(historyState(), newHistory);
        if (describe(readMaster("dlmast.mas")) == describe(edited)) continue;
        ++lost;
        EXPECT_EQ(readFile("dlmast.mas"), newMaster);
        // Write n is the master's rename: killed there the night leaves the old master, killed
        // at the next write the new one.
        restoreWithBackups(before);
        ASSERT_EQ(nightly(n).exitCode, kKilled);
        EXPECT_EQ(readFile("dlmast.mas"), before.at("dlmast.mas"));
        restoreWithBackups(before);
        ASSERT_EQ(nightly(n + 1).exitCode, kKilled);
        EXPECT_EQ(readFile("dlmast.mas"), newMaster);
        if (HasFailure()) return;
    }
    EXPECT_LE(lost, 1);
}

TEST_F(CrashTest, ANightThatReplacedTheMasterIsInTheHistoryWithoutItsLog) {
    writeFile("callers.log",
              callLog("12-20-26", "21:05", "ELLEN MARSH", {{'D', "TIDECHRT.ZIP"}, {'D', "KNOTS21.ZIP"}}));
    ASSERT_EQ(nightly(0).exitCode, 0);
    writeFile("callers.log", readFile("callers.log") + callLog("12-21-26", "08:15", "GRETA OLSEN",
                                                               {{'D', "KNOTS21.ZIP"}, {'U', "NEWMAP.ZIP"}}));
    killAtEveryWrite(boardFiles(), true);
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

// The master's counts by name minus another's: what a night or a program added, for the names
// whose count or presence it changed.
Counts difference(const Counts& after, const Counts& before) {
    Counts out;
    for (const auto& [name, n] : after) {
        const auto it = before.find(name);
        if (it == before.end() || it->second != n) out[name] = n - (it == before.end() ? 0 : it->second);
    }
    return out;
}

TEST_F(CrashTest, RestoreKilledAtEveryWrite) {
    const Files before = twoNightBoard();
    ASSERT_EQ(nightly(0).exitCode, 0);
    const std::string fullMaster = readFile("dlmast.mas");
    const std::string fullHistory = historyState();
    const Files afterTwo = boardFiles();
    Files start = afterTwo;
    for (const auto& e : fs::directory_iterator("backups"))
        start["backups/" + e.path().filename().string()] = readFile(e.path().string());
    restoreWithBackups(start);
    const long writes = writesOf({"restore", "--yes"});
    ASSERT_GT(writes, 3);
    for (long n = 1; n <= writes; ++n) {
        SCOPED_TRACE("restore killed at write " + std::to_string(n) + " of " + std::to_string(writes));
        restoreWithBackups(start);
        ASSERT_EQ(korva({"restore", "--yes"}, n).exitCode, kKilled);
        const ChildResult again = nightly(0);
        ASSERT_EQ(again.exitCode, 0) << again.screen;
        // Restored or not, the night after holds each transfer of the logs once.
        EXPECT_EQ(readFile("dlmast.mas"), fullMaster);
        EXPECT_EQ(historyState(), fullHistory);
        expectNoLeftovers();
        if (HasFailure()) return;
    }
}

class KilledNightThenOther : public CrashTest, public ::testing::WithParamInterface<Other> {};

TEST_P(KilledNightThenOther, NextNightAgreesWithTheCountOrDiffersByTheOtherProgram) {
    const Files before = twoNightBoard();
    const Counts oldMaster = masterCounts();
    const long writes = writesOf({"nightly", "--callers-log", "callers.log"});
    const Counts newMaster = masterCounts();
    const std::string fullHistory = historyState();
    const Counts night = difference(newMaster, oldMaster);
    for (long n = 1; n <= writes; ++n) {
        SCOPED_TRACE("night killed at write " + std::to_string(n) + " of " + std::to_string(writes));
        restoreWithBackups(before);
        ASSERT_EQ(nightly(n).exitCode, kKilled);
        const Counts killed = masterCounts();
        ASSERT_TRUE(killed == oldMaster || killed == newMaster);
        const ChildResult o = other(GetParam());
        ASSERT_NE(o.exitCode, kKilled) << o.screen;
        const Counts changed = masterCounts();
        const ChildResult again = nightly(0);
        ASSERT_EQ(again.exitCode, 0) << again.screen << o.screen;
        // Every transfer of the logs once in the history; in the master, the night once on top
        // of what the other program left (a restore or a nightly leaves the whole count).
        EXPECT_EQ(historyState(), fullHistory);
        const std::string program = GetParam().name;
        Counts want = changed;
        if (program == "Restore" || program == "Nightly") {
            want = newMaster;
        } else if (killed == oldMaster) {
            for (const auto& [name, add] : night) want[name] += add;
        }
        EXPECT_EQ(masterCounts(), want) << again.screen;
        expectNoLeftovers();
        if (HasFailure()) return;
    }
}

// A random sequence of nights (some killed at a random write), bulletin runs, report deletions,
// prunes and restores: after every night that ends, the history holds each transfer of the log
// once, and the master holds the first master, the same transfers, and exactly what the other
// programs changed (each measured around its run).  A restore puts back the pair of an earlier
// night: what the other programs had changed then is what the restored master holds beyond the
// first master and the restored history's transfers, and the next night counts the rest of the
// log once more.
TEST_F(CrashTest, RandomSequenceOfNightsKillsAndOtherPrograms) {
    const auto withoutZeros = [](Counts c) {
        std::erase_if(c, [](const auto& e) { return e.second == 0; });
        return c;
    };
    const char* const files[] = {"KNOTS21.ZIP", "MAYPOLE.ZIP", "TIDECHRT.ZIP", "ZEPHYR.ZIP", "GALLEY2.ZIP"};
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
        writeFile("korva.cfg", "Harbour Test Board\r\ndlmast.mas\r\ndownload.txt\r\nbulletin.ans\r\n0\r\n");
        writeMaster("dlmast.mas", {record("KNOTS21.ZIP ", 4, "910101"), record("MAYDAY.ZIP  ", 0, "910512"),
                                   record("MAYPOLE.ZIP ", 3, "910520")});
        const Counts first = masterCounts();
        Counts logged, others;
        std::vector<Counts> othersAtNights;  // what the other programs had changed as each night began
        std::string log;
        std::mt19937 random(seed);
        const auto check = [&](const std::string& when) {
            SCOPED_TRACE(when);
            Counts history;
            for (const auto& [name, t] : historyTotals()) history[name] = static_cast<int>(t.first);
            EXPECT_EQ(withoutZeros(history), withoutZeros(logged));
            Counts want = first;
            for (const auto& [name, n] : logged) want[name] += n;
            for (const auto& [name, n] : others) want[name] += n;
            EXPECT_EQ(withoutZeros(masterCounts()), withoutZeros(want));
        };
        for (int step = 0; step < 30 && !HasFailure(); ++step) {
            const std::string what = "step " + std::to_string(step);
            const unsigned op = random() % 7;
            if (op < 3) {
                std::vector<Transfer> transfers;
                for (unsigned k = 0, n = 1 + random() % 3; k < n; ++k) {
                    transfers.push_back({'D', files[random() % std::size(files)]});
                    ++logged[transfers.back().file];
                }
                log += callLog("12-20-26", "21:05", "ELLEN MARSH", transfers);
                writeFile("callers.log", log);
                const long killAt = op == 0 ? 0 : 1 + static_cast<long>(random() % 70);
                othersAtNights.push_back(withoutZeros(others));
                const ChildResult r = nightly(killAt);
                ASSERT_TRUE(r.exitCode == 0 || r.exitCode == kKilled) << what << r.screen;
                if (r.exitCode == 0) check(what + ": a night");
            } else if (op == 6) {
                const ChildResult r = other(kOthers[4]);
                ASSERT_TRUE(r.exitCode == 0 || r.exitCode == cli::kNoInput) << what << r.screen;
                if (r.exitCode != 0) continue;  // no night has made a pair yet
                Counts history;
                for (const auto& [name, t] : historyTotals()) history[name] = static_cast<int>(t.first);
                others = masterCounts();
                for (const auto& [name, n] : first) others[name] -= n;
                for (const auto& [name, n] : history) others[name] -= n;
                // The master and the history put back are the pair of one night's beginning.
                EXPECT_NE(std::find(othersAtNights.begin(), othersAtNights.end(), withoutZeros(others)),
                          othersAtNights.end())
                    << what;
            } else {
                const Counts before = masterCounts();
                const ChildResult r = other(kOthers[op - 3]);
                ASSERT_NE(r.exitCode, kKilled) << what;
                for (const auto& [name, n] : difference(masterCounts(), before)) others[name] += n;
                for (const auto& [name, n] : before)
                    if (!masterCounts().contains(name)) others[name] -= n;
            }
        }
        const ChildResult last = nightly(0);
        ASSERT_EQ(last.exitCode, 0) << last.screen;
        check("the last night");
    }
}

INSTANTIATE_TEST_SUITE_P(Others, KilledNightThenOther, ::testing::ValuesIn(kOthers),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace korva::test
