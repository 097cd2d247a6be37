/*
 * Turns key bytes into keys and edited lines, and text into changes of a screen model. Written
 * text goes to the Screen and then to the afterOutput hook; input comes from nextKeyByte through
 * readKey to the line editor, which echoes into the same Screen. The two back ends here take bytes
 * from a queue or a descriptor and throw BreakRequest when none are left.
 */
#include "platform/console.hpp"

#include <cerrno>
#include <unistd.h>
#include <vector>

#include "platform/cp437.hpp"
#include "platform/error.hpp"

namespace korva {

void Console::clrScr() {
    screen_.clearWindow();
    afterOutput();
}

void Console::gotoXY(int col, int row) { screen_.gotoXY(col, row); }

void Console::write(std::string_view text) {
    screen_.write(text);
    afterOutput();
}

void Console::writeLine(std::string_view text) {
    screen_.write(text);
    screen_.newLine();
    afterOutput();
}

int Console::readKey() {
    // Brought up to date before the wait, so a prompt is visible while the read blocks.
    present();
    return nextKeyByte();
}

Key Console::readWholeKey() {
    Key k;
    k.ch = static_cast<std::uint8_t>(readKey());
    if (k.ch == 0) k.scan = static_cast<std::uint8_t>(readKey());
    return k;
}

std::string Console::readLine() { return readLineAs(false); }

std::string Console::readPath() {
    passUnmappedCharacters(true);
    try {
        std::string path = readLineAs(true);
        passUnmappedCharacters(false);
        return path;
    } catch (...) {
        passUnmappedCharacters(false);
        throw;
    }
}

void Console::eraseBeforeCursor() {
    int col = screen_.cursorCol(), row = screen_.cursorRow();
    if (col > screen_.windowLeft()) {
        --col;
    } else if (row > screen_.windowTop()) {
        --row;
        col = screen_.windowRight();
    } else {
        return;
    }
    screen_.setCell(row, col, Cell{' ', screen_.attr()});
    screen_.setCursorAbsolute(col, row);
    afterOutput();
}

std::string Console::readLineAs(bool asTyped) {
    // `shown` holds one code page 437 byte per character, as the screen shows it; `typed` the
    // same characters as they were typed, `typedEnds` where each of them ends there.
    std::string shown, typed;
    std::vector<std::size_t> typedEnds;
    auto dropLast = [&] {
        shown.pop_back();
        typedEnds.pop_back();
        // With "a" and a two-byte character typed, typedEnds is {1, 3}: dropping the last leaves
        // {1} and cuts typed to one byte, while shown loses one byte too.
        typed.resize(typedEnds.empty() ? 0 : typedEnds.back());
        eraseBeforeCursor();
    };
    for (;;) {
        int k = readKey();
        if (k == 0) {  // key without a character: drop its scan code too
            // Left in the queue, scan code 75 would be taken as a typed "K".
            readKey();
            continue;
        }
        if (k == 13) break;
        if (k == 8) {
            if (!shown.empty()) dropLast();
            continue;
        }
        if (k == 27) {
            while (!shown.empty()) dropLast();
            continue;
        }
        // The limit counts characters, so typed may hold more bytes; Enter, Backspace and Esc are
        // handled above and still work on a full line.
        if (shown.size() >= kLineInputMax) continue;
        shown.push_back(static_cast<char>(k));
        if (char32_t c = typedCharacter(); c != 0) appendUtf8(typed, c);
        else typed.push_back(static_cast<char>(k));
        typedEnds.push_back(typed.size());
        screen_.put(static_cast<std::uint8_t>(k));
        afterOutput();
    }
    writeLine();
    std::string& line = asTyped ? typed : shown;
    auto eof = line.find('\x1a');
    if (eof != std::string::npos) line.resize(eof);
    return line;
}

void MemoryConsole::pushKeys(std::string_view keys) {
    for (char c : keys) keys_.push_back(static_cast<std::uint8_t>(c));
}

void MemoryConsole::pushExtended(std::uint8_t scan) {
    keys_.push_back(0);
    keys_.push_back(scan);
}

int MemoryConsole::nextKeyByte() {
    if (keys_.empty()) throw BreakRequest{130};
    int k = keys_.front();
    keys_.pop_front();
    return k;
}

int HeadlessConsole::nextKeyByte() {
    for (;;) {
        unsigned char c = 0;
        ssize_t n = ::read(inputFd_, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        // End of input and a read error other than EINTR both end the run.
        if (n <= 0) throw BreakRequest{130};
        if (c == '\n') {
            // CR LF LF gives two Enters: the CR returns 13, the first LF is skipped and clears the
            // flag, the second returns 13.
            if (lastWasCr_) {
                lastWasCr_ = false;
                continue;
            }
            return 13;
        }
        lastWasCr_ = (c == '\r');
        return c;
    }
}

void HeadlessConsole::finish() {
    if (finished_) return;
    // Set before writing, so a second call prints nothing even if this dump breaks off.
    finished_ = true;
    std::string dump = screenDump(screen());
    const char* p = dump.data();
    std::size_t left = dump.size();
    while (left > 0) {
        ssize_t n = ::write(screenFd_, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

std::string screenDump(const Screen& screen) {
    int last = 0;
    for (int r = 1; r <= kScreenRows; ++r)
        if (screen.rowText(r).find_first_not_of(' ') != std::string::npos) last = r;
    std::string out;
    for (int r = 1; r <= last; ++r) {
        std::string row = screen.rowText(r);
        // On a blank row npos + 1 wraps to 0 and the whole row is erased, leaving just its line
        // end.
        row.erase(row.find_last_not_of(' ') + 1);
        for (char c : row) out += cp437ToUtf8(static_cast<std::uint8_t>(c));
        out += '\n';
    }
    return out;
}

}  // namespace korva
