/*
 * Matches the command line against two options that must stand alone, then refuses the first other
 * word starting with a dash, and returns an exit status or -1.
 */
#include "platform/args.hpp"

#include <cstring>
#include <string>

#include "platform/files.hpp"

namespace korva {

namespace {
void print(int fd, const std::string& text) { writeAll(fd, text.data(), text.size()); }
}  // namespace

int checkArguments(int argc, char** argv, const ProgramInfo& info) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        print(1, info.help);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        print(1, std::string(info.name) + " " + info.version + "\n");
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        // An empty argument passes, its first character being NUL; "--help x" fails, since argc is
        // 3.
        if (argv[i][0] != '-') continue;
        std::string usage = std::string("usage: ") + info.name;
        if (*info.synopsis != '\0') usage += std::string(" ") + info.synopsis;
        print(2, usage + "\nTry '" + info.name + " --help'\n");
        return kExitUsage;
    }
    return -1;
}

}  // namespace korva
