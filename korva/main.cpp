#include <unistd.h>

#include <iostream>

#include "korva/app.hpp"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    return korva::cli::run(argc, argv,
                           {.out = std::cout, .err = std::cerr, .errIsTerminal = ::isatty(STDERR_FILENO) == 1});
}
