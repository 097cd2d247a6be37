#include "platform/terminal.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <atomic>
#include <chrono>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/cp437.hpp"
#include "platform/error.hpp"
#include "platform/files.hpp"
#include "platform/runtime.hpp"
#include "support/test_support.hpp"

namespace korva {
namespace {

using test::drain;

struct Pipe {
    int r = -1, w = -1;
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        r = fds[0];
        w = fds[1];
    }
    ~Pipe() {
        if (r >= 0) ::close(r);
        if (w >= 0) ::close(w);
    }
    void closeWrite() {
        ::close(w);
        w = -1;
    }
};

// A small terminal: takes the byte stream the console sends and keeps the cells it shows.  Any
// sequence the console has no business sending, and any write that would wrap or scroll the
// terminal, is recorded as a fault.
class Terminal {
public:
    struct Shown {
        std::string glyph = " ";
        int fg = 39, bg = 49;
        bool blink = false;
    };

    Terminal(int cols, int rows) : cols_(cols), rows_(rows), cells_(static_cast<std::size_t>(cols * rows)) {}

    void feed(const std::string& bytes) {
        std::size_t i = 0;
        while (i < bytes.size()) {
            unsigned char c = static_cast<unsigned char>(bytes[i]);
            if (c == 0x1B) {
                i = sequence(bytes, i);
            } else if (c == '\r') {
                col_ = 1;
                ++i;
            } else if (c == '\n') {
                if (++row_ > rows_) faults.push_back("scrolled");
                ++i;
            } else if (c < 0x20) {
                faults.push_back("control byte " + std::to_string(c));
                ++i;
            } else {
                std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
                put(bytes.substr(i, len));
                i += len;
            }
        }
    }

    const Shown& at(int row, int col) const { return cells_[static_cast<std::size_t>((row - 1) * cols_ + col - 1)]; }
    int row() const { return row_; }
    int col() const { return col_; }
    bool cursorShown = true;
    std::vector<std::string> faults;

private:
    void put(const std::string& glyph) {
        if (row_ < 1 || row_ > rows_ || col_ < 1 || col_ > cols_) {
            faults.push_back("glyph outside the terminal at " + std::to_string(row_) + "," + std::to_string(col_));
            return;
        }
        Shown& s = cells_[static_cast<std::size_t>((row_ - 1) * cols_ + col_ - 1)];
        s.glyph = glyph;
        s.fg = fg_;
        s.bg = bg_;
        s.blink = blink_;
        ++col_;  // past the last column: a further glyph would wrap
    }

    std::size_t sequence(const std::string& b, std::size_t i) {
        if (i + 1 >= b.size() || b[i + 1] != '[') {
            faults.push_back("bare escape");
            return i + 1;
        }
        std::size_t j = i + 2;
        std::string params;
        while (j < b.size() && (b[j] < 0x40 || b[j] > 0x7E)) params += b[j++];
        if (j >= b.size()) {
            faults.push_back("unfinished sequence");
            return j;
        }
        char final = b[j];
        std::vector<int> nums;
        std::string cur;
        bool priv = !params.empty() && params[0] == '?';
        for (char ch : priv ? params.substr(1) : params) {
            if (ch == ';') {
                nums.push_back(cur.empty() ? 0 : std::stoi(cur));
                cur.clear();
            } else {
                cur += ch;
            }
        }
        if (!cur.empty() || !nums.empty()) nums.push_back(cur.empty() ? 0 : std::stoi(cur));
        if (priv && nums == std::vector<int>{25} && (final == 'h' || final == 'l')) {
            cursorShown = final == 'h';
        } else if (final == 'H' && !priv) {
            row_ = nums.size() > 0 && nums[0] ? nums[0] : 1;
            col_ = nums.size() > 1 && nums[1] ? nums[1] : 1;
            if (row_ > rows_ || col_ > cols_) faults.push_back("cursor moved outside");
        } else if (final == 'J' && nums == std::vector<int>{2}) {
            for (auto& s : cells_) s = Shown{};
        } else if (final == 'm' && !priv) {
            if (nums.empty()) nums.push_back(0);
            for (int n : nums) {
                if (n == 0) fg_ = 39, bg_ = 49, blink_ = false;
                else if (n == 5) blink_ = true;
                else if (n == 25) blink_ = false;
                else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) fg_ = n;
                else if (n >= 40 && n <= 47) bg_ = n;
                else faults.push_back("sgr " + std::to_string(n));
            }
        } else {
            faults.push_back("sequence " + params + final);
        }
        return j + 1;
    }

