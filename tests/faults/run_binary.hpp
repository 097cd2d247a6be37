// Runs one of the suite's programs as a child process, for the fault and file-access tests.
#pragma once

#include <chrono>
#include <map>
#include <sys/types.h>
#include <string>
#include <vector>

namespace korva::test {

struct ChildResult {
    int exitCode = -1;
    std::string screen;  // what the headless console wrote to standard error
    std::string output;  // standard output
};

struct ChildOptions {
    std::vector<std::string> args;
    std::string input;                       // bytes on standard input (the keys)
    std::map<std::string, std::string> env;  // added to the environment
    bool asUnprivileged = false;             // run as user "nobody" when we are root
    std::string stdoutPath;                  // standard output goes to this file when set
    int signal = 0;                          // sent to the child this long after its start
    std::chrono::microseconds signalAfter{0};
};

// A child started by startChild, to be collected by waitChild.
struct RunningChild {
    pid_t pid = -1;
    int out = -1, err = -1;
    std::chrono::steady_clock::time_point started;
};

// A download-list line as the log converter writes it: 64 characters and CR LF.
inline std::string downloadListLine(const std::string& kind, const std::string& file) {
    std::string line = kind + ",FIRST LAST ,03-15-1991,14:22," + file + " ,y, 0 , 227";
    line.resize(64, ' ');
    return line + "\r\n";
}

// Runs `program` (a path) in the current directory and waits for it.  The exit code is the
// child's, or 128 + the signal that ended it.
ChildResult runChild(const std::string& program, const ChildOptions& options);
// The same in two halves, for children that run at the same time.
RunningChild startChild(const std::string& program, const ChildOptions& options);
ChildResult waitChild(RunningChild& child, const ChildOptions& options);

}  // namespace korva::test
