// The interactive back end: the screen drawn on a terminal, keys read from it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <signal.h>
#include <termios.h>

#include "platform/console.hpp"
#include "platform/keys.hpp"
#include "platform/signals.hpp"

namespace korva {

struct TerminalSize {
    int cols = kScreenCols;
    int rows = kScreenRows;
};

// Most time between two refreshes of the terminal while output streams.
constexpr int kRefreshIntervalMs = 30;

// Draws the screen model on the terminal's main screen (no alternate screen, so what a program
// leaves stays visible after it ends) and reads keys from the terminal in raw mode.
//
// Drawing: code page 437 as UTF-8, attributes as ANSI SGR, only the cells that differ from the
// last frame sent, the SGR state and the terminal's cursor position cached, one write per
// refresh.  The terminal is refreshed before every key read, at the end, and while output streams
// at most every kRefreshIntervalMs.  A terminal smaller than 80 x 25 shows the top left part that
// fits; nothing is ever written past its last column or row, so it never wraps or scrolls.
//
// Ending: SIGINT (Ctrl-C), SIGTERM and SIGHUP end the run with 128 + the signal number, thrown as
// a BreakRequest at the next output, refresh or key read.  finish() (and, as a last resort, the
// destructor) restores the terminal: the saved modes, colours reset, cursor shown and placed
// where the program's cursor stands, or at the start of the next line when that is mid-line.
class TerminalConsole : public Console {
public:
    // The controlling terminal (/dev/tty), taken over for the run; nullptr when there is none.
    static std::unique_ptr<TerminalConsole> openControllingTerminal();

    // Keys from inFd, drawing on outFd.  With takeOver, the terminal on inFd is put in raw mode
    // and the signals above are caught until finish().  The size is read from outFd when it is a
    // terminal (and again on SIGWINCH when taken over); otherwise `size` holds.
    TerminalConsole(int inFd, int outFd, bool takeOver, TerminalSize size = {});
    ~TerminalConsole() override;
    TerminalConsole(const TerminalConsole&) = delete;
    TerminalConsole& operator=(const TerminalConsole&) = delete;

    void present() override;
    void pause(int milliseconds) override;
    void finish() override;

    // Bytes sent to the terminal so far.
    std::uint64_t bytesSent() const { return bytesSent_; }
    TerminalSize size() const { return size_; }

protected:
    int nextKeyByte() override;
    void afterOutput() override;
    bool displayWantsRefresh() override;
    void passUnmappedCharacters(bool on) override { decoder_.passUnmapped(on); }
    char32_t typedCharacter() const override { return decoder_.lastCharacter(); }

private:
    void adoptFd(int fd) { ownedFd_ = fd; }
    void checkSignals();
    void querySize();
    // Sends what changed since the last frame; never throws.
    void flush();
    void moveTo(int row, int col);
    void setAttr(std::uint8_t attr);
    void send(const std::string& bytes);
    void restoreTerminal();

    int inFd_;
    int outFd_;
    int ownedFd_ = -1;
    bool takeOver_;
    bool rawMode_ = false;
    bool finished_ = false;
    bool dead_ = false;  // the terminal refused output (hung up): nothing more is sent
    termios saved_{};
    CaughtSignals signals_;
    TerminalSize size_;

    KeyDecoder decoder_;

    // The frame last sent: cells and whether each is known to be on the terminal.
    std::array<Cell, kScreenCols * kScreenRows> front_{};
    std::array<bool, kScreenCols * kScreenRows> frontValid_{};
    bool fullRedraw_ = true;  // clear the terminal and send every cell at the next flush
    std::uint64_t drawnVersion_ = 0;
    bool drawnCursorVisible_ = true;  // the screen's version does not cover the cursor shape
    bool sgrKnown_ = false;
    std::uint8_t sgrAttr_ = 0;
    int termRow_ = 0, termCol_ = 0;  // the terminal's cursor; 0 when unknown
    int cursorShown_ = -1;           // -1 unknown, 0 hidden, 1 shown
    std::chrono::steady_clock::time_point lastFlush_{};
    std::string out_;
    std::uint64_t bytesSent_ = 0;
};

// Whether the descriptor is a terminal.
bool isTerminal(int fd);

// The width in columns of the terminal at `fd`; std::nullopt when it is no terminal or does not
// tell.
std::optional<int> terminalColumns(int fd);

}  // namespace korva
