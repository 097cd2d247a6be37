// The report program's start-up, title screen, main menu and the prompts its listings share, run
// in-process on the memory console with scripted keys.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/text.hpp"
#include "common/version.hpp"
#include "platform/runtime.hpp"
#include "recording_console.hpp"
#include "report/report.hpp"
#include "support/test_support.hpp"

namespace korva {
namespace {

using test::dump;

constexpr std::uint8_t kYellowOnBlue = 0x1E;
constexpr std::uint8_t kGreyOnBlue = 0x17;
constexpr std::uint8_t kWhiteOnGrey = 0x7F;
constexpr std::uint8_t kRedOnGrey = 0x74;
constexpr std::uint8_t kCyanOnCyan = 0x33;
constexpr std::uint8_t kWhiteOnBlack = 0x0F;
constexpr std::uint8_t kWhiteOnGreen = 0x2F;
constexpr std::uint8_t kLightRedOnBlack = 0x0C;

// A memory console that counts the pauses of growing frames: every window drawn growing adds
// its steps, so the count tells how often the menu was drawn.
class CountingConsole : public MemoryConsole {
public:
    using MemoryConsole::MemoryConsole;
    void pause(int) override { ++pauses; }
    int pauses = 0;
};

std::string where(int r, int c) { return "row " + std::to_string(r) + " col " + std::to_string(c); }

void expectText(const Screen& s, int r, int c, std::string_view text, std::uint8_t attr) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        int col = c + static_cast<int>(i);
        ASSERT_EQ(s.cell(r, col), (Cell{static_cast<std::uint8_t>(text[i]), attr})) << where(r, col) << "\n" << dump(s);
    }
}

