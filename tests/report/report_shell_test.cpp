// The report program's start-up, title screen, main menu and the prompts its listings share, run
// in-process on the memory console with scripted keys.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/text.hpp"
#include "common/version.hpp"
#include "platform/runtime.hpp"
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

int centredCol(std::string_view text) { return 40 - static_cast<int>(text.size()) / 2; }

class ReportTest : public test::TempDirTest {
protected:
    static void writeConfig() { test::writeFile("korva.cfg", "The BBS\r\ndlmast.mas\r\ndl.lst\r\nbulletin.txt\r\n5\r\n"); }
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
    expectBox(s, 1, 1, 3, 80, kSingle, kGreyOnBlue, kYellowOnBlue,
              [&](int r, int c) { return r == 1 && c >= bannerCol && c < bannerCol + static_cast<int>(banner.size()); });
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

TEST_F(ReportTest, TitleScreenLeavesItsBoxesWhenItsWindowCloses) {
    MemoryConsole con("k");
    Report report(con);
    report.titleScreen();
    const Screen& s = con.screen();
    EXPECT_EQ(con.keysLeft(), 0u);
    // The title window is gone (the cleared screen is back); the boxes drawn below it stay,
    // and the pause window gave back the lower box.
    for (int c = 1; c <= 80; ++c)
        for (int r = 1; r <= 3; ++r) ASSERT_EQ(s.cell(r, c), (Cell{' ', 0x07})) << where(r, c);
    EXPECT_EQ(s.cell(4, 1), (Cell{0xC9, kWhiteOnGrey}));
    expectText(s, 12, 29, "KORVA Report Generator", kRedOnGrey);
    expectBox(s, 23, 1, 25, 80, kSingle, kGreyOnBlue, kYellowOnBlue, [](int, int) { return false; });
    EXPECT_TRUE(s.cursorVisible());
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
        {"7", 0, 1},   {"\r", 0, 1},  {"\x1b", 0, 1}, {"z", 0, 1},  {"P", 0, 1}, {" ", 0, 1},
        {"0", 0, 1},   {"", 81, 1},   {"", 113, 1},   {"", 80, 1},  {"", 72, 1}, {"ab", 0, 2},
        {"", 16, 1},  // Alt+Q
    };
    for (const auto& k : cases)
        EXPECT_EQ(menuPauses(k.keys, k.scan), once + k.redraws * menuSteps) << "keys '" << k.keys << "' scan "
                                                                              << int(k.scan);
}

TEST_F(ReportTest, PgDnAtTheMenuDoesNotQuit) {
    writeConfig();
    MemoryConsole con("x");
    con.pushExtended(81);  // PgDn
    EXPECT_EQ(runReport(con), 130);  // still running: the next menu key was awaited
    EXPECT_EQ(con.keysLeft(), 0u);
    expectText(con.screen(), 3, 5, "[ Main Menu ]", kYellowOnBlue);
}

TEST_F(ReportTest, MonthNamesAreSpelledAsTheProgramShowsThem) {
    MemoryConsole con;
    Report report(con);
    report.fillMonthNames();
    const std::array<std::string, 13> want = {"",     "January", "Feburary",  "March",   "April",    "May",     "June",
                                              "July", "August",  "September", "October", "November", "December"};
    EXPECT_EQ(report.monthNames, want);
}

// ---- the destination choice

TEST_F(ReportTest, DestinationWindowWithItsLeftShadow) {
    MemoryConsole con;  // no key: stop while the window is open
    for (int r = 1; r <= kScreenRows; ++r)
        for (int c = 1; c <= kScreenCols; ++c) con.screen().setCell(r, c, Cell{'.', 0x33});
    const auto before = con.screen().saveRect(1, 1, kScreenRows, kScreenCols);
    Report report(con);
    EXPECT_THROW(report.chooseDestination(), BreakRequest);
    const Screen& s = con.screen();

    // Box rows 10-15, columns 10-34, white on black, double horizontal and single vertical lines.
    auto onText = [](int r, int c) { return (r == 12 && c >= 12 && c < 22) || (r == 13 && c >= 12 && c < 23); };
    expectBox(s, 10, 10, 15, 34, kDoubleHorizontal, kWhiteOnBlack, kWhiteOnBlack, onText);
    expectText(s, 12, 12, "S - Screen", kWhiteOnBlack);
    expectText(s, 13, 12, "P - Printer", kWhiteOnBlack);
    for (int r = 1; r <= kScreenRows; ++r)
        for (int c = 1; c <= kScreenCols; ++c) {
            if (r >= 10 && r <= 15 && c >= 10 && c <= 34) continue;
            bool shadow = (r == 16 && c >= 8 && c <= 32) || (r >= 11 && r <= 15 && c >= 8 && c <= 9);
            ASSERT_EQ(s.cell(r, c), shadow ? (Cell{0xDB, kWhiteOnGreen}) : (Cell{'.', 0x33})) << where(r, c) << "\n"
                                                                                           << dump(s);
        }
    EXPECT_FALSE(s.cursorVisible());

    // Once chosen, the screen is as it was and the cursor is shown.
    con.pushKeys("s");
    Report again(con);
    con.screen().restoreRect(1, 1, kScreenRows, kScreenCols, before);
    again.chooseDestination();
    EXPECT_EQ(con.screen().saveRect(1, 1, kScreenRows, kScreenCols), before);
    EXPECT_TRUE(con.screen().cursorVisible());
}

