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

struct AccessCase {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    std::string keys;
    std::string config;                 // korva.cfg (empty: none)
    std::function<void()> arrange;      // makes the bad path
    int exitCode;
    const char* screenText;             // must appear on the final screen
    bool masterUnchanged;
};

const char* const kConfig = "Access BBS\r\ndlmast.mas\r\ndownload.txt\r\nbulletin.ans\r\n0\r\n";

class AccessTest : public test::TempDirTest, public ::testing::WithParamInterface<AccessCase> {};

TEST_P(AccessTest, GivesItsMessageOrCode) {
    const AccessCase& c = GetParam();
    // Everything in the directory is reachable by the unprivileged user the programs run as.
    ::chmod(dir().c_str(), 0777);
    if (!c.config.empty()) test::writeFile("korva.cfg", c.config);
    test::writeMaster("dlmast.mas", {record("A.ZIP", 3, "910101"), record("B.ZIP", 0, "910512")});
    test::writeFile("download.txt", test::downloadListLine("(D)", "A.ZIP"));
    for (const char* f : {"korva.cfg", "dlmast.mas", "download.txt"}) ::chmod(f, 0666);
    const std::string masterBefore = test::readFile("dlmast.mas");
    c.arrange();

    ChildOptions o;
    o.args = c.args;
    o.input = c.keys;
    o.asUnprivileged = true;
    ChildResult r = test::runChild(std::string(KORVA_BIN_DIR) + "/" + c.program, o);
    ::chmod(dir().c_str(), 0777);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.screen;
    EXPECT_NE(r.screen.find(c.screenText), std::string::npos) << "wanted: " << c.screenText << "\n" << r.screen;
    if (c.masterUnchanged) {
        ::chmod("dlmast.mas", 0666);
        EXPECT_EQ(test::readFile("dlmast.mas"), masterBefore);
    }
}

void nothing() {}
void removeFile(const char* f) { std::remove(f); }

const AccessCase kCases[] = {
    // bulletin
    {"BulletinWithoutConfig", "bulletin", {}, "", "", nothing, 0, "Config File not found", true},
    {"BulletinUnreadableConfig", "bulletin", {}, "", kConfig, [] { ::chmod("korva.cfg", 0); }, 0,
     "Config File not found", true},
    {"BulletinMissingMaster", "bulletin", {}, "", kConfig, [] { removeFile("dlmast.mas"); }, 0, "File not found",
     false},
    {"BulletinReadOnlyMaster", "bulletin", {}, "", kConfig, [] { ::chmod("dlmast.mas", 0444); }, 5,
     "Runtime error 005", true},
    {"BulletinMissingDownloadList", "bulletin", {}, "", kConfig, [] { removeFile("download.txt"); }, 2,
     "Runtime error 002", true},
    {"BulletinDownloadListInMissingDirectory", "bulletin", {}, "",
     "Access BBS\r\ndlmast.mas\r\nnone/download.txt\r\nbulletin.ans\r\n0\r\n", nothing, 3, "Runtime error 003", true},
    {"BulletinUnreadableDownloadList", "bulletin", {}, "", kConfig, [] { ::chmod("download.txt", 0); }, 5,
     "Runtime error 005", true},
    {"BulletinOutputInMissingDirectory", "bulletin", {"/B"}, "",
     "Access BBS\r\ndlmast.mas\r\ndownload.txt\r\nnone/bulletin.ans\r\n0\r\n", nothing, 3, "Runtime error 003", true},
    {"BulletinReadOnlyDirectory", "bulletin", {}, "", kConfig, [] { ::chmod(".", 0555); }, 5, "Runtime error 005",
     true},
    {"BulletinOnlyWithoutMaster", "bulletin", {"/B"}, "", kConfig, [] { removeFile("dlmast.mas"); }, 0,
     "File not found", false},
    {"BulletinMissingDirFile", "bulletin", {"/D"}, "nothing.dir\r", kConfig, nothing, 0, "File not found", true},
    {"BulletinUnreadableDirFile", "bulletin", {"/D"}, "files.dir\r", kConfig,
     [] {
         test::writeFile("files.dir", "NEW.ZIP      x          03-15-91\r\n");
         ::chmod("files.dir", 0);
     },
     0, "File not found", false},
    // report
    {"ReportWithoutConfig", "report", {}, "", "", nothing, 0, "Configuration file does not exist", true},
    {"ReportListingWithoutMaster", "report", {}, " 1s", kConfig, [] { removeFile("dlmast.mas"); }, 2,
     "Runtime error 002", false},
    {"ReportListingReadOnlyMaster", "report", {}, " 1s", kConfig, [] { ::chmod("dlmast.mas", 0444); }, 5,
     "Runtime error 005", true},
    {"ReportPrinterIsADirectory", "report", {}, " 1p", kConfig, [] { ::mkdir("LPT1", 0777); }, 5,
     "Runtime error 005", true},
    {"ReportDeleteWithoutMasterOrCopy", "report", {}, " 505\r", kConfig, [] { removeFile("dlmast.mas"); }, 2,
     "Runtime error 002", false},
    {"ReportDeleteReadOnlyMaster", "report", {}, " 505\r", kConfig, [] { ::chmod("dlmast.mas", 0444); }, 2,
     "Runtime error 002", true},
    // logconv
    {"LogconvMissingLog", "logconv", {}, "none.log\rout.txt\r", "", nothing, 0, "", true},
    {"LogconvUnreadableLog", "logconv", {}, "callers.log\rout.txt\r", "",
     [] {
         test::writeFile("callers.log", "03-15-91  14:22   FIRST LAST\r\n      (D) FILE.ZIP Completed\r\n");
         ::chmod("callers.log", 0);
     },
     0, "", true},
    {"LogconvListInMissingDirectory", "logconv", {}, "none.log\rnone/out.txt\r", "", nothing, 3,
     "Runtime error 003", true},
    {"LogconvListIsADirectory", "logconv", {}, "none.log\rsub\r", "", [] { ::mkdir("sub", 0777); }, 5,
     "Runtime error 005", true},
};

INSTANTIATE_TEST_SUITE_P(Paths, AccessTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace korva
