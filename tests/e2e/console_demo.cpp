// A tiny program on the interactive console, driven by the end-to-end tests in tmux.
//   console_demo keys        coloured cells, then shows each key read ("0:72" for a key without
//                            a character) until 'q'; ends with the cursor mid-line
//   console_demo loop FILE   writes its process id to FILE, then rewrites a counter forever
//                            without reading a key (ended by a signal)
//   console_demo error       a run-time error after some output
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/console.hpp"
#include "platform/error.hpp"
#include "platform/runtime.hpp"

namespace {

void drawCells(korva::Console& con) {
    con.textBackground(1);
    con.textColor(14);
    con.write("Korva console demo");
    con.textBackground(0);
    con.gotoXY(5, 2);
    con.textColor(12);
    con.write("Red");
    con.gotoXY(10, 2);
    con.textColor(5 + 16);  // magenta, blinking
    con.write("Blink");
    con.gotoXY(1, 3);
    con.textColor(7);
    con.write("Grey");
    con.gotoXY(1, 4);
    con.textBackground(3);
    con.textColor(15);
    con.write("\xC9\xCD\xBB\xB0\xB1\xB2");  // frame corners and shades
    con.textBackground(0);
    con.textColor(10);
    con.gotoXY(1, 6);
}

void showKeys(korva::Console& con) {
    con.write("Keys: ");
    for (;;) {
        korva::Key k = con.readWholeKey();
        if (k.ch == 'q') break;
        std::string shown = k.extended() ? "0:" + std::to_string(k.scan) : std::to_string(k.ch);
        con.write("[" + shown + "]");
    }
    con.textColor(15);
    con.write("Done");
}

void loop(korva::Console& con, const char* pidFile) {
    {
        std::ofstream f(pidFile);
        f << ::getpid() << '\n';
    }
    con.write("Counting:");
    for (unsigned long n = 0;; ++n) {
        con.gotoXY(11, 6);
        con.write(std::to_string(n % 1000000));
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "keys";
    auto console = korva::makeConsole();
    return korva::runProgram(*console, [&] {
        drawCells(*console);
        if (mode == "loop" && argc > 2) loop(*console, argv[2]);
        else if (mode == "error") {
            console->write("Failing");
            throw korva::RunError(korva::kFileNotFound, korva::Module::TextFile, korva::Op::OpenRead);
        } else showKeys(*console);
    });
}
