// Missing, unreadable and read-only files and directories at the paths the programs open: each
// gives its message or its error code, and the master file is never damaged.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>

#include "run_binary.hpp"
#include "support/test_support.hpp"

namespace korva {
namespace {

using test::ChildOptions;
using test::ChildResult;
using test::record;

// One run of one program: what it is given, how its surroundings are spoiled, and what it must
// leave behind. In the rows that end in a runtime error, the exit code is the number shown on the
// screen.
struct AccessCase {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    // Sent to the program as its input; a \r ends a typed entry.
    std::string keys;
    std::string config;             // korva.cfg (empty: none)
    // Called after the good files are written and before the program starts, so it can remove,
    // replace or lock any of them.
    std::function<void()> arrange;  // makes the bad path
    int exitCode;
    const char* screenText;  // must appear on the final screen
    // Compared with the master as it was before arrange ran. It must therefore be false where
    // arrange itself removes or changes the master, and where the run is expected to update it, as
    // in BulletinCleanRun.
    bool masterUnchanged;
    // The last line on standard error, after the final screen; empty: none (the screen's last
    // row ends the output).
    std::string diagnostic = {};
};

// GoogleTest finds this by argument-dependent lookup and shows the row's name in its messages
// instead of a dump of the struct's bytes.
void PrintTo(const AccessCase& c, std::ostream* os) { *os << c.name; }

// The line after the final screen, if the run left one: it is the only line that begins with
// the program's name and a colon.
std::string diagnosticLine(const std::string& stderrText, const std::string& program) {
    // The search is for the last line that begins with the prefix, hence the newline put before
    // it. The result runs to the end of the text, so anything printed after the diagnostic makes
    // the caller's comparison fail.
    const std::string prefix = program + ": ";
    const auto start = stderrText.rfind('\n' + prefix);
    // With no newline before the prefix, the text may still open with it; rfind at position 0
    // tests just that.
    if (start == std::string::npos) return stderrText.rfind(prefix, 0) == 0 ? stderrText : "";
    // Skips the newline that was part of the search, so the result starts at the program's name.
    return stderrText.substr(start + 1);
}

// In order: the board's name, the master file, the download list, the bulletin to write, and a
// number. Rows that need a bad path or a bad number spell out their own variant.
const char* const kConfig = "Access BBS\r\ndlmast.mas\r\ndownload.txt\r\nbulletin.ans\r\n0\r\n";

class AccessTest : public test::TempDirTest, public ::testing::WithParamInterface<AccessCase> {};

// The order matters: good files first, then the copy of the master, then the damage, then the run.
// Afterwards the directory gets its full permissions back, because a row may have made it
// read-only and the checks below still work in it.
TEST_P(AccessTest, GivesItsMessageOrCode) {
    const AccessCase& c = GetParam();
    // Everything in the directory is reachable by the unprivileged user the programs run as.
    ::chmod(dir().c_str(), 0777);
    if (!c.config.empty()) test::writeFile("korva.cfg", c.config);
    test::writeMaster("dlmast.mas", {record("A.ZIP", 3, "910101"), record("B.ZIP", 0, "910512")});
    test::writeFile("download.txt", test::downloadListLine("(D)", "A.ZIP"));
    // An explicit chmod is not narrowed by the umask, so the unprivileged user can read and write
    // these files unless the row says otherwise. In rows without a configuration the call for
    // korva.cfg fails, and its result is ignored.
    for (const char* f : {"korva.cfg", "dlmast.mas", "download.txt"}) ::chmod(f, 0666);
    // Taken before arrange, so that the comparison at the end is with the good master.
    const std::string masterBefore = test::readFile("dlmast.mas");
    c.arrange();

    ChildOptions o;
    o.args = c.args;
    o.input = c.keys;
    // Root passes over permission bits, so the "Permission denied" rows would not fail as expected
    // if the programs ran with the rights of a root test run.
    o.asUnprivileged = true;
    ChildResult r = test::runChild(std::string(KORVA_BIN_DIR) + "/" + c.program, o);
    ::chmod(dir().c_str(), 0777);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.screen;
    EXPECT_NE(r.screen.find(c.screenText), std::string::npos) << "wanted: " << c.screenText << "\n" << r.screen;
    // The whole line is compared, with its newline: for BulletinUnreadableConfig it is "bulletin:
    // korva.cfg: Permission denied\n". A row without a diagnostic wants diagnosticLine to find
    // none.
    const std::string diagnostic = c.diagnostic.empty() ? "" : std::string(c.program) + ": " + c.diagnostic + "\n";
    EXPECT_EQ(diagnosticLine(r.screen, c.program), diagnostic) << r.screen;
    // The mode is set first, so that reading the file back does not depend on what the row did to
    // its permissions.
    if (c.masterUnchanged) {
        ::chmod("dlmast.mas", 0666);
        EXPECT_EQ(test::readFile("dlmast.mas"), masterBefore);
    }
}

// For rows whose bad path comes from the configuration, the arguments or the keys. A real function
// is needed, as calling an empty std::function throws.
void nothing() {}
void removeFile(const char* f) { std::remove(f); }

// The codes separate cases that the system words alike: a missing file gives 2 and a missing
// directory 3, though both diagnostics read "No such file or directory". A denied access or a
// directory in place of a file gives 5, an incomplete record 100, a malformed number 106. The same
// fault can end differently by program: without a master, bulletin says "File not found" and exits
// with 0, while the report listing stops with 2.
const AccessCase kCases[] = {
    // bulletin
    {"BulletinCleanRun", "bulletin", {}, "", kConfig, nothing, 0, "Bye", false},
    {"BulletinMalformedThreshold",
     "bulletin",
     {},
     "",
     "Access BBS\r\ndlmast.mas\r\ndownload.txt\r\nbulletin.ans\r\ntwo\r\n",
     nothing,
     106,
     "Runtime error 106",
     true,
     "korva.cfg line 5: \"two\" is not a number"},
    {"BulletinWithoutConfig",
     "bulletin",
     {},
     "",
     "",
     nothing,
     2,
     "Config File not found",
     true,
     "korva.cfg: No such file or directory"},
    {"BulletinUnreadableConfig",
     "bulletin",
     {},
     "",
     kConfig,
     [] { ::chmod("korva.cfg", 0); },
     2,
     "Config File not found",
     true,
     "korva.cfg: Permission denied"},
    {"BulletinMissingMaster",
     "bulletin",
     {},
     "",
     kConfig,
     [] { removeFile("dlmast.mas"); },
     0,
     "File not found",
     false},
    {"BulletinReadOnlyMaster",
     "bulletin",
     {},
     "",
     kConfig,
     [] { ::chmod("dlmast.mas", 0444); },
     5,
     "Runtime error 005",
     true,
     "dlmast.mas: Permission denied"},
    {"BulletinMissingDownloadList",
     "bulletin",
     {},
     "",
     kConfig,
     [] { removeFile("download.txt"); },
     2,
     "Runtime error 002",
     true,
     "download.txt: No such file or directory"},
    {"BulletinDownloadListInMissingDirectory",
     "bulletin",
     {},
     "",
     "Access BBS\r\ndlmast.mas\r\nnone/download.txt\r\nbulletin.ans\r\n0\r\n",
     nothing,
     3,
     "Runtime error 003",
     true,
     "none/download.txt: No such file or directory"},
    {"BulletinUnreadableDownloadList",
     "bulletin",
     {},
     "",
     kConfig,
     [] { ::chmod("download.txt", 0); },
     5,
     "Runtime error 005",
     true,
     "download.txt: Permission denied"},
    {"BulletinOutputInMissingDirectory",
     "bulletin",
     {"/B"},
     "",
     "Access BBS\r\ndlmast.mas\r\ndownload.txt\r\nnone/bulletin.ans\r\n0\r\n",
     nothing,
     3,
     "Runtime error 003",
     true,
     "none/bulletin.ans: No such file or directory"},
    {"BulletinReadOnlyDirectory",
     "bulletin",
     {},
     "",
     kConfig,
     [] { ::chmod(".", 0555); },
     5,
     "Runtime error 005",
     true,
     "dlmast.mas.lock: Permission denied"},
    {"BulletinOnlyWithoutMaster",
     "bulletin",
     {"/B"},
     "",
     kConfig,
     [] { removeFile("dlmast.mas"); },
     0,
     "File not found",
     false},
    {"BulletinMissingDirFile", "bulletin", {"/D"}, "nothing.dir\r", kConfig, nothing, 0, "File not found", true},
    {"BulletinUnreadableDirFile",
     "bulletin",
     {"/D"},
     "files.dir\r",
     kConfig,
     [] {
         // Written before its permissions are taken away, since a test run without root rights
         // could not open it for writing afterwards. The outcome wanted is the same message and
         // exit code as for a DIR file that does not exist.
         test::writeFile("files.dir", "NEW.ZIP      x          03-15-91\r\n");
         ::chmod("files.dir", 0);
     },
     0,
     "File not found",
     false},
    // report
    {"ReportWithoutConfig",
     "report",
     {},
     "",
     "",
     nothing,
     2,
     "Configuration file does not exist",
     true,
     "korva.cfg: No such file or directory"},
    {"ReportListingWithoutMaster",
     "report",
     {},
     " 1s",
     kConfig,
     [] { removeFile("dlmast.mas"); },
     2,
     "Runtime error 002",
     false,
     "dlmast.mas: No such file or directory"},
    {"ReportListingIncompleteMaster",
     "report",
     {},
     " 1s",
     kConfig,
     [] { test::writeFile("dlmast.mas", test::readFile("dlmast.mas") + "x"); },
     100,
     "Runtime error 100",
     false,
     "dlmast.mas: ends in an incomplete record"},
    {"ReportListingReadOnlyMaster",
     "report",
     {},
     " 1s",
     kConfig,
     [] { ::chmod("dlmast.mas", 0444); },
     5,
     "Runtime error 005",
     true,
     "dlmast.mas: Permission denied"},
    {"ReportMalformedTypedNumber",
     "report",
     {},
     " 4sx7\r",
     kConfig,
     nothing,
     106,
     "Runtime error 106",
     true,
     "the number of downloads typed, \"x7\", is not a number"},
    {"ReportPrinterIsADirectory",
     "report",
     {},
     " 1p",
     kConfig,
     [] { ::mkdir("LPT1", 0777); },
     5,
     "Runtime error 005",
     true,
     "LPT1: Is a directory"},
    {"ReportDeleteWithoutMasterOrCopy",
     "report",
     {},
     " 505\r",
     kConfig,
     [] { removeFile("dlmast.mas"); },
     2,
     "Runtime error 002",
     false,
     "dlmast.bac: No such file or directory"},
    {"ReportDeleteReadOnlyMaster",
     "report",
     {},
     " 505\r",
     kConfig,
     [] { ::chmod("dlmast.mas", 0444); },
     2,
     "Runtime error 002",
     true,
     "dlmast.bac: No such file or directory"},
    // logconv
    {"LogconvMissingLog", "logconv", {}, "none.log\rout.txt\r", "", nothing, 0, "", true},
    {"LogconvUnreadableLog",
     "logconv",
     {},
     "callers.log\rout.txt\r",
     "",
     [] {
         // The log has content, so the row is about access and not about an empty file. The run
         // must still end with 0 and no diagnostic, like the one with a missing log.
         test::writeFile("callers.log", "03-15-91  14:22   FIRST LAST\r\n      (D) FILE.ZIP Completed\r\n");
         ::chmod("callers.log", 0);
     },
     0,
     "",
     true},
    {"LogconvListInMissingDirectory",
     "logconv",
     {},
     "none.log\rnone/out.txt\r",
     "",
     nothing,
     3,
     "Runtime error 003",
     true,
     "none/out.txt: No such file or directory"},
    {"LogconvListIsADirectory",
     "logconv",
     {},
     "none.log\rsub\r",
     "",
     [] { ::mkdir("sub", 0777); },
     5,
     "Runtime error 005",
     true,
     "sub: Is a directory"},
};

// Paths longer than 30 characters on every path line of korva.cfg are used whole.
class ConfigPathTest : public test::TempDirTest {};

// The directory part alone has 35 characters. A path cut to 30 would end inside the directory's
// name, at "boards/the-harbour-light-file-", and lead to none of the files prepared here.
TEST_F(ConfigPathTest, LongPathsAreUsedWhole) {
    const std::string board = "boards/the-harbour-light-file-area/";
    // mkdir makes one level at a time, so the parent comes first; a failure stops the test, as
    // nothing after it could work.
    ASSERT_EQ(::mkdir("boards", 0777), 0);
    ASSERT_EQ(::mkdir(board.c_str(), 0777), 0);
    const std::string master = board + "dlmast-of-the-whole-file-area.mas";
    const std::string list = board + "download-2026-12-22-night.txt";
    const std::string bulletin = board + "bulletin-of-the-most-downloaded.ans";
    test::writeFile("korva.cfg", "Long BBS\r\n" + master + "\r\n" + list + "\r\n" + bulletin + "\r\n0\r\n");
    test::writeMaster(master, {record("A.ZIP       ", 3, "910101")});
    test::writeFile(list, test::downloadListLine("(D)", "A.ZIP"));
    ChildResult r = test::runChild(std::string(KORVA_BIN_DIR) + "/bulletin", {});
    EXPECT_EQ(r.exitCode, 0) << r.screen;
    // Shows that the bulletin's path was used whole; the merged master below shows it for the
    // other two.
    EXPECT_TRUE(test::fileExists(bulletin)) << r.screen;
    const auto merged = test::readMaster(master);
    // Still one record: the listed A.ZIP was matched to the blank-padded name in the master and
    // not appended as a second entry. The assertion also guards the access to merged[0].
    ASSERT_EQ(merged.size(), 1u);
    // 3 downloads in the master and 1 line in the list make 4.
    EXPECT_EQ(merged[0].downloads, 4);
}

// The row's name becomes the end of the test's name, as in
// Paths/AccessTest.GivesItsMessageOrCode/BulletinCleanRun. GoogleTest therefore needs each name to
// be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Paths, AccessTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace korva
