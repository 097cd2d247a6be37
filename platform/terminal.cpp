#include "platform/terminal.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/cp437.hpp"
#include "platform/error.hpp"
#include "platform/signals.hpp"

namespace korva {

namespace {

// Text-mode colour order (black, blue, green, cyan, red, magenta, brown, grey) to ANSI order
// (black, red, green, yellow, blue, magenta, cyan, white).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

int sgrForeground(int colour) { return colour < 8 ? 30 + kAnsiColour[colour] : 90 + kAnsiColour[colour - 8]; }
int sgrBackground(int colour) { return 40 + kAnsiColour[colour]; }

void appendNumber(std::string& s, int n) { s += std::to_string(n); }

}  // namespace

std::unique_ptr<TerminalConsole> TerminalConsole::openControllingTerminal() {
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // No controlling terminal to open: standard input itself, when it is a terminal.
        if (::isatty(0) != 1) return nullptr;
        return std::make_unique<TerminalConsole>(0, 0, true);
    }
    auto console = std::make_unique<TerminalConsole>(fd, fd, true);
    console->adoptFd(fd);
    return console;
}

TerminalConsole::TerminalConsole(int inFd, int outFd, bool takeOver, TerminalSize size)
    : inFd_(inFd), outFd_(outFd), takeOver_(takeOver), size_(size) {
    if (takeOver_) {
        if (::tcgetattr(inFd_, &saved_) == 0) {
            termios raw = saved_;
            raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
            raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
            raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
            raw.c_lflag |= ISIG;  // Ctrl-C stays SIGINT, so it works during output too
            raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
            raw.c_cflag |= CS8;
            raw.c_cc[VMIN] = 1;
            raw.c_cc[VTIME] = 0;
            // Ctrl-Z and Ctrl-\ are keys (26 ends a typed line), not job control or a core dump.
            raw.c_cc[VSUSP] = _POSIX_VDISABLE;
            raw.c_cc[VQUIT] = _POSIX_VDISABLE;
            rawMode_ = ::tcsetattr(inFd_, TCSANOW, &raw) == 0;
        }
        signals_.install();
    }
    querySize();
}

TerminalConsole::~TerminalConsole() {
    finish();
    if (ownedFd_ >= 0) ::close(ownedFd_);
}

void TerminalConsole::querySize() {
    winsize ws{};
    if (::ioctl(outFd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        size_.cols = ws.ws_col;
        size_.rows = ws.ws_row;
    }
}

void TerminalConsole::checkSignals() {
    if (!signals_.installed()) return;
    if (takeResize()) {
        querySize();
        fullRedraw_ = true;
    }
    if (const int sig = takeBreakSignal(); sig != 0) throw BreakRequest{128 + sig};
}

void TerminalConsole::afterOutput() {
    checkSignals();
    if (screen().version() == drawnVersion_ && screen().cursorVisible() == drawnCursorVisible_ && !fullRedraw_) return;
    auto now = std::chrono::steady_clock::now();
    if (now - lastFlush_ >= std::chrono::milliseconds(kRefreshIntervalMs)) flush();
}

bool TerminalConsole::displayWantsRefresh() {
    checkSignals();
    return fullRedraw_ ||
           std::chrono::steady_clock::now() - lastFlush_ >= std::chrono::milliseconds(kRefreshIntervalMs);
}

void TerminalConsole::present() {
    checkSignals();
    flush();
}

void TerminalConsole::pause(int milliseconds) {
    present();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        ::poll(nullptr, 0, static_cast<int>(left.count()));
        checkSignals();
        if (fullRedraw_) flush();
    }
}

int TerminalConsole::nextKeyByte() {
    for (;;) {
        checkSignals();
        if (fullRedraw_) flush();
        if (decoder_.hasKey()) return decoder_.takeKey();
        const Wait wait = waitForInput(inFd_, decoder_.pending() ? kEscapeTimeoutMs : -1);
        if (wait == Wait::Interrupted) continue;
        if (wait == Wait::Timeout) {
            decoder_.timeout();
            continue;
        }
        // One byte at a time, only as many as the keys the program reads: what the operator
        // typed ahead of the program's end stays in the terminal for the shell.
        unsigned char byte = 0;
        const ssize_t got = ::read(inFd_, &byte, 1);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) {
            checkSignals();           // a hang-up usually comes with its signal
            throw BreakRequest{130};  // no more keys can come
        }
        if (byte == 3) throw BreakRequest{130};  // Ctrl-C when the terminal passes it as a byte
        decoder_.feed(byte);
    }
}

void TerminalConsole::moveTo(int row, int col) {
    if (termRow_ == row && termCol_ == col) return;
    out_ += "\x1b[";
    appendNumber(out_, row);
    if (col != 1) {
        out_ += ';';
        appendNumber(out_, col);
    }
    out_ += 'H';
    termRow_ = row;
    termCol_ = col;
}

