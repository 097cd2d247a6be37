// The log converter run in-process on the memory console: its prompts and typed paths, the
// download list and the lines on the screen with their clearing, the totals, line ends and the
// end-of-file mark, missing and unwritable files, and bad input.  The rules for single lines are
// tested on the converter itself (tests/common/callers_log_test.cpp).
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "logconv/logconv.hpp"
#include "platform/runtime.hpp"
#include "support/test_support.hpp"

namespace korva {
namespace {

using test::dump;
using test::readFile;
using test::row;
using test::writeFile;

constexpr std::uint8_t kCyanOnBlack = 0x03;
constexpr std::uint8_t kYellowOnBlack = 0x0E;
constexpr std::uint8_t kLightRedOnBlack = 0x0C;

constexpr const char* kAnswers = "callers.log\rdownload.txt\r";

// A download list line: the text padded with blanks to 64 characters, ended by CR LF.
std::string listLine(std::string_view text) {
    std::string s(text);
    s.resize(64, ' ');
    return s + "\r\n";
}

// A callers log date line with the date in columns 1-8, the time in 11-15 and the caller's name
// from column 19.
std::string dateLine(std::string_view date, std::string_view time, std::string_view rest) {
    return std::string(date) + "  " + std::string(time) + "   " + std::string(rest);
}
// A transfer line with the kind in columns 7-9 and the file name from column 11.
std::string transferLine(std::string_view kind, std::string_view rest) {
    return "      " + std::string(kind) + " " + std::string(rest);
}

void expectText(const Screen& s, int r, int c, std::string_view text, std::uint8_t attr) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        int col = c + static_cast<int>(i);
        ASSERT_EQ(s.cell(r, col), (Cell{static_cast<std::uint8_t>(text[i]), attr}))
            << "row " << r << " col " << col << "\n"
            << dump(s);
    }
}

// Every cell of the row blank in the attribute.
void expectBlankRow(const Screen& s, int r, std::uint8_t attr) { expectText(s, r, 1, std::string(80, ' '), attr); }

// The number after the label on the row that begins with it; -1 when no row does.
long shownTotal(const Screen& s, std::string_view label) {
    for (int r = 1; r <= kScreenRows; ++r) {
        const std::string text = row(s, r);
        if (text.starts_with(label)) return std::stol(text.substr(label.size()));
    }
    return -1;
}

class LogConvTest : public test::TempDirTest {
protected:
    // Runs the converter on `log` (written as callers.log) with the two answers typed.
    int run(std::string_view log, std::string_view keys = kAnswers) {
        writeFile("callers.log", log);
        return runOnly(keys);
    }
    int runOnly(std::string_view keys = kAnswers) {
        con.pushKeys(keys);
        return runProgram(con, [this] { conv.run(); });
    }
    std::string list() const { return readFile("download.txt"); }

    MemoryConsole con;
    LogConv conv{con};
};

// ---------------------------------------------------------------- prompts

TEST_F(LogConvTest, PromptsStandAtTheirRowsInCyanWithTheAnswersInYellow) {
    // Only the first answer is typed: the run breaks off at the second prompt, which is left on
    // the screen.
    writeFile("callers.log", "");
    EXPECT_EQ(runOnly("callers.log\r"), 130);
    const Screen& s = con.screen();
    expectText(s, 10, 10, "Enter the entire path/file name of the callers log", kCyanOnBlack);
    expectText(s, 12, 10, "callers.log", kYellowOnBlack);
    expectText(s, 14, 10, "Enter the entire path/file name of the new Download.txt file", kCyanOnBlack);
    EXPECT_EQ(s.cursorRow(), 16);
    EXPECT_EQ(s.cursorCol(), 10);
    // The rest of the screen is cleared in cyan on black.
    expectBlankRow(s, 1, kCyanOnBlack);
    expectText(s, 10, 1, std::string(9, ' '), kCyanOnBlack);
    EXPECT_EQ(row(s, 11), "");
    EXPECT_EQ(row(s, 13), "");
}

// Typed paths are used whole, up to the console's line limit of 126 characters.
TEST_F(LogConvTest, TypedPathsAreUsedWholeAtBothPrompts) {
    const std::string logDir = "logs-of-the-harbour-board-" + std::string(30, 'l');
    const std::string logPath = logDir + "/callers-log-of-the-first-week-of-january.log";
    ASSERT_GT(logPath.size(), 100u);
    ASSERT_EQ(::mkdir(logDir.c_str(), 0777), 0);
    writeFile(logPath,
              dateLine("01-05-26", "14:22", "JOHN SMITH x") + "\r\n" + transferLine("(D)", "FILE.ZIP x") + "\r\n");
    const std::string listTyped = "download-list-" + std::string(126, 'd');
    EXPECT_EQ(runOnly(logPath + "\r" + listTyped + "\r"), 0);
    EXPECT_EQ(readFile(listTyped.substr(0, 126)), listLine("(D),JOHN SMITH ,01-05-2026,14:22,FILE.ZIP ,y, 0 , 227"));
    EXPECT_FALSE(test::fileExists(listTyped.substr(0, 30)));
}

