// Writes that fail part-way: the Nth write to a file fails, for N = 1, 2, ... until the run
// succeeds.  Every failed run must end with the run-time error report (101), and the master
// file's previous content must survive, record for record, in the master file itself or in its
// backup copy.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "run_binary.hpp"
#include "support/test_support.hpp"

namespace korva {
namespace {

using test::ChildOptions;
using test::ChildResult;
using test::record;

class FaultTest : public test::TempDirTest {
protected:
    ChildResult run(const std::string& program, std::vector<std::string> args, std::string keys, int failAt) {
        ChildOptions o;
        o.args = std::move(args);
        o.input = std::move(keys);
        o.env["LD_PRELOAD"] = KORVA_FAILWRITE;
        o.env["KORVA_FAIL_WRITE"] = std::to_string(failAt);
        o.env["ASAN_OPTIONS"] = "verify_asan_link_order=0:detect_leaks=0";
        if (linkRefused_) o.env["KORVA_FAIL_LINK"] = "18";  // EXDEV: the backup is then a copy
        return test::runChild(std::string(KORVA_BIN_DIR) + "/" + program, o);
    }

    // A master file large enough that every copy of it takes several writes.
    std::vector<MasterRecord> bigMaster(int count) {
        std::vector<MasterRecord> rs;
        for (int i = 0; i < count; ++i) {
            // names padded to 12 characters, as the download list and the DIR import store them
            char name[32];
            std::snprintf(name, sizeof name, "F%04d.ZIP   ", i);
            // every tenth file is a never-downloaded upload of May
            bool may = i % 10 == 0;
            rs.push_back(record(name, static_cast<std::int16_t>(may ? 0 : i % 50 + 1), may ? "910512" : "910101"));
        }
        return rs;
    }

    void writeConfig() {
        test::writeFile("korva.cfg", "Fault BBS\r\ndlmast.mas\r\ndownload.txt\r\nbulletin.ans\r\n0\r\n");
    }

    // Runs `program` with the Nth write failing for N = 1, 2, ... until a run succeeds; checks
    // each failed run with `checkFailed` and returns the number of failed runs.
    template <class Setup, class Check>
    int failEachWrite(const std::string& program, std::vector<std::string> args, const std::string& keys, Setup setup,
                      Check checkFailed) {
        for (int n = 1; n < 200; ++n) {
            setup();
            ChildResult r = run(program, args, keys, n);
            if (r.exitCode == 0) return n - 1;
            EXPECT_EQ(r.exitCode, 101) << "write " << n << "\n" << r.screen;
            EXPECT_NE(r.screen.find("Runtime error 101 at "), std::string::npos) << "write " << n << "\n" << r.screen;
            // The last line names the file that could not be written and why.
            EXPECT_TRUE(r.screen.ends_with(": No space left on device\n")) << r.screen;
            EXPECT_NE(r.screen.rfind("\n" + program + ": "), std::string::npos) << r.screen;
            checkFailed(n);
            // A run that fails removes the file it was writing beside its target.
            for (const auto& e : std::filesystem::directory_iterator(".")) {
                const std::string name = e.path().filename().string();
                EXPECT_FALSE(name.front() == '.' && name.ends_with(".new")) << "write " << n << " left " << name;
            }
            if (::testing::Test::HasFailure()) return n;
        }
        ADD_FAILURE() << "the run never succeeded";
        return 0;
    }

