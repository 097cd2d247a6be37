/*
 * Starts the report program: the arguments are checked first, then the console is made, and the
 * whole interactive run goes through runProgram, whose result becomes the exit status.
 */
#include "common/version.hpp"
#include "platform/args.hpp"
#include "platform/console.hpp"
#include "platform/lock.hpp"
#include "platform/runtime.hpp"
#include "report/report.hpp"

namespace {

constexpr const char* kHelp =
    "usage: report\n"
    "Interactive listings of the file area's download statistics, on the screen\n"
    "or the printer (the file LPT1), and removal of a month's never-downloaded\n"
    "files from the master file.  Reads korva.cfg from the current directory;\n"
    "takes no arguments.  Needs a terminal of 80 columns and 25 rows (on 24 rows\n"
    "the last row is not shown).\n"
    "Exit status: 0 done, 2 no korva.cfg, 64 bad arguments, otherwise the\n"
    "run-time error code.\n";

}  // namespace

int main(int argc, char** argv) {
    const korva::ProgramInfo info{.name = "report", .synopsis = "", .version = korva::kSuiteVersion, .help = kHelp};
    // A status of 0 or more ends the program before the console is made; a negative one lets it go
    // on.
    if (int status = korva::checkArguments(argc, argv, info); status >= 0) return status;
    auto console = korva::makeConsole();
    // Keeps a reference to the console, so it must be destroyed first.
    korva::Report report(*console, "LPT1", korva::lockWaitSeconds(korva::kMasterLockWaitSeconds));
    return korva::runProgram(
        *console, [&report] { report.run(); }, "report");
}