// ---------------------------------------------------------------- conversion, screen and totals

TEST_F(LogConvTest, OneDownloadGivesOneLineOnTheListAndTheScreenAndTheTotals) {
    std::string log = "*****************************************\r\n" +
                      dateLine("03-15-91", "14:22", "FIRST LAST from Millbrook") + "\r\n" + "     Baud rate 2400\r\n" +
                      transferLine("(D)", "FILE.ZIP  (2 min)") + "\r\n";
    EXPECT_EQ(run(log), 0);
    const std::string text = "(D),FIRST LAST ,03-15-1991,14:22,FILE.ZIP ,y, 0 , 227";
    ASSERT_EQ(text.size(), 53u);
    EXPECT_EQ(list(), listLine(text));

    const Screen& s = con.screen();
    expectText(s, 1, 1, listLine(text).substr(0, 64) + std::string(16, ' '), kLightRedOnBlack);
    expectBlankRow(s, 2, kLightRedOnBlack);
    expectBlankRow(s, 3, kLightRedOnBlack);
    expectText(s, 4, 1, "Total uploads        0", kYellowOnBlack);
    expectText(s, 5, 1, "Total downloads      1", kYellowOnBlack);
    // The rest of the screen stays as the light-red clearing left it.
    expectText(s, 4, 23, std::string(58, ' '), kLightRedOnBlack);
    for (int r = 6; r <= 25; ++r) expectBlankRow(s, r, kLightRedOnBlack);
    EXPECT_EQ(s.cursorRow(), 6);
    EXPECT_EQ(s.cursorCol(), 1);
}

const std::string kDate = dateLine("07-04-93", "09:05", "MARY JONES (Harbour City)");
const std::string kCaller = "(D),MARY JONES ,07-04-1993,09:05,";

TEST_F(LogConvTest, LineEndsOfEveryKindConvertTheSame) {
    const std::vector<std::string> lines = {kDate, transferLine("(D)", "A.ZIP x"), transferLine("(U)", "B.ZIP x")};
    const std::string want = listLine(kCaller + "A.ZIP ,y, 0 , 227") +
                             listLine("(U),MARY JONES ,07-04-1993,09:05,B.ZIP ,y, 0 , 227");
    for (std::string end : {"\r\n", "\r", "\n"}) {
        for (bool lastEnded : {true, false}) {
            std::string log;
            for (std::size_t i = 0; i < lines.size(); ++i)
                log += lines[i] + (i + 1 < lines.size() || lastEnded ? end : "");
            writeFile("callers.log", log);
            MemoryConsole c(kAnswers);
            LogConv lc(c);
            EXPECT_EQ(runProgram(c, [&lc] { lc.run(); }), 0);
            EXPECT_EQ(list(), want) << "line end " << int(end.back()) << (lastEnded ? " after every line" : "");
        }
    }
}

TEST_F(LogConvTest, CharacterTwentySixEndsTheLog) {
    std::string log = kDate + "\r\n" + transferLine("(D)", "A.ZIP x") + "\x1a" + "rest\r\n" +
                      transferLine("(D)", "B.ZIP x") + "\r\n";
    EXPECT_EQ(run(log), 0);
    EXPECT_EQ(list(), listLine(kCaller + "A.ZIP ,y, 0 , 227"));
    expectText(con.screen(), 5, 1, "Total downloads      1", kYellowOnBlack);
}

TEST_F(LogConvTest, LogsWithoutTransfersGiveAnEmptyListAndZeroTotals) {
    for (std::string log : {std::string(),
                            std::string("\x1a"
                                        "      (D) A.ZIP x\r\n"),
                            kDate + "\r\n*****\r\n\r\n"}) {
        MemoryConsole c(kAnswers);
        LogConv lc(c);
        writeFile("callers.log", log);
        EXPECT_EQ(runProgram(c, [&lc] { lc.run(); }), 0);
        EXPECT_EQ(list(), "");
        // Nothing was shown before the two empty lines, so the totals stand at rows 3 and 4.
        expectText(c.screen(), 3, 1, "Total uploads        0", kYellowOnBlack);
        expectText(c.screen(), 4, 1, "Total downloads      0", kYellowOnBlack);
    }
}

