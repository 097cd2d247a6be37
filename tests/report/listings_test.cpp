// The five file-base listings, driven through whole runs of the report program: selection,
// entries, screen pages, printer bytes, the number prompt and a missing master file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <vector>

#include "common/text.hpp"
#include "listing_fixture.hpp"
#include "report/listing_text.hpp"

namespace korva::test {
namespace {

// ---- text routines

TEST(ListingText, LeftPadDateTextUpperCaseAndMonth) {
    struct PadCase {
        std::string text;
        std::size_t width;
        std::string want;
    };
    const PadCase pads[] = {
        {"-1", 4, "  -1"},        {"0", 4, "   0"}, {"999", 4, " 999"},      {"1000", 4, " 1000"},
        {"-32768", 4, " -32768"}, {"", 4, "    "},  {"1000", 8, "    1000"},
    };
    for (const auto& c : pads) EXPECT_EQ(leftPad(c.text, c.width), c.want) << c.text << "/" << c.width;

    struct DateCase {
        std::string date;
        std::string text;
        std::string month;
    };
    const DateCase dates[] = {
        {"920315", "03/15/92", "03"},
        {"", "//", ""},
        {"9", "//9", ""},
        {"92", "//92", ""},
        {"920", "0//92", "0"},
        {"9203", "03//92", "03"},
        {"92031", "03/1/92", "03"},
        {"      ", "  /  /  ", "  "},
    };
    for (const auto& c : dates) {
        EXPECT_EQ(dateText(c.date), c.text) << c.date;
        EXPECT_EQ(recordMonth(c.date), c.month) << c.date;
    }

    EXPECT_EQ(upperCase("zip.Exe-az{`@[}"), "ZIP.EXE-AZ{`@[}");
    EXPECT_EQ(upperCase(""), "");
    EXPECT_EQ(upperCase("\xe4\xa0z"), "\xe4\xa0Z");  // only a to z change
}

// Entries made from the prepared pattern and those made piece by piece are the texts of the
// pieces joined: for the layouts of the listings, every count, dates of every length and names
// with other bytes behind their length.
TEST(ListingText, EntriesAreTheirPiecesJoined) {
    struct Layout {
        std::string gap;
        bool showDate;
        std::string dateTrail;
        int countWidth;
        std::string countTrail;
    };
    const Layout layouts[] = {
        {"  ", true, "     ", 0, ""},     {"  ", true, "    ", 0, ""}, {"  ", false, "", 4, " "},
        {"   ", true, "    ", 8, "    "}, {"", true, "", 1, ""},       {"12345678", true, "abcdefgh", 8, "ABCDEFGH"},
    };
    const std::string dates[] = {"920315",
                                 "",
                                 "9",
                                 "92",
                                 "920",
                                 "9203",
                                 "92031",
                                 "      ",
                                 "\x01\xff"
                                 "9Z 0"};
    for (const Layout& l : layouts) {
        const EntryFormat format(EntryPiece(l.gap), l.showDate, EntryPiece(l.dateTrail), l.countWidth,
                                 EntryPiece(l.countTrail));
        std::array<char, EntryText::kRoom> out;
        for (int count = -32768; count <= 32767; ++count) {
            CountedString<12> name;
            name.setStored(static_cast<std::uint8_t>(count & 15), "ABCDEFGHIJKL");
            const std::string& date = dates[static_cast<unsigned>(count) % std::size(dates)];
            const auto downloads = static_cast<std::int16_t>(count);
            std::string want = name.str() + l.gap;
            if (l.showDate) want += dateText(date) + l.dateTrail;
            if (l.countWidth > 0)
                want += leftPad(std::to_string(count), static_cast<std::size_t>(l.countWidth)) + l.countTrail;
            const std::size_t n = format.make(out.data(), name, CountedString<6>(date), downloads);
            ASSERT_EQ(std::string_view(out.data(), n), want) << count << " " << date;
        }
    }
}

// The name test is std::string_view::find on the name: short texts from a small alphabet and
// every piece of the name's bytes, against names of every length with more bytes behind it.
TEST(ListingText, NameSearchIsFind) {
    const std::string_view alphabet = "AB.";
    std::vector<std::string> texts = {""};
    for (std::size_t k = 0; k < texts.size() && texts.size() < 3000; ++k)
        for (char c : alphabet) texts.push_back(texts[k] + c);
    texts.push_back("AAAAAAAAAAAAA");
    std::uint32_t seed = 1;
    for (int round = 0; round < 300; ++round) {
        std::uint8_t record[kMasterRecordSize];
        for (std::uint8_t& b : record) {
            seed = seed * 1103515245 + 12345;
            b = static_cast<std::uint8_t>(alphabet[(seed >> 16) % alphabet.size()]);
        }
        record[0] = static_cast<std::uint8_t>(round % 15);  // 13 and 14: above the capacity
        const std::string_view name(reinterpret_cast<const char*>(record + 1), std::min(record[0] + 0u, 12u));
        // And every piece of the twelve name bytes, those behind the length included.
        std::vector<std::string> pieces = texts;
        for (std::size_t from = 0; from < 12; ++from)
            for (std::size_t n = 1; from + n <= 12; ++n)
                pieces.emplace_back(reinterpret_cast<const char*>(record + 1 + from), n);
        for (const std::string& text : pieces)
            ASSERT_EQ(NameSearch(text).in(record), name.find(text) != std::string_view::npos)
                << "name \"" << name << "\" text \"" << text << "\"";
    }
}

// ---- selection and entries on the screen

// Every listing runs on the same small master file.
std::vector<MasterRecord> mixedMaster() {
    return {
        record("A.ZIP", 0, "920315"),          // March, never downloaded
        record("B.ZIP", 5, "920501"),          // May
        record("C.ZIP", -1, "910520"),         // May, -1 downloads
        record("D.ZIP", 0, ""),                // empty date, never downloaded
        record("E.ZIP", 0, "930507"),          // May of another year, never downloaded
        record("F.ZIP", 0, "92"),              // short date, never downloaded
        record("G.ZIP", 3, ""),                // empty date, downloaded
        record("h.zip", 0, "921201"),          // December, name in lower case
        record("BIGZIP.EXE", 1000, "920512"),  // May, a four-digit count
    };
}

struct SelectionCase {
    const char* label;
    const char* keys;               // from the menu key to the last answer
    int firstRow;                   // row of the first entry line
    std::vector<std::string> rows;  // rows from firstRow on, the total line last
};

class ListingSelection : public ReportRunTest, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(ListingSelection, ListsTheSelectedRecordsAndTheTotal) {
    const auto& c = GetParam();
    writeConfig();
    writeMaster("dlmast.mas", mixedMaster());
    // The keys run out at the pause after the total, with the listing on the screen.
    EXPECT_EQ(run(std::string(" ") + c.keys), kKeysRanOut);
    for (std::size_t i = 0; i < c.rows.size(); ++i)
        EXPECT_EQ(rowAt(c.firstRow + static_cast<int>(i)), c.rows[i])
            << "row " << c.firstRow + static_cast<int>(i) << "\n"
            << dump(screen());
    EXPECT_EQ(rowAt(c.firstRow + static_cast<int>(c.rows.size())), "") << dump(screen());
    EXPECT_EQ(rowAt(24).find("Press any key to continue") != std::string::npos, true) << dump(screen());
}

const std::string kTotal = "Total records   ";

INSTANTIATE_TEST_SUITE_P(
    Screen, ListingSelection,
    ::testing::Values(
        // Only 0 counts as never downloaded; empty dates show as six blanks, short ones as they are.
        SelectionCase{"never",
                      "1s",
                      2,
                      {"A.ZIP  03/15/92    D.ZIP    /  /      E.ZIP  05/07/93", "F.ZIP  //92    h.zip  12/01/92",
                       kTotal + "       5"}},
        // Month answers: one digit gets its 0, every year counts, the rest of a line is dropped.
        SelectionCase{
            "month 5",
            "2s5\r",
            4,
            {"B.ZIP  05/01/92    C.ZIP  05/20/91    E.ZIP  05/07/93", "BIGZIP.EXE  05/12/92", kTotal + "       4"}},
        SelectionCase{
            "month 05",
            "2s05\r",
            4,
            {"B.ZIP  05/01/92    C.ZIP  05/20/91    E.ZIP  05/07/93", "BIGZIP.EXE  05/12/92", kTotal + "       4"}},
        SelectionCase{"month 123", "2s123\r", 4, {"h.zip  12/01/92", kTotal + "       1"}},
        SelectionCase{"month 5-blank", "2s5 \r", 4, {"", kTotal + "       0"}},
        SelectionCase{"month blank-5", "2s 5\r", 4, {"", kTotal + "       0"}},
        // The empty answer finds the dates shorter than three characters; the empty ones are only
        // made six blanks after the test.
        SelectionCase{
            "month empty", "2s\r", 4, {"D.ZIP    /  /      F.ZIP  //92    G.ZIP    /  /", "", kTotal + "       3"}},
        SelectionCase{"month two blanks", "2s  \r", 4, {"", kTotal + "       0"}},
        // Uploaded and never downloaded compares the answer as typed, after the empty dates have
        // become six blanks.
        SelectionCase{"never month 5", "3s5\r", 2, {"", kTotal + "       0"}},
        SelectionCase{"never month 05", "3s05\r", 2, {"E.ZIP  05/07/93", kTotal + "       1"}},
        SelectionCase{"never month two blanks", "3s  \r", 2, {"D.ZIP    /  /", kTotal + "       1"}},
        SelectionCase{"never month empty", "3s\r", 2, {"F.ZIP  //92", kTotal + "       1"}},
        // At most N downloads, compared as signed; a count of four digits gets one blank.
        SelectionCase{"at most 0", "4s0\r05\r", 4, {"C.ZIP    -1 E.ZIP     0", kTotal + "       2"}},
        SelectionCase{"at most -1", "4s-1\r5\r", 4, {"C.ZIP    -1", kTotal + "       1"}},
        SelectionCase{"at most 1000",
                      "4s1000\r05\r",
                      4,
                      {"B.ZIP     5 C.ZIP    -1 E.ZIP     0 BIGZIP.EXE   1000", "", kTotal + "       4"}},
        SelectionCase{"at most two blanks", "4s5\r  \r", 4, {"D.ZIP     0 G.ZIP     3", kTotal + "       2"}},
        // The search is made capitals; the names are not.
        SelectionCase{"search big", "6sbig\r", 3, {"BIGZIP.EXE   05/12/92        1000", kTotal + "       1"}},
        SelectionCase{"search d.z", "6sd.z\r", 3, {"D.ZIP     /  /             0", kTotal + "       1"}},
        SelectionCase{"search h.zip", "6sh.zip\r", 3, {"", kTotal + "       0"}}),
    [](const auto& p) {
        std::string n = p.param.label;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST_F(ReportRunTest, SearchInCapitalsAndEmptySearch) {
    writeConfig();
    writeMaster("dlmast.mas", mixedMaster());
    EXPECT_EQ(run(" 6szip\r"), kKeysRanOut);
    EXPECT_EQ(shownTotal(), 8);  // every name but h.zip
    EXPECT_EQ(rowAt(1), centerText("Searching for ZIP", 79).substr(0, 48));
    EXPECT_EQ(rowAt(3), "A.ZIP   03/15/92           0    B.ZIP   05/01/92           5");

    EXPECT_EQ(run(" 6s\r"), kKeysRanOut);
    EXPECT_EQ(shownTotal(), 9);
}

// ---- headings, colours and screen pages

TEST_F(ReportRunTest, ScreenHeadersAndColours) {
    writeConfig();
    writeMaster("dlmast.mas", {record("ONE.ZIP", 0, "920505")});

    // Title centred on row 1 in light green, entries in yellow from row 2, total in light red.
    ASSERT_EQ(run(" 1s"), kKeysRanOut);
    EXPECT_EQ(rowAt(1), std::string(28, ' ') + "Files never Downloaded");
    EXPECT_EQ(attrAt(1, 29), 0x0A);
    EXPECT_EQ(attrAt(1, 50), 0x0A);
    EXPECT_EQ(rowAt(2), "ONE.ZIP  05/05/92");
    EXPECT_EQ(attrAt(2, 1), 0x0E);
    EXPECT_EQ(attrAt(2, 17), 0x0E);
    EXPECT_EQ(rowAt(3), "Total records          1");
    EXPECT_EQ(attrAt(3, 1), 0x0C);
    EXPECT_EQ(attrAt(3, 24), 0x0C);

    // Heading, month heading and an empty line in light green.
    ASSERT_EQ(run(" 2s5\r"), kKeysRanOut);
    EXPECT_EQ(rowAt(1), std::string(22, ' ') + "Files Uploaded for a selected month");
    EXPECT_EQ(rowAt(2), std::string(38, ' ') + "May");
    EXPECT_EQ(rowAt(3), "");
    EXPECT_EQ(attrAt(1, 23), 0x0A);
    EXPECT_EQ(attrAt(2, 39), 0x0A);
    EXPECT_EQ(rowAt(4), "ONE.ZIP  05/05/92");
    EXPECT_EQ(attrAt(4, 1), 0x0E);

    // Uploaded and never downloaded: its title alone, no month heading.
    ASSERT_EQ(run(" 3s05\r"), kKeysRanOut);
    EXPECT_EQ(rowAt(1), std::string(11, ' ') + "Files Uploaded for a selected month and never Downloaded");
    EXPECT_EQ(rowAt(2), "ONE.ZIP  05/05/92");

    ASSERT_EQ(run(" 4s3\r05\r"), kKeysRanOut);
    EXPECT_EQ(rowAt(1), centerText("Files Downloaded 3 times and less", 79).substr(0, 56));
    EXPECT_EQ(rowAt(2), std::string(38, ' ') + "May");
    EXPECT_EQ(rowAt(4), "ONE.ZIP     0");

    ASSERT_EQ(run(" 6sone\r"), kKeysRanOut);
    EXPECT_EQ(rowAt(1), std::string(31, ' ') + "Searching for ONE");
    EXPECT_EQ(rowAt(2), "");
    EXPECT_EQ(attrAt(1, 32), 0x0A);
    EXPECT_EQ(rowAt(3), "ONE.ZIP   05/05/92           0");
}

TEST_F(ReportRunTest, ScreenPagePausesAfterTwentyOneLines) {
    writeConfig();
    writeMaster("dlmast.mas", numbered(63, 0, "920101"));
    const std::string entry3 = "NAME0000.ZIP  01/01/92    NAME0001.ZIP  01/01/92    NAME0002.ZIP  01/01/92";

    // The first pause comes after the 21st line: rows 2 to 22 are full.
    ASSERT_EQ(run(" 1s"), kKeysRanOut);
    EXPECT_EQ(rowAt(2), entry3);
    EXPECT_EQ(rowAt(22), "NAME0060.ZIP  01/01/92    NAME0061.ZIP  01/01/92    NAME0062.ZIP  01/01/92");
    EXPECT_NE(rowAt(24).find("Press any key to continue"), std::string::npos);

    // After it a page with only the title, and the total on it.
    ASSERT_EQ(run(" 1s "), kKeysRanOut);
    EXPECT_EQ(rowAt(1), std::string(28, ' ') + "Files never Downloaded");
    EXPECT_EQ(rowAt(2), "");
    EXPECT_EQ(rowAt(3), "Total records         63");
    EXPECT_NE(rowAt(24).find("Press any key to continue"), std::string::npos);

    // The whole run goes back to the menu and ends at Q.
    EXPECT_EQ(run(" 1s  q"), 0);
}

TEST_F(ReportRunTest, ScreenPagePausesAfterNineteenLines) {
    writeConfig();
    auto records = numbered(58, 4, "920501");
    writeMaster("dlmast.mas", records);

    // Uploaded in a month: 19 lines on rows 4 to 22, then the pause.
    ASSERT_EQ(run(" 2s5\r"), kKeysRanOut);
    EXPECT_EQ(rowAt(4).substr(0, 12), "NAME0000.ZIP");
    EXPECT_EQ(rowAt(22).substr(0, 12), "NAME0054.ZIP");
    EXPECT_EQ(rowAt(23).substr(0, 1), "\xda");  // the pause window's frame

    // The next page starts with both headings again; the 58th entry and the total follow.
    ASSERT_EQ(run(" 2s5\r "), kKeysRanOut);
    EXPECT_EQ(rowAt(2), std::string(38, ' ') + "May");
    EXPECT_EQ(rowAt(4), "NAME0057.ZIP  05/01/92");
    EXPECT_EQ(rowAt(5), "Total records         58");

    // Downloaded at most: four to a line, 19 lines, then the pause.
    writeMaster("dlmast.mas", numbered(77, 4, "920501"));
    ASSERT_EQ(run(" 4s4\r5\r"), kKeysRanOut);
    EXPECT_EQ(rowAt(22), "NAME0072.ZIP     4 NAME0073.ZIP     4 NAME0074.ZIP     4 NAME0075.ZIP     4");
    EXPECT_EQ(rowAt(23).substr(0, 1), "\xda");

    // Search: two to a line, 19 lines on rows 3 to 21.
    writeMaster("dlmast.mas", numbered(39, 4, "920501"));
    ASSERT_EQ(run(" 6sname\r"), kKeysRanOut);
    EXPECT_EQ(rowAt(21).substr(0, 12), "NAME0036.ZIP");
    EXPECT_EQ(rowAt(22), "");
    EXPECT_EQ(rowAt(23).substr(0, 1), "\xda");
}

// ---- the printer

std::string printed(std::string_view heading) { return centerText(heading, 79) + "\r\n"; }

TEST_F(ReportRunTest, PrintedLinesOfThreeAndTheTotalBehindTheLastEntry) {
    writeConfig();
    writeMaster("dlmast.mas", {record("ABCDEFGH.ZIP", 0, "920315"), record("IJKLMNOP.ZIP", 0, "920316"),
                               record("QRSTUVWX.ZIP", 0, "920317"), record("YZ123456.ZIP", 0, "")});
    writeFile("LPT1", "earlier\r\n");
    EXPECT_EQ(run(" 1p q"), 0);

    const std::string line1 = "ABCDEFGH.ZIP  03/15/92     IJKLMNOP.ZIP  03/16/92     QRSTUVWX.ZIP  03/17/92     ";
    EXPECT_EQ(line1.size(), 81u);
    EXPECT_EQ(readFile("LPT1"), "earlier\r\n" + printed("Files never Downloaded") + line1 + "\r\n" +
                                    "YZ123456.ZIP    /  /       Total records   4\r\n\f\r\n");
}

TEST_F(ReportRunTest, ScreenWhilePrinting) {
    writeConfig();
    writeMaster("dlmast.mas", numbered(5, 0, "920501"));

    ASSERT_EQ(run(" 1p"), kKeysRanOut);
    EXPECT_EQ(rowAt(10), "         Reading...        5");
    EXPECT_EQ(attrAt(10, 10), 0x0F);  // white in the never-downloaded listing
    EXPECT_EQ(rowAt(11), "");
    EXPECT_EQ(rowAt(12), "Total records          5");
    EXPECT_EQ(attrAt(12, 1), 0x0C);
    for (int r : {1, 2, 3, 4}) EXPECT_EQ(rowAt(r), "") << dump(screen());

    ASSERT_EQ(run(" 2p5\r"), kKeysRanOut);
    EXPECT_EQ(rowAt(10), "         Reading...        5");
    EXPECT_EQ(attrAt(10, 10), 0x0C);  // the prompts' light red
    EXPECT_EQ(rowAt(12), "Total records          5");
}

// The progress line is drawn when a live display wants the screen and when the loop ends: the
// final screen and the printed listing are the same whether the display asks or not, also when a
// run ends in an error, and a live display sees the records read so far.
TEST_F(ReportRunTest, ProgressWhilePrintingIsTheSameWhetherTheDisplayAsksOrNot) {
    writeConfig();
    const std::string whole = masterBytes(numbered(500, 0, "920501"));
    for (const std::string& master : {whole, whole + "short"}) {
        std::string screens[2], printed[2];
        int codes[2];
        for (int l = 0; l < 2; ++l) {
            std::remove("LPT1");
            writeFile("dlmast.mas", master);
            live = l == 1;
            codes[l] = run(" 6p\r", live);
            screens[l] = cellsAndCursor(screen());
            printed[l] = fileExists("LPT1") ? readFile("LPT1") : "";
        }
        EXPECT_EQ(codes[0], codes[1]);
        EXPECT_EQ(screens[0], screens[1]) << dump(screen());
        EXPECT_EQ(printed[0], printed[1]);
    }
    EXPECT_TRUE(everShowed(10, "         Reading...       64"));
    EXPECT_TRUE(everShowed(10, "         Reading...      448"));
    EXPECT_EQ(rowAt(10), "         Reading...      500");
}

struct PrinterCase {
    const char* label;
    const char* keys;
    std::string bytes;
};

class PrinterHeaders : public ReportRunTest, public ::testing::WithParamInterface<PrinterCase> {};

TEST_P(PrinterHeaders, HeaderEntryTotalAndFormFeed) {
    writeConfig();
    writeMaster("dlmast.mas", {record("ONE.ZIP", 0, "920505")});
    EXPECT_EQ(run(std::string(" ") + GetParam().keys + " q"), 0);
    EXPECT_EQ(readFile("LPT1"), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Printer, PrinterHeaders,
    ::testing::Values(PrinterCase{"never", "1p",
                                  printed("Files never Downloaded") +
                                      "ONE.ZIP  05/05/92     Total records   1\r\n\f\r\n"},
                      PrinterCase{"month", "2p5\r",
                                  printed("Files Uploaded for a selected month") + printed("May") + "\r\n" +
                                      "ONE.ZIP  05/05/92     Total records   1\r\n\f\r\n"},
                      PrinterCase{"never_month", "3p05\r",
                                  printed("Files Uploaded for a selected month and never Downloaded") +
                                      "ONE.ZIP  05/05/92     Total records   1\r\n\f\r\n"},
                      PrinterCase{"at_most", "4p-7\r5\r",
                                  printed("Files Downloaded -7 times and less") + printed("May") + " \r\n" +
                                      "Total records   0\r\n\f\r\n"},
                      PrinterCase{"search", "6pone\r",
                                  printed("Searching for ONE") + " \r\n" +
                                      "ONE.ZIP   05/05/92           0    Total records   1\r\n\f\r\n"}),
    [](const auto& p) { return std::string(p.param.label); });

TEST_F(ReportRunTest, PrinterFormFeedAfterMoreThanSixtyLines) {
    writeConfig();
    const std::string heading = printed("Files never Downloaded");
    auto lines = [](int from, int count) {
        std::string out;
        for (int i = from; i < from + count; ++i) {
            for (int e = 0; e < 3; ++e) {
                out += "NAME" + std::to_string(10000 + i * 3 + e).substr(1) + ".ZIP  01/01/92     ";
            }
            out += "\r\n";
        }
        return out;
    };

    // 60 lines fit on the first page; the only form feed is the last one.
    writeMaster("dlmast.mas", numbered(180, 0, "920101"));
    EXPECT_EQ(run(" 1p q"), 0);
    EXPECT_EQ(readFile("LPT1"), heading + lines(0, 60) + "Total records   180\r\n\f\r\n");

    // The 61st line is followed at once by the form feed and the next page's header.
    std::remove("LPT1");
    writeMaster("dlmast.mas", numbered(184, 0, "920101"));
    EXPECT_EQ(run(" 1p q"), 0);
    EXPECT_EQ(readFile("LPT1"),
              heading + lines(0, 61) + "\f\r\n" + heading + "NAME0183.ZIP  01/01/92     Total records   184\r\n\f\r\n");
}

TEST_F(ReportRunTest, EmptyMasterFileListsNothing) {
    writeConfig();
    writeFile("dlmast.mas", "");
    ASSERT_EQ(run(" 1s"), kKeysRanOut);
    EXPECT_EQ(rowAt(2), "");
    EXPECT_EQ(rowAt(3), "Total records          0");

    EXPECT_EQ(run(" 4p0\r05\r q"), 0);
    EXPECT_EQ(readFile("LPT1"),
              printed("Files Downloaded 0 times and less") + printed("May") + " \r\n" + "Total records   0\r\n\f\r\n");
}

// ---- the number prompt

TEST_F(ReportRunTest, NumberPromptReadsWholeLines) {
    writeConfig();
    writeMaster("dlmast.mas", {record("ONE.ZIP", 7, "920505"), record("TWO.ZIP", 8, "920505")});
    // Enter alone and a line of blanks are passed over; the rest of the number's line goes with it,
    // so the month prompt reads its own line.
    ASSERT_EQ(run(" 4s\r   \r  7 and more\r05\r"), kKeysRanOut);
    EXPECT_EQ(rowAt(1), centerText("Files Downloaded 7 times and less", 79).substr(0, 56));
    EXPECT_EQ(rowAt(2), std::string(38, ' ') + "May");
    EXPECT_EQ(rowAt(4), "ONE.ZIP     7");
    EXPECT_EQ(shownTotal(), 1);

    // The number keeps its low 16 bits.
    ASSERT_EQ(run(" 4s65543\r05\r"), kKeysRanOut);
    EXPECT_EQ(rowAt(1), centerText("Files Downloaded 7 times and less", 79).substr(0, 56));
    EXPECT_EQ(shownTotal(), 1);
}

TEST_F(ReportRunTest, NumberPromptPromptsAndScreen) {
    writeConfig();
    writeMaster("dlmast.mas", {record("ONE.ZIP", 7, "920505")});
    ASSERT_EQ(run(" 4s12\r"), kKeysRanOut);  // waiting for the month
    EXPECT_EQ(rowAt(10), "         Enter number of times Downloaded   12");
    EXPECT_EQ(rowAt(12), "         Enter month as NN");
    EXPECT_EQ(attrAt(10, 10), 0x0C);
    EXPECT_EQ(attrAt(12, 10), 0x0C);
    ASSERT_EQ(run(" 4s12\r05\r"), kKeysRanOut);
    EXPECT_EQ(rowAt(1), centerText("Files Downloaded 12 times and less", 79).substr(0, 56));
}

TEST_F(ReportRunTest, MalformedNumberIsError106) {
    writeConfig();
    writeMaster("dlmast.mas", {record("ONE.ZIP", 7, "920505")});
    for (const char* answer : {"x7", "7x", "--1", "1 2x"}) {
        SCOPED_TRACE(answer);
        bool malformed = std::string(answer) != "1 2x";  // only the first run of characters counts
        int code = run(std::string(" 4s") + answer + "\r05\r");
        if (malformed) {
            EXPECT_EQ(code, 106);
            EXPECT_NE(dump(screen()).find("Runtime error 106 at 0005:0070."), std::string::npos) << dump(screen());
        } else {
            EXPECT_EQ(code, kKeysRanOut);
            EXPECT_EQ(rowAt(1), centerText("Files Downloaded 1 times and less", 79).substr(0, 56));
        }
    }
}

// ---- a missing master file

TEST_F(ReportRunTest, MissingMasterFileIsError2AfterThePrompts) {
    writeConfig("nothere.mas");
    struct Case {
        const char* keys;
    } cases[] = {{"1s"}, {"2p5\r"}, {"3s05\r"}, {"4p3\r05\r"}, {"6szip\r"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        EXPECT_EQ(run(std::string(" ") + c.keys), 2);
        EXPECT_NE(dump(screen()).find("Runtime error 002 at "), std::string::npos) << dump(screen());
        EXPECT_EQ(con->keysLeft(), 0u);  // every answer was read before the failure
        EXPECT_FALSE(fileExists("LPT1"));
    }
}

}  // namespace
}  // namespace korva::test
