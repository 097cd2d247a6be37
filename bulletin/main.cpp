#include <memory>
#include <string>
#include <vector>

#include "bulletin/bulletin.hpp"
#include "common/version.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/lock.hpp"
#include "platform/runtime.hpp"

namespace {

constexpr const char* kUsage =
    "Usage: bulletin [/S | /B | /D]\n"
    "Counts the downloads of the download list into the master file and writes the bulletin\n"
    "of the most downloaded files.  Reads korva.cfg from the current directory.\n"
    "  (none)  read the download list, update the master file, write the bulletin\n"
    "  /S      the same, counting by the /S rules (DOWNLOADED lines carry their count)\n"
    "  /B      only write the bulletin from the master file\n"
    "  /D      add the files of a DIR listing (its path is asked for) to the master file\n"
    "Only the first two characters of the first argument count; case does not matter.\n";

}  // namespace

int main(int argc, char** argv) {
    if (korva::printInfoIfAsked(argc, argv, "bulletin", korva::kSuiteVersion, kUsage)) return 0;
    auto console = korva::makeConsole();
    korva::SystemClock clock;
    std::vector<std::string> args(argv + 1, argv + argc);
    // The file table is large; keep it off the stack.
    auto bulletin = std::make_unique<korva::Bulletin>(*console, clock, std::move(args),
                                                      korva::lockWaitSeconds(korva::kMasterLockWaitSeconds));
    return korva::runProgram(*console, [&bulletin] { bulletin->run(); }, "bulletin");
}
