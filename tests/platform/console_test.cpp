#include "platform/console.hpp"

#include <gtest/gtest.h>

#include "platform/cp437.hpp"
#include "platform/error.hpp"
#include "platform/runtime.hpp"
#include "support/test_support.hpp"

namespace korva {
namespace {

TEST(LineInput, EditsEchoesAndEndsTheLine) {
    struct Case {
        std::string keys;
        std::string line;
    };
    const Case cases[] = {
        {"abc\r", "abc"},
        {"abx\bc\r", "abc"},
        {"\b\bab\r", "ab"},
        {"wrong\x1bright\r", "right"},
        {std::string("a\0Hb\r", 5), "ab"},  // a key without a character is ignored
        {"ab\x1a"
         "cd\r",
         "ab"},  // a character 26 ends the stored line
        {std::string(130, 'x') + "\r", std::string(126, 'x')},
    };
    for (const auto& c : cases) {
        MemoryConsole con(c.keys);
        EXPECT_EQ(con.readLine(), c.line) << c.keys;
        EXPECT_EQ(con.whereX(), 1);
    }
    MemoryConsole con("hello\bX\r");
    con.gotoXY(10, 5);
    con.readLine();
    EXPECT_EQ(test::row(con.screen(), 5), "         hellX");
    EXPECT_EQ(con.whereY(), 6);
}

TEST(LineInput, BackspaceAndEscEraseAcrossAWrappedLine) {
    // A line typed from column 75 wraps onto the next row; erasing goes back across the wrap.
    struct Case {
        std::string keys;
        const char* row3;
        const char* row4;
        std::string line;
    };
    const std::string typed = "ABCDEFGHIJ";  // F in column 80, G to J on row 4
    const std::string pad(74, ' ');
    const Case cases[] = {
        {typed + "\r", "ABCDEF", "GHIJ", typed},
        {typed + "\b\b\b\b\b\r", "ABCDE", "", "ABCDE"},
        {typed + "\b\b\b\bxy\r", "ABCDEF", "xy", "ABCDEFxy"},
        {typed + "\x1b\r", "", "", ""},
        {typed + "\x1bok\r", "ok", "", "ok"},
    };
    for (const auto& c : cases) {
        MemoryConsole con(c.keys);
        con.screen().window(1, 1, 80, 25);
        con.write(std::string(2, '\n') + pad);
        ASSERT_EQ(con.whereX(), 75);
        EXPECT_EQ(con.readLine(), c.line) << c.keys;
        std::string row3 = pad + c.row3;
        row3.erase(row3.find_last_not_of(' ') + 1);
        EXPECT_EQ(test::row(con.screen(), 3), row3) << c.keys;
        EXPECT_EQ(test::row(con.screen(), 4), c.row4) << c.keys;
    }
    // In a text window the row above ends at the window's right edge.
    MemoryConsole con("abcdef\b\b\b\r");
    con.screen().window(11, 5, 14, 8);
    EXPECT_EQ(con.readLine(), "abc");
    EXPECT_EQ(test::row(con.screen(), 5), "          abc");
    EXPECT_EQ(test::row(con.screen(), 6), "");
}

TEST(MemoryConsole, WholeKeysAndTheEndOfTheScript) {
    MemoryConsole con("a");
    con.pushExtended(81);
    EXPECT_EQ(con.readWholeKey().ch, 'a');
    Key k = con.readWholeKey();
    EXPECT_TRUE(k.extended());
    EXPECT_EQ(k.scan, 81);
    EXPECT_THROW(con.readKey(), BreakRequest);
}

TEST(RunProgram, ReportsRunErrorsAndBreaks) {
    MemoryConsole con;
    con.write("Working..");
    int code = runProgram(con, [] { throw RunError(kFileNotFound, Module::TextFile, Op::OpenRead); });
    EXPECT_EQ(code, 2);
    EXPECT_EQ(test::row(con.screen(), 1), "Working..");
    EXPECT_EQ(test::row(con.screen(), 2), "Runtime error 002 at 0001:0010.");
    EXPECT_EQ(con.whereY(), 3);

    MemoryConsole con2;
    EXPECT_EQ(runProgram(con2, [&] { con2.readKey(); }), 130);
    EXPECT_EQ(runProgram(con2, [] {}), 0);
}

TEST(ScreenDump, TrimsAndTranslates) {
    MemoryConsole con;
    con.write("\xC9\xCD\xBB");
    con.gotoXY(1, 3);
    con.write("x   ");
    EXPECT_EQ(screenDump(con.screen()), "\u2554\u2550\u2557\n\nx\n");
}

TEST(Cp437, FrameAndShadeCharacters) {
    EXPECT_EQ(cp437ToUtf8(0xDA), "\u250C");
    EXPECT_EQ(cp437ToUtf8(0xC4), "\u2500");
    EXPECT_EQ(cp437ToUtf8(0xB3), "\u2502");
    EXPECT_EQ(cp437ToUtf8(0xC9), "\u2554");
    EXPECT_EQ(cp437ToUtf8(0xD1), "\u2564");
    EXPECT_EQ(cp437ToUtf8(0xC2), "\u252C");
    EXPECT_EQ(cp437ToUtf8(0xDB), "\u2588");
    EXPECT_EQ(cp437ToUtf8(0xB0), "\u2591");
    EXPECT_EQ(cp437ToUtf8(0xB1), "\u2592");
    EXPECT_EQ(cp437ToUtf8(0xB2), "\u2593");
    EXPECT_EQ(cp437ToUtf8('A'), "A");
    EXPECT_EQ(unicodeToCp437(U'\u00E9'), 0x82);
    EXPECT_EQ(unicodeToCp437(U'\u4E00'), -1);
}

// A console without a live display never asks for text rewritten in place; a live one asks at
// every poll, which comes once per kRefreshPollInterval calls.
TEST(RefreshDue, OnlyALiveDisplayAsksAndOnlyAtItsPolls) {
    MemoryConsole memory;
    HeadlessConsole headless(-1, -1);
    int asked = 0;
    for (int k = 0; k < 1000; ++k) asked += memory.refreshDue() + headless.refreshDue();
    EXPECT_EQ(asked, 0);

    memory.setLive(true);
    std::vector<int> due;
    for (int k = 1; k <= 3 * Console::kRefreshPollInterval; ++k)
        if (memory.refreshDue()) due.push_back(k);
    // The first poll of the live console is the one the 1000 calls above left pending.
    ASSERT_EQ(due.size(), 3u);
    EXPECT_EQ(due[1] - due[0], Console::kRefreshPollInterval);
    EXPECT_EQ(due[2] - due[1], Console::kRefreshPollInterval);
}

}  // namespace
}  // namespace korva