TEST_F(LogConvTest, MissingLogGivesAnEmptyListAndNoTotals) {
    writeFile("download.txt", "old contents\r\n");
    EXPECT_EQ(runOnly(), 0);
    EXPECT_TRUE(test::fileExists("download.txt"));
    EXPECT_EQ(list(), "");
    for (int r = 1; r <= 25; ++r) expectBlankRow(con.screen(), r, kLightRedOnBlack);
}

TEST_F(LogConvTest, ListThatCannotBeCreatedEndsWithTheRunTimeError) {
    writeFile("callers.log", kDate + "\r\n");
    EXPECT_EQ(runOnly("callers.log\rno/such/dir.txt\r"), 3);
    expectText(con.screen(), 1, 1, "Runtime error 003 at 0001:0020.", kLightRedOnBlack);
}

// The screen is cleared right after every 21st line shown: after n lines the last group stands
// at the top and the totals two rows below it.
TEST_F(LogConvTest, ScreenIsClearedAfterEvery21stLine) {
    for (int n : {20, 21, 22, 42, 43}) {
        std::string log = kDate + "\r\n";
        for (int i = 1; i <= n; ++i) log += transferLine("(D)", "F" + std::to_string(i) + ".ZIP x") + "\r\n";
        writeFile("callers.log", log);
        MemoryConsole c(kAnswers);
        LogConv lc(c);
        EXPECT_EQ(runProgram(c, [&lc] { lc.run(); }), 0);
        const Screen& s = c.screen();
        int shown = n % 21;
        for (int r = 1; r <= shown; ++r) {
            int line = n - shown + r;
            expectText(s, r, 1, kCaller + "F" + std::to_string(line) + ".ZIP ,y, 0 , 227", kLightRedOnBlack);
        }
        expectBlankRow(s, shown + 1, kLightRedOnBlack);
        expectBlankRow(s, shown + 2, kLightRedOnBlack);
        expectText(s, shown + 3, 1, "Total uploads        0", kYellowOnBlack);
        expectText(s, shown + 4, 1, "Total downloads " + rightAlign(n, 6), kYellowOnBlack);
        for (int r = shown + 5; r <= 25; ++r) expectBlankRow(s, r, kLightRedOnBlack);
    }
}

// A display refreshed at every poll: the console is live, and keeps the screen as it stood at
// each poll, before the program brings it up to date.
class WatchingConsole : public MemoryConsole {
public:
    using MemoryConsole::MemoryConsole;
    std::vector<Screen> seen;

protected:
    bool displayWantsRefresh() override {
        seen.push_back(screen());
        return true;
    }
};

// The converted lines are drawn only when a live display wants the screen and when the loop
// ends: the final screen is the same either way, and whenever a live display looks it sees what
// writing every line and clearing after every 21st shows at some moment of the run, never
// going back.
TEST_F(LogConvTest, ScreenIsTheSameWhetherTheDisplayAsksOrNot) {
    // 12000 lines fill the list's buffer several times: written behind to a file, or in the
    // run's own thread to a device (whose buffer is filled again at once).
    struct Case {
        int n;
        const char* answers;
    };
    for (const Case c : {Case{0, kAnswers}, Case{1, kAnswers}, Case{20, kAnswers}, Case{21, kAnswers},
                         Case{22, kAnswers}, Case{42, kAnswers}, Case{43, kAnswers}, Case{500, kAnswers},
                         Case{12000, kAnswers}, Case{12000, "callers.log\r/dev/null\r"}}) {
        const int n = c.n;
        std::string log = kDate + "\r\n";
        for (int i = 1; i <= n; ++i) {
            log += transferLine("(D)", "F" + std::to_string(i) + ".ZIP x") + "\r\n";
            for (int k = 0; k < i % 5; ++k) log += "      Time on: 3 min\r\n";
        }
        writeFile("callers.log", log);
        MemoryConsole quiet(c.answers);
        WatchingConsole live(c.answers);
        LogConv a(quiet), b(live);
        ASSERT_EQ(runProgram(quiet, [&a] { a.run(); }), 0);
        ASSERT_EQ(runProgram(live, [&b] { b.run(); }), 0);
        EXPECT_EQ(test::cellsAndCursor(quiet.screen()), test::cellsAndCursor(live.screen())) << n << "\n"
                                                                                             << dump(live.screen());

        int last = 0;  // the number of the last line a poll saw
        for (const Screen& s : live.seen) {
            if (row(s, 1).find(",y, 0 , 227") == std::string::npos) continue;
            int rows = 0;
            while (rows < kScreenRows && row(s, rows + 1).find(",y, 0 , 227") != std::string::npos) ++rows;
            const std::string first = row(s, 1);
            const int line = std::stoi(first.substr(first.find(",F") + 2)) + rows - 1;
            ASSERT_LT(rows, 21);
            EXPECT_EQ((line - rows) % 21, 0) << "a group starts after a clear";
            for (int r = 1; r <= rows; ++r)
                EXPECT_EQ(row(s, r), kCaller + "F" + std::to_string(line - rows + r) + ".ZIP ,y, 0 , 227");
            EXPECT_GE(line, last);
            last = line;
        }
        if (n >= 500) {
            EXPECT_GT(last, n * 4 / 5);
        }
    }
}