TEST_F(ReportTest, DestinationIsChosenOnlyBySOrP) {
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
        MemoryConsole con;
        for (int key : k.keys) {
            if (key < 0) con.pushExtended(static_cast<std::uint8_t>(-key));
            else con.pushKeys(std::string(1, static_cast<char>(key)));
        }
        con.pushKeys("!");  // must be left over
        Report report(con);
        report.toScreen = !k.screen;
        report.toPrinter = k.screen;
        report.chooseDestination();
        EXPECT_EQ(report.toScreen, k.screen) << k.keys.size();
        EXPECT_EQ(report.toPrinter, !k.screen) << k.keys.size();
        EXPECT_EQ(con.keysLeft(), 1u);
    }
}

// ---- the pause prompt

TEST_F(ReportTest, PausePromptTakesOneWholeKeyAndRestoresTheScreen) {
    MemoryConsole con;
    for (int c = 1; c <= kScreenCols; ++c) con.screen().setCell(24, c, Cell{'-', 0x0E});
    con.screen().window(5, 5, 40, 20);
    con.screen().setAttr(0x0E);
    Report report(con);
    con.gotoXY(3, 4);
    const auto before = con.screen().saveRect(1, 1, kScreenRows, kScreenCols);

    // An arrow key is one key: its scan code is not left for the next prompt.
    con.pushExtended(72);
    con.pushKeys("z");
    report.pausePrompt();
    EXPECT_EQ(con.keysLeft(), 1u);
    const Screen& s = con.screen();
    EXPECT_EQ(s.saveRect(1, 1, kScreenRows, kScreenCols), before);
    EXPECT_EQ(s.windowLeft(), 5);
    EXPECT_EQ(s.windowTop(), 5);
    EXPECT_EQ(s.windowRight(), 40);
    EXPECT_EQ(s.windowBottom(), 20);
    EXPECT_EQ(s.whereX(), 3);
    EXPECT_EQ(s.whereY(), 4);
    EXPECT_TRUE(s.cursorVisible());

    report.pausePrompt();  // takes the "z"
    EXPECT_EQ(con.keysLeft(), 0u);
}

TEST_F(ReportTest, PauseWindowCoversTheLastThreeRows) {
    MemoryConsole con;
    Report report(con);
    EXPECT_THROW(report.pausePrompt(), BreakRequest);
    const Screen& s = con.screen();
    expectBox(s, 23, 1, 25, 80, kSingle, kGreyOnBlue, kYellowOnBlue,
              [](int r, int c) { return r == 24 && c >= 29 && c < 54; });
    expectText(s, 24, 29, "Press any key to continue", kYellowOnBlue);
    for (int r = 1; r <= 22; ++r) EXPECT_EQ(test::row(s, r), "");
    EXPECT_FALSE(s.cursorVisible());
}

// ---- the month prompt and heading

TEST_F(ReportTest, MonthPromptOnAClearedLightRedScreen) {
    struct Case {
        std::string typed;
        std::string monthText;
    };
    const Case cases[] = {{"5", "5"}, {"123", "12"}, {"", ""}, {" ", " "}, {" 5", " 5"}};
    for (const auto& k : cases) {
        MemoryConsole con(k.typed + "\r");
        con.screen().setCell(1, 1, Cell{'#', 0x1E});
        Report report(con);
        report.askMonth();
        EXPECT_EQ(report.monthText, k.monthText) << "typed '" << k.typed << "'";
        const Screen& s = con.screen();
        const std::string prompt = "Enter month to be selected as NN   ";
        expectText(s, 10, 10, prompt + k.typed, 0x0C);
        EXPECT_EQ(s.cell(1, 1), (Cell{' ', 0x0C}));
        EXPECT_EQ(s.cell(25, 80), (Cell{' ', 0x0C}));
        EXPECT_EQ(s.cursorRow(), 11);  // the line was ended
    }
}

TEST_F(ReportTest, MonthHeadingFromTheAnswer) {
    struct Case {
        std::string monthText;  // as stored by the month prompt (at most two characters)
        std::string text;       // after the heading is made
        std::int16_t number;
        std::string month;
    };
    const Case cases[] = {
        {"5", "05", 5, "May"},
        {"05", "05", 5, "May"},
        {"12", "12", 12, "December"},  // the answer 123
        {"1", "01", 1, "January"},
        {"2", "02", 2, "Feburary"},
        {" ", "0 ", 0, ""},            // one blank
        {"5 ", "5 ", 0, ""},           // a trailing blank makes it no number
        {" 5", " 5", 5, "May"},        // leading blanks are skipped
        {"", "", 0, ""},
        {"13", "13", 13, ""},          // no month of that number: a blank heading
        {"00", "00", 0, ""},
        {"-1", "-1", -1, ""},
        {"+9", "+9", 9, "September"},
        {"x", "0x", 0, ""},
        {"1x", "1x", 0, ""},
        {"-", "0-", 0, ""},
    };
    for (const auto& k : cases) {
        MemoryConsole con;
        Report report(con);
        report.fillMonthNames();
        report.monthText = k.monthText;
        report.makeMonthHeading();
        EXPECT_EQ(report.monthText, k.text) << "'" << k.monthText << "'";
        EXPECT_EQ(report.monthNumber, k.number) << "'" << k.monthText << "'";
        EXPECT_EQ(report.monthHeading, centerText(k.month, 79)) << "'" << k.monthText << "'";
        EXPECT_EQ(report.monthHeading.size(), 79u);
    }
}

TEST_F(ReportTest, MonthAnswerOf123SelectsDecember) {
    MemoryConsole con("123\r");
    Report report(con);
    report.fillMonthNames();
    report.askMonth();
    report.makeMonthHeading();
    EXPECT_EQ(report.monthText, "12");
    EXPECT_EQ(report.monthNumber, 12);
    EXPECT_EQ(report.monthHeading, std::string(35, ' ') + "December" + std::string(36, ' '));
}

}  // namespace
}  // namespace korva
