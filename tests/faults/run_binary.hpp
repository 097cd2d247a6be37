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

// A download-list line as the log converter writes it: 64 characters and CR LF.
inline std::string downloadListLine(const std::string& kind, const std::string& file) {
    std::string line = kind + ",FIRST LAST ,03-15-1991,14:22," + file + " ,y, 0 , 227";
    line.resize(64, ' ');
    return line + "\r\n";
}

// Runs `program` (a path) in the current directory.
ChildResult runChild(const std::string& program, const ChildOptions& options);

}  // namespace korva::test
