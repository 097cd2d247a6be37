// Runs that are killed at any moment: at each file operation in turn (SIGKILL at the Nth write,
// fsync or rename), and by SIGTERM at random moments of a large run; then ordinary runs.  After
// each, the master file holds the old content plus the merges of the runs that finished (the
// killed run's own merge included when it was killed after replacing the master file), and the
// ordinary runs leave no temporary file behind.  Also two bulletin runs started together.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "run_binary.hpp"
#include "support/test_support.hpp"

namespace korva {
namespace {

using test::ChildOptions;
using test::ChildResult;
using test::record;

struct Scenario {
    const char* name;
    const char* program;
    std::vector<std::string> args = {};
    std::string keys = {};
    std::map<std::string, std::string> env = {};
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

// Title pause, menu 5, the month, keys for every page pause, then quit.
const std::string kDeleteKeys =
    " 5"
    "05\r" +
    std::string(400, ' ') + "q";

const Scenario kScenarios[] = {
    {.name = "BulletinDefault", .program = "bulletin"},
    {.name = "BulletinSlashS", .program = "bulletin", .args = {"/S"}},
    {.name = "BulletinDirImport", .program = "bulletin", .args = {"/D"}, .keys = "files.dir\r"},
    {.name = "ReportDelete", .program = "report", .keys = kDeleteKeys},
    // The backup as a copy, where the file system refuses a hard link to the master file.
    {.name = "BulletinDefaultCopiedBackup",
     .program = "bulletin",
     .env = {{"LD_PRELOAD", KORVA_FAILWRITE}, {"KORVA_FAIL_LINK", "18"}}},
    {.name = "ReportDeleteCopiedBackup",
     .program = "report",
     .keys = kDeleteKeys,
     .env = {{"LD_PRELOAD", KORVA_FAILWRITE}, {"KORVA_FAIL_LINK", "18"}}},
};

class CrashTest : public test::TempDirTest {
protected:
    // Empties the directory and writes the inputs: korva.cfg, a master file of `records`
    // records (every tenth a never-downloaded upload of May), a download list and a DIR file.
    void reset(int records) {
        for (const auto& e : std::filesystem::directory_iterator(".")) std::filesystem::remove_all(e.path());
        test::writeFile("korva.cfg", "Crash BBS\r\ndlmast.mas\r\ndownload.txt\r\nbulletin.ans\r\n0\r\n");
        if (masterBytes_.size() != static_cast<std::size_t>(records) * kMasterRecordSize) {
            std::vector<MasterRecord> rs;
            for (int i = 0; i < records; ++i) {
                char name[32];
                std::snprintf(name, sizeof name, "F%06d.ZIP", i);
                const bool may = i % 10 == 0;
                rs.push_back(record(name, static_cast<std::int16_t>(may ? 0 : i % 50 + 1), may ? "910512" : "910101"));
            }
            masterBytes_ = test::masterBytes(rs);
        }
        test::writeFile("dlmast.mas", masterBytes_);
        std::string list;
        for (int i = 0; i < 300; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "F%06d.ZIP", (i * 7919) % records);
            list += test::downloadListLine("(D)", name);
        }
        list += test::downloadListLine("(U)", "NEWFILE.ZIP");
        test::writeFile("download.txt", list);
        std::string dir;
        for (int i = 0; i < 50; ++i) dir += "NEW" + std::to_string(100 + i) + ".ZIP     a description 03-15-91\r\n";
        test::writeFile("files.dir", dir);
    }

    ChildResult run(const Scenario& s, std::map<std::string, std::string> env = {}, int signal = 0,
                    std::chrono::microseconds after = {}) {
        ChildOptions o;
        o.args = s.args;
        o.input = s.keys;
        o.env = s.env;
        o.env.merge(env);
        if (o.env.contains("LD_PRELOAD")) o.env["ASAN_OPTIONS"] = "verify_asan_link_order=0:detect_leaks=0";
        o.signal = signal;
        o.signalAfter = after;
        return test::runChild(std::string(KORVA_BIN_DIR) + "/" + s.program, o);
    }

    // The master file after 0, 1, 2 and 3 ordinary runs from the inputs.
    std::vector<std::string> states(const Scenario& s, int records) {
        reset(records);
        std::vector<std::string> out{test::readFile("dlmast.mas")};
        for (int k = 1; k <= 3; ++k) {
            ChildResult r = run(s);
            EXPECT_EQ(r.exitCode, 0) << r.screen;
            out.push_back(test::readFile("dlmast.mas"));
        }
        EXPECT_NE(out[0], out[1]) << "the run changes nothing";
        return out;
    }

    // Index of the master file's content among `states` after the killed run: 0 or 1.
    static int stateAfterKill(const std::vector<std::string>& states) {
        const std::string now = test::readFile("dlmast.mas");
        for (int k = 0; k < 2; ++k)
            if (now == states[static_cast<std::size_t>(k)]) return k;
        return -1;
    }

    static std::vector<std::string> temporaryFiles() {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(".")) {
            const std::string name = e.path().filename().string();
            if (name.front() == '.' && name.ends_with(".new")) out.push_back(name);
        }
        return out;
    }