    // The backup step links the master file where it can and writes a copy where the file system
    // refuses the link: both are run.
    bool linkRefused_ = false;
};

TEST_F(FaultTest, BulletinDefaultRunNeverLosesTheMasterFile) {
    const auto original = bigMaster(4000);
    const std::string originalBytes = test::masterBytes(original);
    std::string list;
    for (int i = 0; i < 300; ++i) list += test::downloadListLine("(D)", "F" + std::to_string(1000 + i * 7) + ".ZIP");
    list += test::downloadListLine("(U)", "NEWFILE.ZIP");
    auto setup = [&] {
        writeConfig();
        test::writeFile("dlmast.mas", originalBytes);
        test::writeFile("download.txt", list);
        std::remove("dlmast.tmp");
        std::remove("bulletin.ans");
    };
    for (const bool copied : {false, true}) {
        SCOPED_TRACE(copied ? "copied backup" : "linked backup");
        linkRefused_ = copied;
        int failures = failEachWrite("bulletin", {}, "", setup, [&](int n) {
            bool inMaster = test::readFile("dlmast.mas") == originalBytes;
            bool inBackup = test::readFile("dlmast.tmp") == originalBytes;
            EXPECT_TRUE(inMaster || inBackup) << "write " << n;
        });
        // The merge (several blocks) and the bulletin each failed at least once, and the copy.
        EXPECT_GE(failures, copied ? 4 : 3);
        auto merged = test::readMaster("dlmast.mas");
        ASSERT_EQ(merged.size(), original.size() + 1);
        EXPECT_EQ(test::readFile("dlmast.tmp"), originalBytes);
    }
}

TEST_F(FaultTest, BulletinDirImportNeverLosesTheMasterFile) {
    const std::string originalBytes = test::masterBytes(bigMaster(4000));
    std::string dir;
    for (int i = 0; i < 50; ++i) dir += "NEW" + std::to_string(100 + i) + ".ZIP     some description  03-15-91\r\n";
    auto setup = [&] {
        writeConfig();
        test::writeFile("dlmast.mas", originalBytes);
        test::writeFile("files.dir", dir);
        std::remove("dlmast.tmp");
    };
    failEachWrite("bulletin", {"/D"}, "files.dir\r", setup, [&](int n) {
        bool inMaster = test::readFile("dlmast.mas") == originalBytes;
        bool inBackup = test::readFile("dlmast.tmp") == originalBytes;
        EXPECT_TRUE(inMaster || inBackup) << "write " << n;
    });
    EXPECT_EQ(test::readMaster("dlmast.mas").size(), 4050u);
}

TEST_F(FaultTest, ReportDeleteStepNeverLosesTheMasterFile) {
    const auto original = bigMaster(4000);
    const std::string originalBytes = test::masterBytes(original);
    // title pause, menu 5, the month, then enough keys for every pause, then quit
    const std::string keys =
        " 5"
        "05\r" +
        std::string(200, ' ') + "q";
    auto setup = [&] {
        writeConfig();
        test::writeFile("dlmast.mas", originalBytes);
        std::remove("dlmast.bac");
    };
    for (const bool copied : {false, true}) {
        SCOPED_TRACE(copied ? "copied backup" : "linked backup");
        linkRefused_ = copied;
        int failures = failEachWrite("report", {}, keys, setup, [&](int n) {
            bool inMaster = test::readFile("dlmast.mas") == originalBytes;
            bool inBackup = test::readFile("dlmast.bac") == originalBytes;
            EXPECT_TRUE(inMaster || inBackup) << "write " << n;
        });
        EXPECT_GE(failures, copied ? 2 : 1);
        EXPECT_EQ(test::readMaster("dlmast.mas").size(), 3600u);
        EXPECT_EQ(test::readFile("dlmast.bac"), originalBytes);
    }
}

TEST_F(FaultTest, ReportPrinterFailureEndsTheRunAndLeavesTheMasterAlone) {
    const std::string originalBytes = test::masterBytes(bigMaster(4000));
    const std::string keys = " 1p" + std::string(10, ' ') + "q";
    int failures = failEachWrite(
        "report", {}, keys,
        [&] {
            writeConfig();
            test::writeFile("dlmast.mas", originalBytes);
            std::remove("LPT1");
        },
        [&](int n) { EXPECT_EQ(test::readFile("dlmast.mas"), originalBytes) << "write " << n; });
    EXPECT_GE(failures, 1);
    EXPECT_NE(test::readFile("LPT1").find("Total records   400"), std::string::npos);
}

// logconv over a callers log of 4000 calls: a list of about 3 blocks of the list's 256 KiB and
// a log of about 15 blocks of the reader's 64 KiB.
class LogconvFaultTest : public FaultTest {
protected:
    static constexpr std::size_t kListBlock = 256 * 1024;
    static constexpr std::size_t kLogBlock = 64 * 1024;
    static constexpr std::size_t kListLine = 66;

    void SetUp() override {
        FaultTest::SetUp();
        for (int call = 0; call < 4000; ++call) {
            char date[64];
            std::snprintf(date, sizeof date, "%02d-%02d-91  %02d:%02d   CALLER NUMBER%d Harbour Town", 1 + call % 12,
                          1 + call % 28, call % 24, call % 60, call % 97);
            log_ += std::string(65, '*') + "\r\n" + date + "\r\n      Time on: 12 min\r\n";
            for (int t = 0; t < call % 4 + 1; ++t)
                log_ += std::string("      ") + (t == 2 ? "(U)" : "(D)") + " FILE" + std::to_string(call % 300 + t) +
                        ".ZIP  42112 bytes\r\n";
            log_ += "      Logged off normally\r\n";
        }
        test::writeFile("callers.log", log_);
        const ChildResult whole = logconv(0, 0);
        ASSERT_EQ(whole.exitCode, 0) << whole.screen;
        list_ = test::readFile("download.txt");
        ASSERT_GT(list_.size(), 2 * kListBlock);
    }

    // logconv with the Nth write (or read) to a regular file failing; 0: none.
    ChildResult logconv(int failWrite, int failRead) {
        std::remove("download.txt");
        ChildOptions o;
        o.input = "callers.log\rdownload.txt\r";
        o.env["LD_PRELOAD"] = KORVA_FAILWRITE;
        o.env["KORVA_FAIL_WRITE"] = std::to_string(failWrite);
        o.env["KORVA_FAIL_READ"] = std::to_string(failRead);
        o.env["ASAN_OPTIONS"] = "verify_asan_link_order=0:detect_leaks=0";
        return test::runChild(std::string(KORVA_BIN_DIR) + "/logconv", o);
    }

