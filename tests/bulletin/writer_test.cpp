// The bulletin file: 22 lines with ANSI colour sequences, worked out by hand.
#include <algorithm>

#include "bulletin_fixture.hpp"
#include "common/text.hpp"

namespace korva::test {
namespace {

// Each sequence is seven bytes, ESC included: bold plus yellow, green, red, cyan or white. The
// expected lengths below count on that. These constants are built in the order they are written,
// so a line made from a colour must stay below it.
const std::string kTitle = "\x1b[1;33m";
const std::string kHeading = "\x1b[1;32m";
const std::string kHeader = "\x1b[1;31m";
const std::string kEntry = "\x1b[1;36m";
const std::string kFooter = "\x1b[1;37m";
const std::string kHeaderLine = kHeader +
                                "   File name       Times   File name       Times   File name       Times\r\n";
// A place past the loaded entries: the entry's colour and the 24 blanks of a name, a count and
// their spaces.
const std::string kEmptyEntry = kEntry + std::string(24, ' ');
// Three leading blanks come before the first colour, then three cells of 24 blanks: 75 visible
// characters, or 98 bytes with the colours and the line end.
const std::string kEmptyRow = "   " + kEmptyEntry + kEmptyEntry + kEmptyEntry + "\r\n";
// "korva bulletin 2.0" is 18 characters: 30 blanks before it and 31 after.
const std::string kFooterLine = kFooter + std::string(30, ' ') + "korva bulletin 2.0" + std::string(31, ' ') + "\r\n";

// The text must hold at least `last` line ends, because the result of find is used without a check
// for npos. Asserting lineCount first makes sure of it.
std::string lines(const std::string& text, int first, int last) {
    // Lines `first` to `last` (1-based) with their line ends.
    std::size_t pos = 0;
    for (int k = 1; k < first; ++k) pos = text.find("\r\n", pos) + 2;
    std::size_t end = pos;
    for (int k = first; k <= last; ++k) end = text.find("\r\n", end) + 2;
    return text.substr(pos, end - pos);
}

// Counts CR LF pairs only, so a bare LF, or text behind the last pair, adds nothing.
int lineCount(const std::string& text) {
    int n = 0;
    for (std::size_t p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", p + 2)) ++n;
    return n;
}

class WriterTest : public BulletinTest {};

// Three of the five records have a count above zero. They are stored out of order, so the row
// shows the sort by downloads as well as the filter.
TEST_F(WriterTest, HandWorkedBulletin) {
    writeConfig();
    writeMaster("dlmast.mas", {record("ALPHA.ZIP   ", 7, "900101"), record("ZERO.TXT    ", 0, "900101"),
                               record("BETA.ARC    ", 12345, "900102"), record("NEG.ZIP     ", -1, "900103"),
                               record("GAMMA.EXE   ", 42, "900104")});
    const std::string masterBefore = readFile("dlmast.mas");
    ASSERT_EQ(run({"/B"}), 0) << dump(screen());

    std::string expected;
    // "Harbour Light BBS" is 17 characters: 31 blanks on each side.
    expected += kTitle + std::string(31, ' ') + "Harbour Light BBS" + std::string(31, ' ') + "\r\n";
    // 5 March 1991: a heading of 38 characters, 20 blanks before it and 21 after.
    expected += kHeading + std::string(20, ' ') + " Korva Downloaded files as of 3-5-1991" + std::string(21, ' ') +
                "\r\n";
    // The third line is one blank without a colour sequence of its own.
    expected += " \r\n";
    expected += kHeaderLine;
    // Name as stored (12), three blanks, the count in six, three blanks.
    expected += "   " + kEntry + "BETA.ARC    " + "   " + " 12345" + "   " + kEntry + "GAMMA.EXE   " + "   " +
                "    42" + "   " + kEntry + "ALPHA.ZIP   " + "   " + "     7" + "   " + "\r\n";
    // The three files fill row 1, which leaves 16 empty rows: 4 + 1 + 16 + 1 = 22 lines.
    for (int r = 2; r <= 17; ++r) expected += kEmptyRow;
    expected += kFooterLine;

    const std::string got = readFile("bulletin.ans");
    EXPECT_EQ(got, expected);
    EXPECT_EQ(lineCount(got), 22);
    EXPECT_EQ(readFile("dlmast.mas"), masterBefore);
    // A /B run leaves the master file as it was and makes no backup copy.
    EXPECT_FALSE(fileExists("dlmast.tmp"));
    // Three loaded; the partition puts them in order, one pass counts down to 2.
    EXPECT_EQ(rowAt(7), "Sorting      2.... Completed");
}

// A.ZIP sits exactly at the threshold of 100 and is still left out, since a count must be greater
// to be listed.
TEST_F(WriterTest, NothingAboveTheThresholdGivesSeventeenEmptyRows) {
    writeConfig(configText("Harbour Light BBS", "dlmast.mas", "100"));
    writeMaster("dlmast.mas", {record("A.ZIP", 100, "900101"), record("B.ZIP", 5, "900101")});
    ASSERT_EQ(run({"/B"}), 0);
    const std::string got = readFile("bulletin.ans");
    ASSERT_EQ(lineCount(got), 22);
    EXPECT_EQ(lines(got, 4, 4), kHeaderLine);
    for (int r = 5; r <= 21; ++r) EXPECT_EQ(lines(got, r, r), kEmptyRow) << r;
    EXPECT_EQ(lines(got, 22, 22), kFooterLine);
    EXPECT_EQ(rowAt(7), "Sorting      0.... Completed");
}

TEST_F(WriterTest, TitleAndHeadingAreCentredIn79) {
    struct Case {
        std::string title;
        Date date;
        std::string line1, line2;
    };
    // When the blanks don't divide evenly, the odd one goes to the right: 79 - 30 = 49 gives 24
    // and 25. Month and day carry no leading zero.
    const Case cases[] = {
        {std::string(30, 'T'),
         {1991, 3, 5},
         std::string(24, ' ') + std::string(30, 'T') + std::string(25, ' '),
         std::string(20, ' ') + " Korva Downloaded files as of 3-5-1991" + std::string(21, ' ')},
        {"",
         {2024, 11, 12},
         std::string(79, ' '),
         // 40 characters: 19 blanks before, 20 after
         std::string(19, ' ') + " Korva Downloaded files as of 11-12-2024" + std::string(20, ' ')},
        {"X",
         {1999, 12, 31},
         std::string(39, ' ') + "X" + std::string(39, ' '),
         std::string(19, ' ') + " Korva Downloaded files as of 12-31-1999" + std::string(20, ' ')},
    };
    for (const auto& c : cases) {
        writeConfig(configText(c.title));
        writeMaster("dlmast.mas", {record("A.ZIP", 1, "900101")});
        // Set before the run, because the heading is dated from it.
        date = c.date;
        ASSERT_EQ(run({"/B"}), 0);
        const std::string got = readFile("bulletin.ans");
        EXPECT_EQ(lines(got, 1, 1), kTitle + c.line1 + "\r\n") << c.title;
        EXPECT_EQ(lines(got, 2, 2), kHeading + c.line2 + "\r\n") << c.title;
    }
}

// Sixty files compete for 51 places. The counts all differ, so the order is fixed, and they are
// stored in ascending order, so the sort has to reverse them.
TEST_F(WriterTest, FiftyOneMostDownloadedInThreeColumns) {
    writeConfig();
    std::vector<MasterRecord> rs;
    for (int k = 1; k <= 60; ++k) {
        char name[32];
        // Two trailing blanks bring the name to the stored width of 12.
        std::snprintf(name, sizeof name, "FILE%02d.ZIP  ", k);
        rs.push_back(record(name, static_cast<std::int16_t>(k * 100), "900101"));
    }
    writeMaster("dlmast.mas", rs);
    ASSERT_EQ(run({"/B"}), 0);
    const std::string got = readFile("bulletin.ans");
    ASSERT_EQ(lineCount(got), 22);
    // Row r holds the entries 3r-2, 3r-1, 3r: here the counts 6000, 5900, ... down to 1000.
    for (int r = 1; r <= 17; ++r) {
        std::string want = "   ";
        for (int k = 0; k < 3; ++k) {
            // Row 2, middle column: 60 - (3 + 1) = 56, so FILE56.ZIP with 5600. The last place
            // gives 60 - 50 = 10.
            int n = 60 - (3 * (r - 1) + k);
            char cell[64];
            std::snprintf(cell, sizeof cell,
                          "FILE%02d.ZIP  "
                          "   "
                          "%6d"
                          "   ",
                          n, n * 100);
            want += kEntry + cell;
        }
        // Four lines stand above the entries, so row r is line r + 4.
        EXPECT_EQ(lines(got, r + 4, r + 4), want + "\r\n") << r;
    }
    // FILE10 takes the last place, which makes FILE09 the first file left out.
    EXPECT_EQ(got.find("FILE09.ZIP"), std::string::npos);
}

TEST_F(WriterTest, FewerThanFiftyOneFilesLeaveTheirPlacesBlank) {
    writeConfig();
    writeMaster("dlmast.mas", {record("A.ZIP       ", 4, "900101"), record("B.ZIP       ", 3, "900101"),
                               record("C.ZIP       ", 2, "900101"), record("D.ZIP       ", 1, "900101"),
                               record("NONE.ZIP    ", 0, "900101")});
    ASSERT_EQ(run({"/B"}), 0);
    const std::string got = readFile("bulletin.ans");
    ASSERT_EQ(lineCount(got), 22);
    EXPECT_EQ(lines(got, 6, 6), "   " + kEntry + "D.ZIP          " + "     1   " + kEmptyEntry + kEmptyEntry + "\r\n");
    for (int r = 7; r <= 21; ++r) EXPECT_EQ(lines(got, r, r), kEmptyRow) << r;
    EXPECT_EQ(got.find("NONE.ZIP"), std::string::npos);
    // An unused place shows blanks, not a count of 0.
    EXPECT_EQ(got.find("     0   "), std::string::npos);
}

TEST_F(WriterTest, ControlBytesOfNamesAndTitleAreWrittenAsQuestionMarks) {
    // An escape sequence that would set a caller's window title, a tab, a DEL; high codes stay.
    const std::string title = "Board\x1b]2;owned\x07\x7f\t\x81";
    writeConfig(configText(title));
    // Twelve bytes, five of them control bytes or DEL. Each is replaced one for one, so the
    // columns keep their width.
    const std::string name = std::string("A\x1b[2J\x01\x1f\x7f\x80") + "\xff" + "  ";
    writeMaster("dlmast.mas", {record(name, 9, "900101"), record("PLAIN.ZIP   ", 8, "900101")});
    const std::string masterBefore = readFile("dlmast.mas");
    ASSERT_EQ(run({"/B"}), 0);
    const std::string got = readFile("bulletin.ans");
    EXPECT_EQ(lines(got, 1, 1), kTitle + centerText("Board?]2;owned???\x81", 79) + "\r\n");
    EXPECT_EQ(lines(got, 5, 5).substr(0, 3 + kEntry.size() + 12), "   " + kEntry + "A?[2J???\x80\xff  ");
    // Only the bulletin's own colour sequences carry control bytes.
    std::size_t controls = 0;
    // The unsigned type matters: as signed chars, 0x80 and 0xff would be negative and count as
    // below 32. ESC is left out here and counted on its own next.
    for (unsigned char ch : got) controls += (ch < 32 || ch == 127) && ch != 27 && ch != '\r' && ch != '\n';
    EXPECT_EQ(controls, 0u);
    // One each for title, heading and column header, one for each of the 51 places whether filled
    // or not, and one for the footer: 55. An ESC let through from the name or title would raise
    // it.
    EXPECT_EQ(std::count(got.begin(), got.end(), '\x1b'), 3 + 51 + 1);
    // The master file keeps the name as stored.
    EXPECT_EQ(readFile("dlmast.mas"), masterBefore);
}

// The old file is longer than the roughly 2,000 bytes of a bulletin, so writing over it without
// truncating would leave a tail of x behind.
TEST_F(WriterTest, ReplacesAnExistingBulletin) {
    writeConfig();
    writeFile("bulletin.ans", std::string(10000, 'x'));
    writeMaster("dlmast.mas", {record("A.ZIP", 1, "900101")});
    ASSERT_EQ(run({"/B"}), 0);
    const std::string got = readFile("bulletin.ans");
    EXPECT_EQ(lineCount(got), 22);
    EXPECT_EQ(got.find('x'), std::string::npos);
    EXPECT_EQ(got.substr(got.size() - 2), "\r\n");
}

}  // namespace
}  // namespace korva::test
