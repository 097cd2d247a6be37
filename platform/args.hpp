// The command line of the three programs, looked at before anything is drawn or opened.
#pragma once

namespace korva {

// Exit status of a run refused because of its command line (EX_USAGE of sysexits).
constexpr int kExitUsage = 64;

struct ProgramInfo {
    const char* name;      // "bulletin"
    const char* synopsis;  // what follows the name on the usage line: "[/B | /D | /S]", or ""
    const char* version;
    const char* help;  // the --help text, lines within 80 columns, ending with a line end
};

// Decides what the command line asks for before the console is made:
// - "--help" or "--version" as the only argument prints the help text or "<name> <version>" on
//   standard output and gives 0;
// - any other argument that begins with "-" (options are not this suite's way: its words are
//   /B, /D and /S) prints "usage: <name> <synopsis>" and "Try '<name> --help'" on standard error
//   and gives kExitUsage;
// - otherwise gives -1: the program runs, and the words keep their meaning.
// No file is opened and nothing is drawn in the first two cases.
int checkArguments(int argc, char** argv, const ProgramInfo& info);

}  // namespace korva
