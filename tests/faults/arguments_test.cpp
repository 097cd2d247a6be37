// The command line of the real programs: an option other than --help or --version alone is
// refused with the usage on standard error and exit status 64, before anything is drawn or any
// file is opened; --help and --version print on standard output and touch nothing either.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "run_binary.hpp"
#include "support/test_support.hpp"

namespace korva {
namespace {

struct ArgumentCase {
    const char* program;
    std::vector<std::string> args;
    int exitCode;
    // Standard output, or its first line for --help.
    const char* output;
    // Standard error in full.
    const char* errors;
};

void PrintTo(const ArgumentCase& c, std::ostream* os) {
    *os << c.program;
    for (const auto& a : c.args) *os << " '" << a << "'";
}

const char* const kBulletinUsage = "usage: bulletin [/B | /D | /S]\nTry 'bulletin --help'\n";
const char* const kReportUsage = "usage: report\nTry 'report --help'\n";
const char* const kLogconvUsage = "usage: logconv\nTry 'logconv --help'\n";

const ArgumentCase kCases[] = {
    {"bulletin", {"-h"}, 64, "", kBulletinUsage},
    {"bulletin", {"--dry-run"}, 64, "", kBulletinUsage},
    {"bulletin", {"--help", "extra"}, 64, "", kBulletinUsage},
    {"bulletin", {"/B", "--help"}, 64, "", kBulletinUsage},
    {"bulletin", {"--version", "--help"}, 64, "", kBulletinUsage},
    {"bulletin", {"-"}, 64, "", kBulletinUsage},
    {"bulletin", {"--"}, 64, "", kBulletinUsage},
    {"bulletin", {"--HELP"}, 64, "", kBulletinUsage},
    {"bulletin", {"-B"}, 64, "", kBulletinUsage},
    {"report", {"-x"}, 64, "", kReportUsage},
    {"report", {"--help", "--help"}, 64, "", kReportUsage},
    {"report", {"word", "-v"}, 64, "", kReportUsage},
    {"logconv", {"--version", "2"}, 64, "", kLogconvUsage},
    {"logconv", {"-"}, 64, "", kLogconvUsage},
    {"bulletin", {"--help"}, 0, "usage: bulletin [/B | /D | /S]", ""},
    {"report", {"--help"}, 0, "usage: report", ""},
    {"logconv", {"--help"}, 0, "usage: logconv", ""},
    {"bulletin", {"--version"}, 0, "bulletin " KORVA_VERSION "\n", ""},
    {"report", {"--version"}, 0, "report " KORVA_VERSION "\n", ""},
    {"logconv", {"--version"}, 0, "logconv " KORVA_VERSION "\n", ""},
};

// Every file of the directory with its bytes.
std::map<std::string, std::string> snapshot() {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator("."))
        files[e.path().string()] = e.is_regular_file() ? test::readFile(e.path().string()) : "";
    return files;
}

class ArgumentTest : public test::TempDirTest, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(ArgumentTest, RefusedOrAnsweredWithoutTouchingAFile) {
    const ArgumentCase& c = GetParam();
    // A whole board: a run that started its work would read korva.cfg, copy the master file,
    // write a bulletin, or (logconv, with its answers on standard input) create a list.
    test::writeFile("korva.cfg", "Args BBS\r\ndlmast.mas\r\ndownload.txt\r\nbulletin.ans\r\n0\r\n");
    test::writeMaster("dlmast.mas", {test::record("A.ZIP", 3, "910101")});
    test::writeFile("download.txt", test::downloadListLine("(D)", "A.ZIP"));
    test::writeFile("callers.log", "03-15-91  14:22   FIRST LAST\r\n      (D) FILE.ZIP Completed\r\n");
    const auto before = snapshot();

    test::ChildOptions o;
    o.args = c.args;
    o.input = "callers.log\rout.txt\r 1sq";
    test::ChildResult r = test::runChild(std::string(KORVA_BIN_DIR) + "/" + c.program, o);

    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.screen, c.errors);  // the screen is never drawn
    if (c.exitCode == 0 && c.args[0] == "--help") {
        EXPECT_EQ(r.output.substr(0, r.output.find('\n')), c.output);
        std::size_t start = 0;
        while (start < r.output.size()) {
            const std::size_t end = r.output.find('\n', start);
            EXPECT_LE(end - start, 80u) << r.output.substr(start, end - start);
            start = end + 1;
        }
    } else {
        EXPECT_EQ(r.output, c.output);
    }
    EXPECT_EQ(snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(CommandLine, ArgumentTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ArgumentCase>& p) {
                             std::string name = p.param.program;
                             for (const auto& a : p.param.args) {
                                 name += '_';
                                 for (char ch : a) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : 'x';
                             }
                             return name + "_" + std::to_string(p.index);
                         });

}  // namespace
}  // namespace korva
