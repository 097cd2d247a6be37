/*
 * Runs the log converter as a command: the arguments are settled first, then a console is made and
 * the conversion runs under runProgram, whose result becomes the exit status.
 */
#include "common/version.hpp"
#include "logconv/logconv.hpp"
#include "platform/args.hpp"
#include "platform/console.hpp"
#include "platform/runtime.hpp"

namespace {

constexpr const char* kHelp =
    "usage: logconv\n"
    "Turns the BBS's callers log into a download list, one line per completed\n"
    "download or upload.  Asks for the path of the callers log and of the\n"
    "download list to create; takes no arguments.\n"
    "Exit status: 0 done, 64 bad arguments, 130 input ended, otherwise the\n"
    "run-time error code.\n"
    "Example:  printf 'callers.log\\rdownload.txt\\r' | logconv\n";

}  // namespace

int main(int argc, char** argv) {
    const korva::ProgramInfo info{.name = "logconv", .synopsis = "", .version = korva::kSuiteVersion, .help = kHelp};
    // Zero and above is a finished run's exit status, such as 0 after --help; -1 lets the program
    // go on.
    if (int status = korva::checkArguments(argc, argv, info); status >= 0) return status;
    auto console = korva::makeConsole();
    korva::LogConv logconv(*console);
    return korva::runProgram(
        *console, [&logconv] { logconv.run(); }, "logconv");
}
