/*
 * Turns the command line into one bulletin run and its exit status. The arguments are checked
 * first, and a status of zero or more from that check ends the program before a console is made.
 * Otherwise the console, the clock and the arguments go into one Bulletin object, whose run is
 * handed to runProgram, and the status that returns is the program's own.
 */
#include <memory>
#include <string>
#include <vector>

#include "bulletin/bulletin.hpp"
#include "common/version.hpp"
#include "platform/args.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/lock.hpp"
#include "platform/runtime.hpp"

namespace {

constexpr const char* kHelp =
    "usage: bulletin [/B | /D | /S]\n"
    "Counts the downloads of the download list into the master file and writes\n"
    "the bulletin of the most downloaded files.  Reads korva.cfg from the current\n"
    "directory.\n"
    "  (none)  read the download list, update the master file, write the bulletin\n"
    "  /S      the same, counting by the /S rules (DOWNLOADED lines carry counts)\n"
    "  /B      only write the bulletin from the master file\n"
    "  /D      add the files of a DIR listing (its path is asked for) to the\n"
    "          master file\n"
    "Only the first two characters of the first argument count, in either case.\n"
    "Exit status: 0 done, 2 no korva.cfg, 64 bad arguments, otherwise the\n"
    "run-time error code.\n"
    "Example, every night from cron:\n"
    "  cd /srv/bbs && bulletin </dev/null 2>>bulletin.log\n";

}  // namespace

int main(int argc, char** argv) {
    const korva::ProgramInfo info{
        .name = "bulletin", .synopsis = "[/B | /D | /S]", .version = korva::kSuiteVersion, .help = kHelp};
    if (int status = korva::checkArguments(argc, argv, info); status >= 0) return status;
    // Bulletin keeps references to the console and the clock, so both are declared before it and
    // destroyed after it.
    auto console = korva::makeConsole();
    korva::SystemClock clock;
    // The program name is left out, so element 0 is the switch that Bulletin::run tests.
    std::vector<std::string> args(argv + 1, argv + argc);
    // The file table is large; keep it off the stack.
    auto bulletin = std::make_unique<korva::Bulletin>(*console, clock, std::move(args),
                                                      korva::lockWaitSeconds(korva::kMasterLockWaitSeconds));
    return korva::runProgram(
        *console, [&bulletin] { bulletin->run(); }, "bulletin");
}