    // The screen's rows of list lines, as a run shows them when its last converted line was
    // line `shown` (1-based) of the whole list: the lines since the screen was last cleared,
    // which it is after every 21st.
    std::string screenLines(std::size_t shown) const {
        std::string rows;
        for (std::size_t line = shown - shown % 21; line < shown; ++line) {
            std::string text = list_.substr(line * kListLine, 64);
            text.erase(text.find_last_not_of(' ') + 1);
            rows += text + "\n";
        }
        return rows;
    }

    std::string log_, list_;
};

TEST_F(LogconvFaultTest, AFailedListWriteEndsTheRunAtTheLineThatFilledTheBuffer) {
    // Write N sends the Nth full buffer, or the rest at the end: the list keeps the N - 1
    // buffers before, and the screen shows the lines up to the one whose characters filled
    // the buffer, that line not (or, at the end, every line).
    for (std::size_t n = 1; n * kListBlock < list_.size() + kListBlock; ++n) {
        const ChildResult r = logconv(static_cast<int>(n), 0);
        EXPECT_EQ(r.exitCode, 101) << "write " << n << "\n" << r.screen;
        EXPECT_TRUE(r.screen.ends_with("\nlogconv: download.txt: No space left on device\n")) << r.screen;
        EXPECT_EQ(test::readFile("download.txt"), list_.substr(0, (n - 1) * kListBlock)) << "write " << n;
        const std::size_t shown = n * kListBlock <= list_.size() ? (n * kListBlock - 1) / kListLine
                                                                 : list_.size() / kListLine;
        EXPECT_TRUE(r.screen.starts_with(screenLines(shown) + "Runtime error 101 at ")) << "write " << n << "\n"
                                                                                        << r.screen;
    }
}

TEST_F(LogconvFaultTest, AFailedListWriteComesBeforeALaterFailedRead) {
    // The first list block fills while the seventh block of the log is converted: a read that
    // fails after that (the next one included) is never reached, and the run ends as with the
    // failed write alone.
    const ChildResult alone = logconv(1, 0);
    ASSERT_EQ(alone.exitCode, 101) << alone.screen;
    ASSERT_EQ(logconv(1, 7).exitCode, 100);
    for (const int read : {8, 9, 15}) {
        const ChildResult r = logconv(1, read);
        EXPECT_EQ(r.exitCode, 101) << "read " << read << "\n" << r.screen;
        EXPECT_EQ(r.screen, alone.screen) << "read " << read;
        EXPECT_EQ(test::readFile("download.txt"), "") << "read " << read;
    }
}

TEST_F(LogconvFaultTest, AFailedLogReadEndsTheRunAfterTheBlocksBefore) {
    // Read N reads the Nth block of the log: the lines that ended in the blocks before it are
    // converted, listed and shown, and the run ends with the read error.
    for (const std::size_t n : {1u, 2u, 7u, 15u}) {
        ASSERT_LT(n * kLogBlock, log_.size());
        const ChildResult r = logconv(0, static_cast<int>(n));
        EXPECT_EQ(r.exitCode, 100) << "read " << n << "\n" << r.screen;
        EXPECT_TRUE(r.screen.ends_with("\nlogconv: callers.log: Input/output error\n")) << r.screen;
        // The log up to the last line end in the blocks read.
        const std::size_t end = log_.rfind("\r\n", (n - 1) * kLogBlock - std::min<std::size_t>((n - 1) * kLogBlock, 2));
        const std::string before = n == 1 || end == std::string::npos ? "" : log_.substr(0, end + 2);
        std::size_t transfers = 0;
        for (std::size_t at = before.find(" (D) "); at != std::string::npos; at = before.find(" (D) ", at + 1))
            ++transfers;
        for (std::size_t at = before.find(" (U) "); at != std::string::npos; at = before.find(" (U) ", at + 1))
            ++transfers;
        EXPECT_EQ(test::readFile("download.txt"), list_.substr(0, transfers * kListLine)) << "read " << n;
        EXPECT_TRUE(r.screen.starts_with(screenLines(transfers) + "Runtime error 100 at ")) << "read " << n << "\n"
                                                                                            << r.screen;
    }
}

TEST_F(FaultTest, BulletinToAFullStandardOutput) {
    test::writeFile("korva.cfg", "Fault BBS\r\ndlmast.mas\r\ndownload.txt\r\n\r\n0\r\n");
    test::writeMaster("dlmast.mas", bigMaster(100));
    ChildOptions o;
    o.args = {"/B"};
    o.stdoutPath = "/dev/full";
    ChildResult r = test::runChild(std::string(KORVA_BIN_DIR) + "/bulletin", o);
    EXPECT_EQ(r.exitCode, 101) << r.screen;
    EXPECT_NE(r.screen.find("Runtime error 101 at "), std::string::npos) << r.screen;
    EXPECT_TRUE(r.screen.ends_with("\nbulletin: standard output: No space left on device\n")) << r.screen;
}

}  // namespace
}  // namespace korva