TEST_F(LogConvTest, TotalsDoNotWrapAt32767) {
    std::string log = kDate + "\r\n";
    const std::string up = transferLine("(U)", "U.ZIP x") + "\r\n";
    const std::string down = transferLine("(D)", "D.ZIP x") + "\r\n";
    for (int i = 0; i < 33000; ++i) log += up;
    for (int i = 0; i < 40000; ++i) log += down;
    EXPECT_EQ(run(log), 0);
    EXPECT_EQ(list().size(), 73000u * 66u);
    // 73000 lines leave 73000 % 21 = 4 lines on the last screen.
    expectText(con.screen(), 7, 1, "Total uploads    33000", kYellowOnBlack);
    expectText(con.screen(), 8, 1, "Total downloads  40000", kYellowOnBlack);
}

// Empty answers name the standard input (the log) and the standard output (the list).
TEST_F(LogConvTest, EmptyPathsUseStandardInputAndOutput) {
    writeFile("in.log", kDate + "\r\n" + transferLine("(D)", "A.ZIP x") + "\r\n");
    std::fflush(stdout);
    int savedIn = ::dup(0), savedOut = ::dup(1);
    int in = ::open("in.log", O_RDONLY);
    int out = ::open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    ::dup2(in, 0);
    ::dup2(out, 1);
    int code = runOnly("\r\r");
    ::dup2(savedIn, 0);
    ::dup2(savedOut, 1);
    for (int fd : {in, out, savedIn, savedOut}) ::close(fd);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(readFile("out.txt"), listLine(kCaller + "A.ZIP ,y, 0 , 227"));
}

// ---------------------------------------------------------------- bad input

// Whatever the log holds, the run ends normally, every list line is 64 characters and CR LF,
// and the totals count the list's lines.
TEST_F(LogConvTest, BadInputNeverBreaksTheRun) {
    std::mt19937 rng(20240229);
    std::vector<std::string> logs = {
        std::string(100000, 'x'),                             // one long line, no line end
        std::string(5000, '\r') + std::string(5000, '\n'),    // only line ends
        std::string(70, '-') + "\r\n" + std::string(3, '-'),  // date lines of dashes
        "  -(D)" + std::string(200, ' ') + "\r\n",            // a date line and a kind out of place
        "      (D) " + std::string(300, 'Z'),                 // a name running past the line's capacity
    };
    // A transfer-looking line with a 26 in the middle of the name.
    logs.push_back(kDate +
                   "\r\n      (D) AB\x1a"
                   "CD.ZIP x\r\n");
    // Binary garbage, and garbage built from the characters the conversion looks at.
    for (int i = 0; i < 40; ++i) {
        std::string g(std::uniform_int_distribution<int>(0, 3000)(rng), '\0');
        const std::string alphabet =
            " -*(DU)\r\n\x1a"
            "Aborted";
        for (char& ch : g) ch = i % 2 ? static_cast<char>(rng()) : alphabet[rng() % alphabet.size()];
        logs.push_back(g);
    }
    for (const auto& log : logs) {
        writeFile("callers.log", log);
        MemoryConsole c(kAnswers);
        LogConv lc(c);
        ASSERT_EQ(runProgram(c, [&lc] { lc.run(); }), 0);
        std::string out = list();
        ASSERT_EQ(out.size() % 66, 0u);
        for (std::size_t p = 0; p < out.size(); p += 66) ASSERT_EQ(out.substr(p + 64, 2), "\r\n");
        const long lines = static_cast<long>(out.size() / 66);
        EXPECT_EQ(shownTotal(c.screen(), "Total uploads   ") + shownTotal(c.screen(), "Total downloads "), lines);
    }
}

}  // namespace
}  // namespace korva