    int cols_, rows_;
    std::vector<Shown> cells_;
    int row_ = 1, col_ = 1;
    int fg_ = 39, bg_ = 49;
    bool blink_ = false;
};

constexpr int kSgrFg[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
constexpr int kSgrBg[8] = {40, 44, 42, 46, 41, 45, 43, 47};

// Every cell of the model that fits on the terminal is shown with its glyph and colours.
void expectShowsScreen(const Terminal& t, const Screen& s, int cols, int rows) {
    EXPECT_TRUE(t.faults.empty()) << t.faults.front();
    int mismatches = 0;
    for (int r = 1; r <= std::min(rows, kScreenRows); ++r)
        for (int c = 1; c <= std::min(cols, kScreenCols); ++c) {
            Cell cell = s.cell(r, c);
            const auto& shown = t.at(r, c);
            bool same = shown.glyph == cp437ToUtf8(cell.ch) && shown.fg == kSgrFg[attrForeground(cell.attr)] &&
                        shown.bg == kSgrBg[attrBackground(cell.attr)] && shown.blink == attrBlink(cell.attr);
            if (!same && ++mismatches <= 5)
                ADD_FAILURE() << "cell " << r << "," << c << ": shows '" << shown.glyph << "' " << shown.fg << "/"
                              << shown.bg << (shown.blink ? " blink" : "") << ", model " << int(cell.ch) << " attr "
                              << int(cell.attr);
        }
}

class TerminalRender : public ::testing::Test {
protected:
    void SetUp() override { con = std::make_unique<TerminalConsole>(keys.r, out.w, false); }
    // Presents and returns the bytes sent, feeding them to the terminal.
    std::string presentAndRead() {
        con->present();
        std::string bytes = drain(out.r);
        term.feed(bytes);
        return bytes;
    }
    Pipe keys, out;
    std::unique_ptr<TerminalConsole> con;
    Terminal term{80, 25};
};

TEST(TerminalColours, TextModeColoursBecomeSgr) {
    struct Case {
        int fg, bg;
        const char* sgr;  // what a first cell in these colours is sent with
    };
    const Case cases[] = {
        {7, 0, "\x1b[0;37;40m"},  {14, 1, "\x1b[0;93;44m"}, {4, 0, "\x1b[0;31;40m"},
        {6, 3, "\x1b[0;33;46m"},  {1, 4, "\x1b[0;34;41m"},  {8, 6, "\x1b[0;90;43m"},
        {12, 7, "\x1b[0;91;47m"}, {3, 5, "\x1b[0;36;45m"},  {2 + 16, 0, "\x1b[0;32;40;5m"},
    };
    for (const auto& c : cases) {
        Pipe out;
        TerminalConsole tc(-1, out.w, false);
        tc.textColor(c.fg);
        tc.textBackground(c.bg);
        tc.screen().setCell(1, 1, Cell{'A', tc.screen().attr()});
        tc.present();
        std::string bytes = drain(out.r);
        // The first frame clears the terminal and then draws from the top left.
        ASSERT_EQ(bytes.rfind("\x1b[0m\x1b[2J\x1b[H", 0), 0u);
        EXPECT_EQ(bytes.substr(11, std::string(c.sgr).size() + 1), std::string(c.sgr) + "A") << c.fg << "/" << c.bg;
        Terminal t(80, 25);
        t.feed(bytes);
        expectShowsScreen(t, tc.screen(), 80, 25);
    }
}

TEST_F(TerminalRender, OnlyChangedCellsAreSent) {
    con->textColor(10);
    con->write("Reading line");
    presentAndRead();
    expectShowsScreen(term, con->screen(), 80, 25);

    // Nothing changed: nothing sent.
    EXPECT_EQ(presentAndRead(), "");

    // A counter rewritten in place: only the digit that changed goes out, and only the SGR parts
    // that changed.
    con->gotoXY(20, 1);
    con->write("   123");
    presentAndRead();
    con->gotoXY(20, 1);
    con->write("   124");
    EXPECT_EQ(presentAndRead(), "\x1b[1;25H4");
    con->gotoXY(20, 1);
    con->textColor(15);
    con->write("   124");
    EXPECT_EQ(presentAndRead(), "\x1b[1;20H\x1b[97m   124");  // blanks change colour too
    con->textBackground(4);
    con->gotoXY(1, 3);
    con->write("x");
    EXPECT_EQ(presentAndRead(), "\x1b[3H\x1b[41mx");
    con->textColor(15 + 16);
    con->write("y");
    con->textColor(15);
    con->write("z");
    EXPECT_EQ(presentAndRead(), "\x1b[5my\x1b[25mz");
    expectShowsScreen(term, con->screen(), 80, 25);
    EXPECT_EQ(term.row(), 3);
    EXPECT_EQ(term.col(), 4);
}

TEST_F(TerminalRender, ScrollingWindowsAndTheCursorStayInStep) {
    // A busy screen: a window scrolled many times, frames, colours; checked after every step.
    for (int round = 0; round < 6; ++round) {
        con->screen().window(5 + round, 3, 60, 20);
        con->textBackground(round % 8);
        for (int line = 0; line < 25; ++line) {
            con->textColor((round * 3 + line) % 16 + (line % 7 == 0 ? 16 : 0));
            con->writeLine("line " + std::to_string(round) + "." + std::to_string(line) + " \xC4\xC4\xB3\xDB");
        }
        presentAndRead();
        expectShowsScreen(term, con->screen(), 80, 25);
        EXPECT_EQ(term.row(), con->screen().cursorRow());
        EXPECT_EQ(term.col(), con->screen().cursorCol());
    }
    con->screen().setCursorShape(kDefaultCursorShape | kCursorHiddenBit);
    presentAndRead();
    EXPECT_FALSE(term.cursorShown);
    con->screen().setCursorShape(kDefaultCursorShape);
    presentAndRead();
    EXPECT_TRUE(term.cursorShown);
    // The whole last row, last column included, never wraps or scrolls the terminal.
    con->screen().window(1, 1, 80, 25);
    con->gotoXY(1, 25);
    con->write(std::string(79, '#'));
    con->screen().setCell(25, 80, Cell{'$', 0x1F});
    presentAndRead();
    expectShowsScreen(term, con->screen(), 80, 25);
}

TEST(TerminalStreaming, RefreshesAreThrottled) {
    Pipe out;
    // The terminal side reads everything the console sends, as a real terminal would.
    std::string received;
    std::thread reader([&] {
        char buf[4096];
        for (ssize_t n; (n = ::read(out.r, buf, sizeof buf)) > 0;) received.append(buf, static_cast<std::size_t>(n));
    });
    std::uint64_t streamed = 0;
    Screen finalScreen;
    {
        TerminalConsole con(-1, out.w, false);
        con.present();
        std::uint64_t before = con.bytesSent();
        for (int i = 0; i < 20000; ++i) {
            con.gotoXY(30, 10);
            con.write(std::to_string(100000 + i));
        }
        streamed = con.bytesSent() - before;
        con.present();
        finalScreen = con.screen();
    }
    out.closeWrite();
    reader.join();
    Terminal term(80, 25);
    term.feed(received);
    expectShowsScreen(term, finalScreen, 80, 25);
    // Each refresh costs a few bytes; 20,000 rewrites sent one by one would be over 200 KB.
    EXPECT_LT(streamed, 20000u) << "refreshes are not throttled";
}

// Text rewritten in place is asked for once the refresh interval has passed since the last
// refresh, at the next poll.
TEST(TerminalStreaming, RefreshIsDueOnceTheIntervalHasPassed) {
    Pipe out;
    std::thread reader([&] {
        char buf[4096];
        while (::read(out.r, buf, sizeof buf) > 0) {}
    });
    {
        TerminalConsole con(-1, out.w, false);
        con.present();
        int due = 0;
        for (int k = 0; k < 2 * Console::kRefreshPollInterval; ++k) due += con.refreshDue();
        EXPECT_EQ(due, 0) << "due right after a refresh";
        std::this_thread::sleep_for(std::chrono::milliseconds(kRefreshIntervalMs + 5));
        for (int k = 0; k < Console::kRefreshPollInterval; ++k) due += con.refreshDue();
        EXPECT_EQ(due, 1);
    }
    out.closeWrite();
    reader.join();
}

TEST(TerminalSmall, ShowsWhatFitsAndNeverWraps) {
    struct Case {
        int cols, rows;
    };
    for (Case size : {Case{40, 10}, Case{80, 24}, Case{79, 25}, Case{1, 1}, Case{100, 30}}) {
        Pipe out;
        TerminalConsole con(-1, out.w, false, TerminalSize{size.cols, size.rows});
        Terminal t(size.cols, size.rows);
        con.textBackground(1);
        con.clrScr();
        for (int r = 1; r <= 25; ++r) {
            con.textColor(r % 16);
            con.write(std::string(80, static_cast<char>('A' + r)));  // fills each row to its last column
        }
        con.gotoXY(5, 5);
        con.present();
        t.feed(drain(out.r));
        SCOPED_TRACE(std::to_string(size.cols) + "x" + std::to_string(size.rows));
        expectShowsScreen(t, con.screen(), size.cols, size.rows);
        EXPECT_EQ(t.cursorShown, size.cols >= 5 && size.rows >= 5);
    }
}

TEST(TerminalKeys, KeysAreDecodedAndTheScreenShownFirst) {
    Pipe keys, out;
    TerminalConsole con(keys.r, out.w, false);
    ASSERT_EQ(::write(keys.w, "\x1b[Aa\x7f\r\n", 7), 7);
    con.write("Prompt");
    Key k = con.readWholeKey();
    EXPECT_TRUE(k.extended());
    EXPECT_EQ(k.scan, 72);
    // The prompt was on the terminal before the key was read.
    Terminal t(80, 25);
    t.feed(drain(out.r));
    EXPECT_EQ(t.at(1, 1).glyph + t.at(1, 6).glyph, "Pt");
    EXPECT_EQ(con.readKey(), 'a');
    EXPECT_EQ(con.readKey(), 8);
    EXPECT_EQ(con.readKey(), 13);
    // A lone Esc is a key once the pause has passed.
    ASSERT_EQ(::write(keys.w, "\x1b", 1), 1);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(con.readKey(), 27);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kEscapeTimeoutMs - 5));
    // A typed line through the line editor.
    ASSERT_EQ(::write(keys.w, "dlmast.mas\r", 11), 11);
    EXPECT_EQ(con.readLine(), "dlmast.mas");
    // No more keys can come: a break.
    keys.closeWrite();
    try {
        con.readKey();
        ADD_FAILURE() << "no break";
    } catch (const BreakRequest& b) {
        EXPECT_EQ(b.exitCode, 130);
    }
}

