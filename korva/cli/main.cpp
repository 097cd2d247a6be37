#include <unistd.h>

#include <iostream>

#include "korva/cli/app.hpp"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    korva::cli::Io io{.out = std::cout, .err = std::cerr, .errIsTerminal = ::isatty(STDERR_FILENO) == 1, .in = &std::cin};
    korva::cli::describeTerminal(io);
    return korva::cli::run(argc, argv, io);
}