// Expects a box with the given frame characters (tl, tr, bl, br, horizontal, vertical) in
// frameAttr around blanks in insideAttr, skipping the cells `skip` accepts (texts checked apart).
template <typename Skip>
void expectBox(const Screen& s, int top, int left, int bottom, int right, const std::uint8_t (&f)[6],
               std::uint8_t frameAttr, std::uint8_t insideAttr, Skip skip) {
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c) {
            if (skip(r, c)) continue;
            bool t = r == top, b = r == bottom, l = c == left, rt = c == right;
            Cell want{' ', insideAttr};
            if (t && l) want = {f[0], frameAttr};
            else if (t && rt) want = {f[1], frameAttr};
            else if (b && l) want = {f[2], frameAttr};
            else if (b && rt) want = {f[3], frameAttr};
            else if (t || b) want = {f[4], frameAttr};
            else if (l || rt) want = {f[5], frameAttr};
            ASSERT_EQ(s.cell(r, c), want) << where(r, c) << "\n" << dump(s);
        }
}
constexpr std::uint8_t kSingle[6] = {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
constexpr std::uint8_t kDouble[6] = {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};
constexpr std::uint8_t kDoubleHorizontal[6] = {0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xB3};

// A screen whose row 1 holds the text centred in 79 columns, as the listings' headings stand.
Screen centredScreen(std::string_view text) {
    Screen s;
    s.write(centerText(text, 79));
    return s;
}

int centredCol(std::string_view text) { return 40 - static_cast<int>(text.size()) / 2; }

class ReportTest : public test::TempDirTest {
protected:
    static void writeConfig() {
        test::writeFile("korva.cfg", "The BBS\r\ndlmast.mas\r\ndl.lst\r\nbulletin.txt\r\n5\r\n");
    }
    static int runReport(Console& con) {
        Report report(con);
        return runProgram(con, [&report] { report.run(); });
    }
    // One run with keys "x" (the title screen's pause), `keys`, and then "q".
    static int menuPauses(const std::string& keys, std::uint8_t scan = 0) {
        CountingConsole con("x");
        con.pushKeys(keys);
        if (scan != 0) con.pushExtended(scan);
        con.pushKeys("q");
        int code = runReport(con);
        EXPECT_EQ(code, 0) << "keys '" << keys << "' scan " << int(scan);
        EXPECT_EQ(con.keysLeft(), 0u);
        return con.pauses;
    }
};

TEST_F(ReportTest, MissingConfigurationWritesTwoLinesAndEndsWithStatus2) {
    MemoryConsole con("xq");
    EXPECT_EQ(runReport(con), kExitNoConfig);
    const Screen& s = con.screen();
    expectText(s, 1, 1, "Config File not found", 0x0A);
    expectText(s, 2, 1, "Configuration file does not exist", 0x0A);
    for (int r = 3; r <= kScreenRows; ++r) EXPECT_EQ(test::row(s, r), "") << dump(s);
    EXPECT_EQ(s.cell(25, 80), (Cell{' ', 0x0A}));  // the screen was cleared in light green
    EXPECT_EQ(s.cursorRow(), 3);
    EXPECT_EQ(s.cursorCol(), 1);
    EXPECT_EQ(con.keysLeft(), 2u);  // no title screen, no menu
    EXPECT_FALSE(test::fileExists("LPT1"));
}

TEST_F(ReportTest, TitleScreenWithItsPauseWindow) {
    writeConfig();
    MemoryConsole con;  // no key: the run stops in the title screen's pause
    EXPECT_EQ(runReport(con), 130);
    const Screen& s = con.screen();

    // Rows 1-3: the title window with the maker's banner centred in its top line.
    const std::string banner = kMakerBanner;
    const int bannerCol = 1 + 80 / 2 - static_cast<int>(banner.size()) / 2;
    expectBox(s, 1, 1, 3, 80, kSingle, kGreyOnBlue, kYellowOnBlue, [&](int r, int c) {
        return r == 1 && c >= bannerCol && c < bannerCol + static_cast<int>(banner.size());
    });
    expectText(s, 1, bannerCol, banner, kYellowOnBlue);

    // Rows 4-22: the double box, white on light grey, with three red lines.
    auto onLine = [](int r, int c, int row, std::string_view text) {
        return r == row && c >= centredCol(text) && c < centredCol(text) + static_cast<int>(text.size());
    };
    expectBox(s, 4, 1, 22, 80, kDouble, kWhiteOnGrey, kWhiteOnGrey, [&](int r, int c) {
        return onLine(r, c, 12, "KORVA Report Generator") || onLine(r, c, 14, kAuthorCredit) ||
               onLine(r, c, 16, "Version 2.0");
    });
    expectText(s, 12, 29, "KORVA Report Generator", kRedOnGrey);
    expectText(s, 14, centredCol(kAuthorCredit), kAuthorCredit, kRedOnGrey);
    expectText(s, 16, 35, "Version 2.0", kRedOnGrey);

    // Rows 23-25: the pause window.
    expectBox(s, 23, 1, 25, 80, kSingle, kGreyOnBlue, kYellowOnBlue,
              [](int r, int c) { return r == 24 && c >= 29 && c < 29 + 25; });
    expectText(s, 24, 29, "Press any key to continue", kYellowOnBlue);
    EXPECT_FALSE(s.cursorVisible());
}

TEST_F(ReportTest, MainMenuScreen) {
    writeConfig();
    MemoryConsole con("x");  // past the title screen; the run stops at the menu's key
    EXPECT_EQ(runReport(con), 130);
    const Screen& s = con.screen();

    const std::vector<std::pair<int, std::string>> lines = {
        {5, "1 - Files NEVER downloaded"},
        {6, "2 - Files uploaded for a month"},
        {7, "3 - Files uploaded for a month & NEVER downloaded"},
        {8, "4 - Files Downloaded X number of times or less"},
        {9, "5 - Delete files by Month { No Downloads }"},
        {10, "6 - Search for File name "},
        {12, "Q - Quit return to system"},
    };
    const std::string title = "[ Main Menu ]";
    auto onText = [&](int r, int c) {
        if (r == 3 && c >= 5 && c < 5 + static_cast<int>(title.size())) return true;
        for (const auto& [row, text] : lines)
            if (r == row && c >= 5 && c < 5 + static_cast<int>(text.size())) return true;
        return false;
    };
    // Box rows 3-13, columns 3-75; inside, row 11 (window row 8) stays empty.
    expectBox(s, 3, 3, 13, 75, kDouble, kYellowOnBlue, kYellowOnBlue, onText);
    expectText(s, 3, 5, title, kYellowOnBlue);
    for (const auto& [row, text] : lines) expectText(s, row, 5, text, kYellowOnBlue);

    // The full-block shadow on the right in black on black; cyan on cyan everywhere else.
    for (int r = 1; r <= kScreenRows; ++r)
        for (int c = 1; c <= kScreenCols; ++c) {
            if (r >= 3 && r <= 13 && c >= 3 && c <= 75) continue;
            bool shadow = (r == 14 && c >= 5 && c <= 77) || (r >= 4 && r <= 13 && c >= 76 && c <= 77);
            ASSERT_EQ(s.cell(r, c), shadow ? (Cell{0xDB, 0x00}) : (Cell{' ', kCyanOnCyan})) << where(r, c) << "\n"
                                                                                            << dump(s);
        }
    EXPECT_FALSE(s.cursorVisible());
}

TEST_F(ReportTest, QuitKeysEndWithTheClearedGreyScreen) {
    writeConfig();
    for (const char* key : {"q", "Q"}) {
        SCOPED_TRACE(key);
        MemoryConsole con(std::string("x") + key);
        EXPECT_EQ(runReport(con), 0);
        const Screen& s = con.screen();
        for (int r = 1; r <= kScreenRows; ++r)
            for (int c = 1; c <= kScreenCols; ++c) ASSERT_EQ(s.cell(r, c), (Cell{' ', 0x07})) << where(r, c);
        EXPECT_EQ(s.attr(), 0x07);
        EXPECT_EQ(s.cursorRow(), 1);
        EXPECT_EQ(s.cursorCol(), 1);
        EXPECT_TRUE(s.cursorVisible());
        EXPECT_EQ(s.windowLeft(), 1);
        EXPECT_EQ(s.windowBottom(), kScreenRows);
        EXPECT_FALSE(test::fileExists("LPT1"));  // nothing was printed
    }
}

// Any key but 1-6, Q and q redraws the menu once and waits again; a key without a character is
// one key, whose scan code is not read as a menu choice (PgDn is 81, "Q"; Alt+F10 is 113, "q").
TEST_F(ReportTest, OtherMenuKeysRedrawTheMenuOnce) {
    writeConfig();
    const int once = menuPauses("");
    const int menuSteps = menuPauses("a") - once;
    ASSERT_GT(menuSteps, 0);

    struct Case {
        std::string keys;
        std::uint8_t scan;
        int redraws;
    };
    const Case cases[] = {
        {"7", 0, 1}, {"\r", 0, 1}, {"\x1b", 0, 1}, {"z", 0, 1}, {"P", 0, 1},  {" ", 0, 1}, {"0", 0, 1},
        {"", 81, 1}, {"", 113, 1}, {"", 80, 1},    {"", 72, 1}, {"ab", 0, 2}, {"", 16, 1},  // Alt+Q
    };
    for (const auto& k : cases)
        EXPECT_EQ(menuPauses(k.keys, k.scan), once + k.redraws * menuSteps)
            << "keys '" << k.keys << "' scan " << int(k.scan);
}

TEST_F(ReportTest, PgDnAtTheMenuDoesNotQuit) {
    writeConfig();
    MemoryConsole con("x");
    con.pushExtended(81);            // PgDn
    EXPECT_EQ(runReport(con), 130);  // still running: the next menu key was awaited
    EXPECT_EQ(con.keysLeft(), 0u);
    expectText(con.screen(), 3, 5, "[ Main Menu ]", kYellowOnBlue);
}

// ---- the destination choice

// Listing 4 clears the screen in light red before it asks for the destination, so the window
// and its shadow stand on a known background.
TEST_F(ReportTest, DestinationWindowWithItsLeftShadow) {
    writeConfig();
    test::writeMaster("dlmast.mas", {});
    test::RecordingConsole con(" 4s");
    EXPECT_EQ(runReport(con), 130);
    ASSERT_GE(con.atKeys.size(), 4u);
    const Screen& s = con.atKeys[2];  // waiting for the destination key

    // Box rows 10-15, columns 10-34, white on black, double horizontal and single vertical lines.
    auto onText = [](int r, int c) { return (r == 12 && c >= 12 && c < 22) || (r == 13 && c >= 12 && c < 23); };
    expectBox(s, 10, 10, 15, 34, kDoubleHorizontal, kWhiteOnBlack, kWhiteOnBlack, onText);
    expectText(s, 12, 12, "S - Screen", kWhiteOnBlack);
    expectText(s, 13, 12, "P - Printer", kWhiteOnBlack);
    for (int r = 1; r <= kScreenRows; ++r)
        for (int c = 1; c <= kScreenCols; ++c) {
            if (r >= 10 && r <= 15 && c >= 10 && c <= 34) continue;
            bool shadow = (r == 16 && c >= 8 && c <= 32) || (r >= 11 && r <= 15 && c >= 8 && c <= 9);
            ASSERT_EQ(s.cell(r, c), shadow ? (Cell{0xDB, kWhiteOnGreen}) : (Cell{' ', kLightRedOnBlack}))
                << where(r, c) << "\n"
                << dump(s);
        }
    EXPECT_FALSE(s.cursorVisible());

    // Once chosen, the screen is as it was and the cursor is shown: the number prompt stands
    // alone on the light red screen.
    const Screen& after = con.atKeys[3];
    for (int r = 1; r <= kScreenRows; ++r) {
        if (r == 10) continue;
        ASSERT_EQ(test::row(after, r), "") << "row " << r << "\n" << dump(after);
    }
    expectText(after, 10, 1, std::string(9, ' ') + "Enter number of times Downloaded   ", kLightRedOnBlack);
    expectText(after, 16, 1, std::string(80, ' '), kLightRedOnBlack);
    EXPECT_TRUE(after.cursorVisible());
}

TEST_F(ReportTest, DestinationIsChosenOnlyBySOrP) {
    writeConfig();
    test::writeMaster("dlmast.mas", {test::record("ONE.ZIP", 0, "920505")});
    struct Case {
        std::vector<int> keys;  // a negative number is an extended key with that scan code
        bool screen;
    };
    const Case cases[] = {
        {{'s'}, true},
        {{'S'}, true},
        {{'p'}, false},
        {{'P'}, false},
        // Enter, Esc, other letters and digits, and keys without a character are ignored; Down
        // (80, "P"), Del (83, "S"), Ctrl+Left (115, "s") and Alt+F9 (112, "p") choose nothing.
        {{'\r', 27, 'x', '1', 'q', -80, -83, -115, -112, 's'}, true},
        {{-80, -112, 'P'}, false},
    };
    for (const auto& k : cases) {
        std::remove("LPT1");
        MemoryConsole con(" 1");
        for (int key : k.keys) {
            if (key < 0) con.pushExtended(static_cast<std::uint8_t>(-key));
            else con.pushKeys(std::string(1, static_cast<char>(key)));
        }
        // Every key went to the destination window: the run waits at the pause after the
        // listing, which went where the last key chose.
        EXPECT_EQ(runReport(con), 130) << k.keys.size();
        EXPECT_EQ(con.keysLeft(), 0u);
        const Screen& s = con.screen();
        EXPECT_NE(test::row(s, 24).find("Press any key to continue"), std::string::npos) << dump(s);
        EXPECT_EQ(test::fileExists("LPT1"), !k.screen) << k.keys.size();
        EXPECT_EQ(test::row(s, 1), k.screen ? std::string(28, ' ') + "Files never Downloaded" : "") << dump(s);
    }
}

// ---- the pause prompt

// The title screen's pause takes an arrow key as one key: its scan code (72, "H") is not left
// for the menu, which is drawn once and quits at Q.
TEST_F(ReportTest, PausePromptTakesOneWholeKey) {
    writeConfig();
    const int once = menuPauses("");
    CountingConsole con;
    con.pushExtended(72);
    con.pushKeys("q");
    EXPECT_EQ(runReport(con), 0);
    EXPECT_EQ(con.keysLeft(), 0u);
    EXPECT_EQ(con.pauses, once);
}

// At the end of a listing the pause window covers the last three rows and nothing else.
TEST_F(ReportTest, PauseWindowCoversTheLastThreeRows) {
    writeConfig();
    test::writeMaster("dlmast.mas", {});
    MemoryConsole con(" 1s");
    EXPECT_EQ(runReport(con), 130);
    const Screen& s = con.screen();
    expectBox(s, 23, 1, 25, 80, kSingle, kGreyOnBlue, kYellowOnBlue,
              [](int r, int c) { return r == 24 && c >= 29 && c < 54; });
    expectText(s, 24, 29, "Press any key to continue", kYellowOnBlue);
    EXPECT_EQ(test::row(s, 1), std::string(28, ' ') + "Files never Downloaded");
    EXPECT_EQ(test::row(s, 3), "Total records          0");
    for (int r = 4; r <= 22; ++r) EXPECT_EQ(test::row(s, r), "") << dump(s);
    EXPECT_FALSE(s.cursorVisible());
}

// ---- the month prompt and heading

TEST_F(ReportTest, MonthPromptOnAClearedLightRedScreen) {
    writeConfig();
    for (const std::string typed : {"5", "123", "", " ", " 5"}) {
        MemoryConsole con(" 2s" + typed);  // the run waits for the rest of the answer
        EXPECT_EQ(runReport(con), 130);
        const Screen& s = con.screen();
        const std::string prompt = "Enter month to be selected as NN   ";
        // The line input takes every character typed; the answer keeps two of them.
        expectText(s, 10, 10, prompt + typed, kLightRedOnBlack);
        EXPECT_EQ(s.cell(1, 1), (Cell{' ', kLightRedOnBlack}));
        EXPECT_EQ(s.cell(25, 80), (Cell{' ', kLightRedOnBlack}));
        EXPECT_EQ(s.cursorRow(), 10);
        EXPECT_EQ(s.cursorCol(), 10 + static_cast<int>(prompt.size() + typed.size()));
    }
}

// The answer as the month prompt keeps it (at most two characters) gives the month heading and
// the month the records are compared with: each case lists one record of that month.
TEST_F(ReportTest, MonthHeadingFromTheAnswer) {
    writeConfig();
    struct Case {
        std::string answer;  // at most two characters
        std::string month;   // the month field (characters 3 and 4) of the dates it selects
        std::string name;    // the heading's month name
    };
    const Case cases[] = {
        {"5", "05", "May"},      {"05", "05", "May"}, {"1", "01", "January"},
        {"2", "02", "Feburary"}, {" ", "0 ", ""},  // one blank
        {"5 ", "5 ", ""},                          // a trailing blank makes it no number
        {" 5", " 5", "May"},                       // leading blanks are skipped
        {"13", "13", ""},                          // no month of that number: a blank heading
        {"00", "00", ""},        {"-1", "-1", ""},    {"+9", "+9", "September"},
        {"x", "0x", ""},         {"1x", "1x", ""},    {"-", "0-", ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE("'" + k.answer + "'");
        test::writeMaster("dlmast.mas", {test::record("OTHER.ZIP", 0, "920701"),
                                         test::record("PICKED.ZIP", 0, "92" + k.month + "01")});
        MemoryConsole con(" 2s" + k.answer + "\r");
        EXPECT_EQ(runReport(con), 130);
        const Screen& s = con.screen();
        EXPECT_EQ(test::row(s, 2), test::row(centredScreen(k.name), 1)) << dump(s);
        EXPECT_EQ(test::row(s, 4).substr(0, 10), "PICKED.ZIP") << dump(s);
        EXPECT_EQ(test::row(s, 5), "Total records          1") << dump(s);
    }
}

// The month names as the heading spells them, for the answers 1 to 12.
TEST_F(ReportTest, MonthNamesAreSpelledAsTheProgramShowsThem) {
    writeConfig();
    test::writeMaster("dlmast.mas", {});
    const std::array<std::string, 13> names = {"",     "January", "Feburary",  "March",   "April",    "May",     "June",
                                               "July", "August",  "September", "October", "November", "December"};
    for (int month = 1; month <= 12; ++month) {
        MemoryConsole con(" 2s" + std::to_string(month) + "\r");
        EXPECT_EQ(runReport(con), 130);
        EXPECT_EQ(test::row(con.screen(), 2), test::row(centredScreen(names[month]), 1)) << month;
    }
}

// The answer keeps its first two characters.
TEST_F(ReportTest, MonthAnswerOf123SelectsDecember) {
    writeConfig();
    test::writeMaster("dlmast.mas", {test::record("NOV.ZIP", 0, "921101"), test::record("DEC.ZIP", 0, "921201")});
    MemoryConsole con(" 2s123\r");
    EXPECT_EQ(runReport(con), 130);
    EXPECT_EQ(test::row(con.screen(), 2), std::string(35, ' ') + "December");
    EXPECT_EQ(test::row(con.screen(), 4), "DEC.ZIP  12/01/92");
}

}  // namespace
}  // namespace korva
