#include <unistd.h>

#include "platform/console.hpp"
#include "platform/terminal.hpp"

namespace korva {

// A terminal on standard input means an operator at the keyboard: draw on that terminal (never on
// standard output, which an empty path gives to a program's files).  Anything else is headless.
std::unique_ptr<Console> makeConsole() {
    if (::isatty(0) == 1) {
        if (auto terminal = TerminalConsole::openControllingTerminal()) return terminal;
    }
    return std::make_unique<HeadlessConsole>();
}

}  // namespace korva
