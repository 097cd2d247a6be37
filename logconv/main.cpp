#include "common/version.hpp"
#include "logconv/logconv.hpp"
#include "platform/console.hpp"
#include "platform/runtime.hpp"

namespace {

constexpr const char* kUsage =
    "Usage: logconv\n"
    "Turns the BBS's callers log into a download list, one line per completed download or\n"
    "upload.  Asks for the path of the callers log and of the download list to create; takes\n"
    "no arguments.\n";

}  // namespace

int main(int argc, char** argv) {
    if (korva::printInfoIfAsked(argc, argv, "logconv", korva::kSuiteVersion, kUsage)) return 0;
    auto console = korva::makeConsole();
    korva::LogConv logconv(*console);
    return korva::runProgram(*console, [&logconv] { logconv.run(); }, "logconv");
}
