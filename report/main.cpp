#include "common/version.hpp"
#include "platform/console.hpp"
#include "platform/lock.hpp"
#include "platform/runtime.hpp"
#include "report/report.hpp"

namespace {

constexpr const char* kUsage =
    "Usage: report\n"
    "Interactive listings of the file area's download statistics, on the screen or the\n"
    "printer (the file LPT1), and removal of a month's never-downloaded files from the\n"
    "master file.  Reads korva.cfg from the current directory; takes no arguments.\n";

}  // namespace

int main(int argc, char** argv) {
    if (korva::printInfoIfAsked(argc, argv, "report", korva::kSuiteVersion, kUsage)) return 0;
    auto console = korva::makeConsole();
    korva::Report report(*console, "LPT1", korva::lockWaitSeconds(korva::kMasterLockWaitSeconds));
    return korva::runProgram(*console, [&report] { report.run(); }, "report");
}
