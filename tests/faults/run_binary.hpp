// Runs one of the suite's programs as a child process, for the fault and file-access tests.
#pragma once

#include <map>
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
    std::string input;                        // bytes on standard input (the keys)
    std::map<std::string, std::string> env;   // added to the environment
    bool asUnprivileged = false;              // run as user "nobody" when we are root
    std::string stdoutPath;                   // standard output goes to this file when set
};

// Runs `program` (a path) in the current directory.
ChildResult runChild(const std::string& program, const ChildOptions& options);

}  // namespace korva::test