TEST(TerminalKeys, APathKeepsTheBytesTypedAndShowsCodePage437) {
    Pipe keys, out;
    TerminalConsole con(keys.r, out.w, false);
    const std::string typed = "caf\xC3\xA9-\xE2\x82\xAC.txt";  // "café-€.txt"
    ASSERT_EQ(::write(keys.w, (typed + "\r").data(), typed.size() + 1), static_cast<ssize_t>(typed.size() + 1));
    EXPECT_EQ(con.readPath(), typed);
    // The screen shows é as its code page 437 glyph and the euro sign, which has none, as "?".
    EXPECT_EQ(test::row(con.screen(), 1), "caf\x82-?.txt");
    // Backspace takes back a whole character, whatever its length in bytes.
    const std::string edited = "\xE2\x82\xAC\xC3\xA9\x7fX\r";
    ASSERT_EQ(::write(keys.w, edited.data(), edited.size()), static_cast<ssize_t>(edited.size()));
    EXPECT_EQ(con.readPath(), "\xE2\x82\xACX");
    // An ordinary line keeps code page 437 and drops what has no code there.
    ASSERT_EQ(::write(keys.w, (typed + "\r").data(), typed.size() + 1), static_cast<ssize_t>(typed.size() + 1));
    EXPECT_EQ(con.readLine(), "caf\x82-.txt");
}