    // `count` ordinary runs after a killed run that left the master file in state k: each
    // brings it one state further and leaves no temporary file.
    void runOnAfterKill(const Scenario& s, const std::vector<std::string>& states, int k, int count,
                        const std::string& what) {
        for (int again = 1; again <= count; ++again) {
            ChildResult r = run(s);
            ASSERT_EQ(r.exitCode, 0) << what << ", ordinary run " << again << "\n" << r.screen;
            ASSERT_EQ(test::readFile("dlmast.mas"), states[static_cast<std::size_t>(k + again)])
                << what << ", ordinary run " << again;
            ASSERT_EQ(temporaryFiles(), std::vector<std::string>{}) << what << ", ordinary run " << again;
            if (std::string(s.program) == "bulletin" && again == 1) {
                ASSERT_EQ(test::readFile("dlmast.tmp"), states[static_cast<std::size_t>(k)]) << what;
            }
        }
    }

    std::string masterBytes_;
};

class KillEachOperation : public CrashTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(KillEachOperation, LosesNoRecord) {
    const Scenario& s = GetParam();
    constexpr int kRecords = 4000;  // several blocks for every copy
    const auto st = states(s, kRecords);
    int operations = 0;
    for (int n = 1; n < 400; ++n) {
        reset(kRecords);
        ChildResult killed = run(s, {{"LD_PRELOAD", KORVA_FAILWRITE}, {"KORVA_KILL_AT", std::to_string(n)}});
        if (killed.exitCode == 0) {
            operations = n - 1;
            break;
        }
        const std::string what = "killed at operation " + std::to_string(n);
        ASSERT_EQ(killed.exitCode, 128 + SIGKILL) << what << "\n" << killed.screen;
        const int k = stateAfterKill(st);
        ASSERT_GE(k, 0) << what << ": the master file is neither the old nor the new one";
        runOnAfterKill(s, st, k, 2, what);
    }
    // The backup, the master file (and the bulletin) each take writes, a sync and a rename.
    EXPECT_GE(operations, 8);
}

INSTANTIATE_TEST_SUITE_P(Runs, KillEachOperation, ::testing::ValuesIn(kScenarios),
                         [](const auto& param) { return std::string(param.param.name); });

class SigtermAtRandom : public CrashTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(SigtermAtRandom, LosesNoRecord) {
    const Scenario& s = GetParam();
    constexpr int kRecords = 100000;
    const auto st = states(s, kRecords);
    // The run's length: the shortest of three, so that one slow run (a busy disk's sync) does not
    // put most of the signals after the end of the runs that follow.
    auto whole = std::chrono::microseconds::max();
    for (int i = 0; i < 3; ++i) {
        reset(kRecords);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(run(s).exitCode, 0);
        whole = std::min(
            whole, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start));
    }
    std::mt19937 random(20261222);
    std::uniform_int_distribution<long long> moment(0, whole.count());
    int killed = 0;
    // Twenty rounds, and more (up to sixty) while fewer than five signals came in time.
    for (int i = 0; i < 60 && (i < 20 || killed < 5); ++i) {
        reset(kRecords);
        const std::chrono::microseconds after(moment(random));
        ChildResult r = run(s, {}, SIGTERM, after);
        const std::string what = "SIGTERM after " + std::to_string(after.count()) + " us";
        ASSERT_TRUE(r.exitCode == 0 || r.exitCode == 128 + SIGTERM) << what << ": " << r.exitCode << "\n" << r.screen;
        killed += r.exitCode != 0;
        const int k = stateAfterKill(st);
        ASSERT_GE(k, 0) << what << ": the master file is neither the old nor the new one";
        runOnAfterKill(s, st, k, 1, what);
    }
    EXPECT_GE(killed, 5) << "the signals came too late to test anything";
}

INSTANTIATE_TEST_SUITE_P(Runs, SigtermAtRandom, ::testing::Values(kScenarios[0], kScenarios[3]),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(CrashTest, TwoBulletinRunsAtOnceBothCount) {
    const Scenario& s = kScenarios[0];
    constexpr int kRecords = 20000;
    const auto st = states(s, kRecords);
    const std::string program = std::string(KORVA_BIN_DIR) + "/bulletin";
    for (int i = 0; i < 15; ++i) {
        reset(kRecords);
        ChildOptions o;
        test::RunningChild a = test::startChild(program, o);
        test::RunningChild b = test::startChild(program, o);
        ChildResult ra = test::waitChild(a, o);
        ChildResult rb = test::waitChild(b, o);
        ASSERT_EQ(ra.exitCode, 0) << ra.screen;
        ASSERT_EQ(rb.exitCode, 0) << rb.screen;
        ASSERT_EQ(test::readFile("dlmast.mas"), st[2]) << "round " << i;
        ASSERT_EQ(test::readFile("dlmast.tmp"), st[1]) << "round " << i;
        ASSERT_EQ(temporaryFiles(), std::vector<std::string>{}) << "round " << i;
    }
}

}  // namespace
}  // namespace korva
