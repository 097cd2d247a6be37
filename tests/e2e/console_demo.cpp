// A tiny program on the interactive console, driven by the end-to-end tests in tmux.
//   console_demo keys        coloured cells, then shows each key read ("0:72" for a key without
//                            a character) until 'q'; ends with the cursor mid-line
//   console_demo loop FILE   writes its process id to FILE, then rewrites a counter forever
//                            without reading a key (ended by a signal)
//   console_demo error       a run-time error after some output, with its diagnostic line
//   console_demo path        a typed path from column 75 of row 3 (so it wraps), then the file
//                            of that name created holding "ok", and the path's length in bytes
//   console_demo read FILE   writes its process id to FILE, then reads a file from standard
//                            input (an empty path), line by line
//   console_demo bottom      text on rows 24 and 25, ending with the cursor at the start of
//                            row 25
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/console.hpp"
#include "platform/error.hpp"
#include "platform/files.hpp"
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

void writePid(const char* pidFile) {
    std::ofstream f(pidFile);
    f << ::getpid() << '\n';
}

void loop(korva::Console& con, const char* pidFile) {
    writePid(pidFile);
    con.write("Counting:");
    for (unsigned long n = 0;; ++n) {
        con.gotoXY(11, 6);
        con.write(std::to_string(n % 1000000));
    }
}

void typedPath(korva::Console& con) {
    con.clrScr();
    con.gotoXY(69, 3);
    con.write("Path: ");
    const std::string path = con.readPath();
    korva::TextWriter out;
    out.create(path);
    out.writeLine("ok");
    out.close();
    con.write("Created, " + std::to_string(path.size()) + " bytes");
}

void readStandardInput(korva::Console& con, const char* pidFile) {
    writePid(pidFile);
    con.write("Reading standard input");
    con.present();  // a read of the terminal is no console operation: show the screen first
    korva::TextReader in;
    in.open("");
    for (int lines = 0; !in.eof(); ++lines) {
        in.readLine(80);
        con.gotoXY(1, 7);
        con.write("Lines: " + std::to_string(lines + 1));
    }
}

void bottomRows(korva::Console& con) {
    con.gotoXY(1, 24);
    con.write("Row 24 stays");
    con.gotoXY(1, 25);
    con.write("Row 25 is hidden on 24 rows");
    con.gotoXY(1, 25);
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "keys";
    auto console = korva::makeConsole();
    return korva::runProgram(
        *console,
        [&] {
            drawCells(*console);
            if (mode == "loop" && argc > 2) loop(*console, argv[2]);
            else if (mode == "error") {
                console->write("Failing");
                throw korva::RunError(korva::kFileNotFound, korva::Module::TextFile, korva::Op::OpenRead,
                                      "missing.txt: No such file or directory");
            } else if (mode == "path") {
                typedPath(*console);
            } else if (mode == "read" && argc > 2) {
                readStandardInput(*console, argv[2]);
            } else if (mode == "bottom") {
                bottomRows(*console);
            } else {
                showKeys(*console);
            }
        },
        "console_demo");
}
