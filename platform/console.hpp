// The console a program talks to: the screen model plus a keyboard.  Three back ends: the
// interactive terminal, the headless one for pipes and scripts, and the memory one for tests.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "platform/screen.hpp"

namespace korva {

// Most characters a console line input takes.
constexpr std::size_t kLineInputMax = 126;

// A whole key: a character, or 0 with the PC scan code of a key without a character.
struct Key {
    std::uint8_t ch = 0;
    std::uint8_t scan = 0;
    bool extended() const { return ch == 0; }
};

class Console {
public:
    virtual ~Console() = default;

    Screen& screen() { return screen_; }
    const Screen& screen() const { return screen_; }

    // The console operations of the programs.
    void textColor(int colour) { screen_.textColor(colour); }
    void textBackground(int colour) { screen_.textBackground(colour); }
    void clrScr();
    void gotoXY(int col, int row);
    int whereX() const { return screen_.whereX(); }
    int whereY() const { return screen_.whereY(); }
    void write(std::string_view text);
    void writeLine(std::string_view text = {});

    // One key without echo.  A key without a character gives 0, and its scan code at the next
    // call.  Ends the run (BreakRequest) on a break or when no more keys can come.
    int readKey();
    // A whole key: after a 0 the scan code is read at once.
    Key readWholeKey();
    // Console line input: echo at the cursor, Backspace deletes the last character, Esc the
    // whole line, Enter ends it (and the line on the screen); keys without a character are
    // ignored; at most 126 characters.  The result is cut at a character 26, as a text-file line.
    std::string readLine();
    // The same line input for a path: the result keeps the bytes as typed (UTF-8 from a
    // terminal), so that a file named with characters beyond ASCII can be opened; the screen
    // shows each character as code page 437 allows, "?" where it has no glyph.
    std::string readPath();

    // For text a program rewrites in place very often, such as a counter rewritten after every
    // line of a large file: whether a live display wants the screen now.  A program may then
    // write such text only when this is true and once more when its step ends: a display shows
    // what it would have shown had the text been rewritten every time, and the final screen is
    // the same.  A live back end also notices a break here.  Cheap enough to ask after every
    // line: the back end is asked only every kRefreshPollInterval calls.
    static constexpr int kRefreshPollInterval = 64;
    bool refreshDue() {
        if (--refreshPollCountdown_ > 0) return false;
        refreshPollCountdown_ = kRefreshPollInterval;
        return displayWantsRefresh();
    }
    // refreshDue for a caller that asks seldom already (every millisecond or so, not after
    // every line): the back end is asked every time.
    bool refreshDueNow() {
        refreshPollCountdown_ = kRefreshPollInterval;
        return displayWantsRefresh();
    }
    // Runs a loop that draws such text only when refreshDue() says so, then `settle`, which
    // brings the text up to date: also when the loop ends in an exception, before it goes on.
    template <typename Loop, typename Settle>
    static void thenSettle(Loop&& loop, Settle&& settle) {
        try {
            loop();
        } catch (...) {
            settle();
            throw;
        }
        settle();
    }

    // A short pause, for animations; back ends without a live display skip it.
    virtual void pause(int milliseconds) { (void)milliseconds; }
    // Brings the display up to date.
    virtual void present() {}
    // Called once when the program ends, however it ends: restores the terminal or writes the
    // final screen.
    virtual void finish() {}

protected:
    // Reads the next key byte (see readKey); throws BreakRequest when there is none.
    virtual int nextKeyByte() = 0;
    // Called after each write, so a live back end can check for a break and refresh the display.
    virtual void afterOutput() {}
    // See refreshDue: a back end without a live display never wants a refresh.
    virtual bool displayWantsRefresh() { return false; }
    // For a back end that decodes UTF-8 keys: whether characters without a code page 437 code
    // give "?" keys (during readPath) or nothing, and the character typed behind the key byte
    // last read (0: the key byte itself was typed).
    virtual void passUnmappedCharacters(bool on) { (void)on; }
    virtual char32_t typedCharacter() const { return 0; }

private:
    std::string readLineAs(bool asTyped);
    // Blanks the cell before the cursor and moves the cursor there, back across the start of
    // the row to the end of the row above when a typed line has wrapped.
    void eraseBeforeCursor();

    Screen screen_;
    int refreshPollCountdown_ = kRefreshPollInterval;
};

// Test back end: keys come from a script, nothing is drawn.  An exhausted script ends the run as
// a break does.
class MemoryConsole : public Console {
public:
    explicit MemoryConsole(std::string_view keys = {}) { pushKeys(keys); }
    void pushKeys(std::string_view keys);
    void pushExtended(std::uint8_t scan);
    std::size_t keysLeft() const { return keys_.size(); }
    // A live memory console wants a refresh at every poll of refreshDue, like a display that is
    // redrawn all the time: a program then draws all it would draw on a terminal.
    void setLive(bool live) { live_ = live; }

protected:
    int nextKeyByte() override;
    bool displayWantsRefresh() override { return live_; }

private:
    std::deque<std::uint8_t> keys_;
    bool live_ = false;
};

// Back end for a standard input that is not a terminal: each byte of standard input is a key
// (read one at a time, never ahead, so a file opened on standard input later gets the rest);
// Enter is CR or LF, a LF right after a CR is skipped; the end of the input is a break.  At the
// end of the run the final screen is written to standard error.
class HeadlessConsole : public Console {
public:
    explicit HeadlessConsole(int inputFd = 0, int screenFd = 2) : inputFd_(inputFd), screenFd_(screenFd) {}
    void finish() override;

protected:
    int nextKeyByte() override;

private:
    int inputFd_;
    int screenFd_;
    bool lastWasCr_ = false;
    bool finished_ = false;
};

// The final screen as text: rows 1 to the last non-blank row, trailing blanks removed, code
// page 437 as UTF-8, each row ended by LF.
std::string screenDump(const Screen& screen);

// The console for a program run from main: the interactive terminal when standard input is a
// terminal, the headless one otherwise.
std::unique_ptr<Console> makeConsole();

}  // namespace korva
