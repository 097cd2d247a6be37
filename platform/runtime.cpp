#include "platform/runtime.hpp"

#include <cstring>
#include <string>

#include "platform/files.hpp"

namespace korva {

void showRunError(Console& console, const RunError& error) {
    Screen& s = console.screen();
    // The report is not bound to a text window: it goes on the whole screen at the cursor.
    int col = s.cursorCol(), row = s.cursorRow();
    s.window(1, 1, kScreenCols, kScreenRows);
    s.setCursorAbsolute(col, row);
    if (console.whereX() != 1) console.writeLine();
    console.writeLine(error.reportText());
}

int runProgram(Console& console, const std::function<void()>& body, const char* program) {
    int code = 0;
    std::string diagnostic;
    try {
        body();
    } catch (const RunError& error) {
        showRunError(console, error);
        code = error.code();
        diagnostic = error.detail();
    } catch (const ExitRequest& request) {
        code = request.exitCode;
        diagnostic = request.message;
    } catch (const BreakRequest& b) {
        code = b.exitCode;
    }
    console.finish();
    if (program != nullptr && !diagnostic.empty()) {
        const std::string line = std::string(program) + ": " + diagnostic + "\n";
        writeAll(2, line.data(), line.size());
    }
    return code;
}

bool isOnlyArgument(int argc, char** argv, const char* word) {
    return argc == 2 && std::strcmp(argv[1], word) == 0;
}

}  // namespace korva

namespace korva {

bool printInfoIfAsked(int argc, char** argv, const char* name, const char* version, const char* usage) {
    std::string text;
    if (isOnlyArgument(argc, argv, "--help")) text = usage;
    else if (isOnlyArgument(argc, argv, "--version")) text = std::string(name) + " " + version + "\n";
    else return false;
    writeAll(1, text.data(), text.size());
    return true;
}

}  // namespace korva