TEST(TerminalEnd, TheShellGoesOnBelowTheLastRowShown) {
    struct Case {
        int rows;
        int cursorCol, cursorRow;
        const char* tail;
    };
    const Case cases[] = {
        {25, 1, 25, "\x1b[25H"},      // at column 1 the shell takes the program's cursor row
        {25, 7, 25, "\x1b[25H\r\n"},  // mid-line: the next line (the terminal scrolls)
        {24, 1, 25, "\x1b[24H\r\n"},  // below the last row shown: a line end below it
        {24, 7, 25, "\x1b[24H\r\n"}, {24, 1, 10, "\x1b[10H"}, {10, 3, 12, "\x1b[10H\r\n"},
    };
    for (const auto& c : cases) {
        Pipe out;
        TerminalConsole con(-1, out.w, false, TerminalSize{80, c.rows});
        for (int r = 1; r <= 25; ++r) con.write(std::string(r < 25 ? 80 : 79, static_cast<char>('A' + r)));
        con.screen().setCursorAbsolute(c.cursorCol, c.cursorRow);
        con.finish();
        const std::string bytes = drain(out.r);
        const std::string tail = std::string("\x1b[0m\x1b[?25h") + c.tail;
        SCOPED_TRACE(std::to_string(c.rows) + " rows, cursor " + std::to_string(c.cursorCol) + "," +
                     std::to_string(c.cursorRow));
        ASSERT_GE(bytes.size(), tail.size());
        EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);
    }
}

