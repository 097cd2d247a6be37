#include "platform/runtime.hpp"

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
        // Paths and tokens come from the operator's files and keyboard: control bytes are not
        // passed on to the terminal or the mail that shows this line.
        for (char& c : diagnostic)
            if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
        const std::string line = std::string(program) + ": " + diagnostic + "\n";
        writeAll(2, line.data(), line.size());
    }
    return code;
}

}  // namespace korva
