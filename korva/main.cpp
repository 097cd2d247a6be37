/*
 * Gathers the process's standard streams into one Io, passes it through describeTerminal, and
 * exits with run's result.
 */
#include <unistd.h>

#include <iostream>

#include "korva/app.hpp"
#include "platform/terminal.hpp"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    korva::cli::Io io{.out = std::cout, .err = std::cerr, .errIsTerminal = korva::isTerminal(STDERR_FILENO), .in = &std::cin};
    korva::cli::describeTerminal(io);
    return korva::cli::run(argc, argv, io);
}