// A pseudo-terminal: the console takes over its slave side, the test reads the master side.
struct Pty {
    int master = -1, slave = -1;
    Pty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master, 0);
        EXPECT_EQ(::grantpt(master), 0);
        EXPECT_EQ(::unlockpt(master), 0);
        slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        EXPECT_GE(slave, 0);
        winsize ws{};
        ws.ws_col = 80;
        ws.ws_row = 25;
        ::ioctl(slave, TIOCSWINSZ, &ws);
    }
    ~Pty() {
        ::close(slave);
        ::close(master);
    }
    termios modes() const {
        termios t{};
        ::tcgetattr(slave, &t);
        return t;
    }
};

bool handlerIsDefault(int sig) {
    struct sigaction sa {};
    ::sigaction(sig, nullptr, &sa);
    return sa.sa_handler == SIG_DFL;
}

TEST(TerminalTakeOver, RawModeWhileRunningAndRestoredOnEveryWayOut) {
    struct Case {
        const char* what;
        int signal;  // 0: none
        bool runError;
        int exitCode;
    };
    const Case cases[] = {
        {"normal end", 0, false, 0},    {"ctrl-c", SIGINT, false, 130}, {"sigterm", SIGTERM, false, 143},
        {"sighup", SIGHUP, false, 129}, {"run-time error", 0, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Pty pty;
        termios before = pty.modes();
        ASSERT_TRUE(before.c_lflag & ICANON);
        int code = -1;
        {
            TerminalConsole con(pty.slave, pty.slave, true);
            termios raw = pty.modes();
            EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO));
            EXPECT_TRUE(raw.c_lflag & ISIG);
            EXPECT_FALSE(raw.c_iflag & ICRNL);
            EXPECT_EQ(con.size().cols, 80);
            code = runProgram(con, [&] {
                con.write("Counting");
                con.screen().setCursorShape(kDefaultCursorShape | kCursorHiddenBit);
                if (c.signal) ::raise(c.signal);
                if (c.runError) throw RunError(kFileNotFound, Module::TextFile, Op::OpenRead);
                // Output goes on without a key read; the signal ends it at the next write.
                for (int i = 0; i < 1000; ++i) con.write(".");
                con.gotoXY(1, 3);
            });
            EXPECT_TRUE(handlerIsDefault(SIGINT));
            EXPECT_TRUE(handlerIsDefault(SIGTERM));
            EXPECT_TRUE(handlerIsDefault(SIGHUP));
        }
        EXPECT_EQ(code, c.exitCode);
        termios after = pty.modes();
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(after.c_oflag, before.c_oflag);
        std::string bytes = drain(pty.master);
        // Colours reset, the cursor shown and put where the program's cursor stands; mid-line that
        // is the start of the next line.
        const char* tail = c.signal     ? "\x1b[0m\x1b[?25h\x1b[1H\r\n"
                           : c.runError ? "\x1b[0m\x1b[?25h\x1b[3H"
                                        : "\x1b[0m\x1b[?25h\x1b[3H";
        ASSERT_GE(bytes.size(), std::string(tail).size());
        EXPECT_EQ(bytes.substr(bytes.size() - std::string(tail).size()), tail);
        // Made raw with OPOST off, the output reached the pty unchanged.
        Terminal t(80, 25);
        t.feed(bytes);
        EXPECT_EQ(t.at(1, 1).glyph, "C");
        if (c.runError) {
            EXPECT_EQ(t.at(2, 1).glyph + t.at(2, 2).glyph, "Ru");
        }
    }
}