void TerminalConsole::setAttr(std::uint8_t attr) {
    if (sgrKnown_ && attr == sgrAttr_) return;
    int fg = attrForeground(attr), bg = attrBackground(attr);
    bool blink = attrBlink(attr);
    out_ += "\x1b[";
    std::size_t start = out_.size();
    auto code = [&](int n) {
        if (out_.size() > start) out_ += ';';
        appendNumber(out_, n);
    };
    if (!sgrKnown_) {
        code(0);
        code(sgrForeground(fg));
        code(sgrBackground(bg));
        if (blink) code(5);
    } else {
        if (fg != attrForeground(sgrAttr_)) code(sgrForeground(fg));
        if (bg != attrBackground(sgrAttr_)) code(sgrBackground(bg));
        if (blink != attrBlink(sgrAttr_)) code(blink ? 5 : 25);
    }
    out_ += 'm';
    sgrKnown_ = true;
    sgrAttr_ = attr;
}

void TerminalConsole::flush() {
    if (dead_) return;
    const Screen& s = screen();
    if (!fullRedraw_ && s.version() == drawnVersion_ && s.cursorVisible() == drawnCursorVisible_) return;
    out_.clear();
    if (fullRedraw_) {
        out_ += "\x1b[0m\x1b[2J\x1b[H";
        sgrKnown_ = false;
        termRow_ = termCol_ = 1;
        frontValid_.fill(false);
        fullRedraw_ = false;
    }
    const int rows = std::min(kScreenRows, size_.rows);
    const int cols = std::min(kScreenCols, size_.cols);
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= cols; ++c) {
            std::size_t i = static_cast<std::size_t>((r - 1) * kScreenCols + (c - 1));
            Cell cell = s.cell(r, c);
            if (frontValid_[i] && front_[i] == cell) continue;
            moveTo(r, c);
            setAttr(cell.attr);
            out_ += cp437ToUtf8(cell.ch);
            front_[i] = cell;
            frontValid_[i] = true;
            // After the terminal's last column the cursor waits to wrap: its place is unknown
            // until the next explicit move.
            if (++termCol_ > size_.cols) termRow_ = termCol_ = 0;
        }
    }
    const int curRow = s.cursorRow(), curCol = s.cursorCol();
    const bool cursorFits = curRow <= rows && curCol <= cols;
    const int shown = (s.cursorVisible() && cursorFits) ? 1 : 0;
    if (cursorFits) moveTo(curRow, curCol);
    if (shown != cursorShown_) {
        out_ += shown ? "\x1b[?25h" : "\x1b[?25l";
        cursorShown_ = shown;
    }
    drawnVersion_ = s.version();
    drawnCursorVisible_ = s.cursorVisible();
    lastFlush_ = std::chrono::steady_clock::now();
    send(out_);
}

void TerminalConsole::send(const std::string& bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0 && !dead_) {
        ssize_t n = ::write(outFd_, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd pf{outFd_, POLLOUT, 0};
            ::poll(&pf, 1, 100);
            continue;
        }
        if (n <= 0) {
            dead_ = true;  // the terminal is gone; the run goes on without a display
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
        bytesSent_ += static_cast<std::uint64_t>(n);
    }
}

void TerminalConsole::restoreTerminal() {
    // Colours reset and cursor shown, then the cursor where the program's cursor stands, or at
    // the start of the next line when it stands mid-line (the line end may scroll the terminal,
    // as it would have scrolled the screen).  On a terminal shorter than the screen whose last
    // row is above the program's cursor, the shell goes on below that last row, so every row
    // shown stays as it was.
    const Screen& s = screen();
    out_.assign("\x1b[0m\x1b[?25h");
    sgrKnown_ = false;
    cursorShown_ = 1;
    termRow_ = termCol_ = 0;
    const bool belowShown = s.cursorRow() > size_.rows;
    moveTo(belowShown ? size_.rows : s.cursorRow(), 1);
    if (belowShown || s.cursorCol() != 1) out_ += "\r\n";
    send(out_);
    if (rawMode_) {
        ::tcsetattr(inFd_, TCSADRAIN, &saved_);
        rawMode_ = false;
    }
    signals_.restore();
}

void TerminalConsole::finish() {
    if (finished_) return;
    finished_ = true;
    if (signals_.installed() && takeResize()) {
        querySize();
        fullRedraw_ = true;
    }
    flush();
    restoreTerminal();
}

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

std::optional<int> terminalColumns(int fd) {
    winsize size{};
    if (!isTerminal(fd) || ::ioctl(fd, TIOCGWINSZ, &size) != 0) return std::nullopt;
    return size.ws_col;
}

}  // namespace korva