TEST(TerminalTakeOver, KeysTypedAheadStayInTheTerminal) {
    Pty pty;
    {
        TerminalConsole con(pty.slave, pty.slave, true);
        ASSERT_EQ(::write(pty.master, "qls\r", 4), 4);
        EXPECT_EQ(con.readKey(), 'q');
        con.finish();
    }
    // The program read its one key; the rest is still there for the shell.
    int waiting = 0;
    ASSERT_EQ(::ioctl(pty.slave, FIONREAD, &waiting), 0);
    EXPECT_EQ(waiting, 3);
}

// Standard input made the pty's slave for the length of a test.
struct StdinFrom {
    int saved;
    explicit StdinFrom(int fd) : saved(::dup(0)) { ::dup2(fd, 0); }
    ~StdinFrom() {
        ::dup2(saved, 0);
        ::close(saved);
    }
};

TEST(TerminalTakeOver, ABreakEndsAReadOfAFileFromTheTerminal) {
    struct Case {
        const char* what;
        int signal;
        bool record;  // a record file rather than a text file
        int exitCode;
    };
    const Case cases[] = {
        {"ctrl-c, text file", SIGINT, false, 130},
        {"sigterm, text file", SIGTERM, false, 143},
        {"sighup, record file", SIGHUP, true, 129},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Pty pty;
        StdinFrom input(pty.slave);
        const termios before = pty.modes();
        TerminalConsole con(pty.slave, pty.slave, true);
        const pthread_t reader = ::pthread_self();
        std::atomic<bool> ended{false};
        std::thread breaker([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ::pthread_kill(reader, c.signal);
            // A read the signal did not end is given its data after a while, so that the fault
            // shows as a wrong exit code rather than a test that never ends.
            for (int i = 0; i < 300 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!ended) {
                ASSERT_EQ(::write(pty.master, std::string(30, '\r').data(), 30), 30);
            }
        });
        const int code = runProgram(con, [&] {
            con.write("Reading");
            if (c.record) {
                RecordFile f(22);
                f.open("");
                std::uint8_t rec[22];
                f.read(rec);  // an empty path with standard input a terminal: waits for 22 bytes
            } else {
                TextReader r;
                r.open("");
                r.readLine(80);  // waits for a line that never comes
            }
        });
        ended = true;
        breaker.join();
        EXPECT_EQ(code, c.exitCode);
        EXPECT_EQ(pty.modes().c_lflag, before.c_lflag);
        EXPECT_TRUE(handlerIsDefault(c.signal));
    }
}

TEST(TerminalTakeOver, ResizeRedrawsEverythingAtTheNewSize) {
    Pty pty;
    TerminalConsole con(pty.slave, pty.slave, true);
    con.write("Hello");
    con.present();
    drain(pty.master);
    winsize ws{};
    ws.ws_col = 40;
    ws.ws_row = 12;
    ::ioctl(pty.slave, TIOCSWINSZ, &ws);
    ::raise(SIGWINCH);
    con.present();
    EXPECT_EQ(con.size().cols, 40);
    EXPECT_EQ(con.size().rows, 12);
    std::string bytes = drain(pty.master);
    EXPECT_EQ(bytes.rfind("\x1b[0m\x1b[2J\x1b[H", 0), 0u);
    Terminal t(40, 12);
    t.feed(bytes);
    expectShowsScreen(t, con.screen(), 40, 12);
    con.finish();
}

}  // namespace
}  // namespace korva
