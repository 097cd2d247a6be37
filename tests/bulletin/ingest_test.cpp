// Reading the download list: how it is counted under both rule sets, the full table,
// saturation, and outside input of any shape.
#include <algorithm>
#include <random>

#include "common/text.hpp"

#include "bulletin_fixture.hpp"

namespace korva::test {
namespace {

// Feeds download lists of many shapes to whole runs of the program and checks the resulting
// counts, dates and names in the master file. A test writes korva.cfg, dl.txt and, where old
// counts matter, dlmast.mas, calls run(), and compares the master file afterwards through master()
// or readMaster(). Since a run adds to the master file it finds, tests that need counts from zero
// remove that file first. The tests for a missing list and a full table also check that the old
// master file survives byte for byte.
class IngestTest : public BulletinTest {
protected:
    std::vector<std::string> master() { return describe(readMaster("dlmast.mas")); }
};

TEST_F(IngestTest, CountingRules) {
    struct Case {
        const char* what;
        std::string list;
        // The expected records under each rule set, in the order of the master file, so the
        // comparison checks the sorting as well.
        std::vector<std::string> byDefault, bySlashS;
    };
    // By default an upload adds 0 and any other kind 1; under /S a download and an upload add 1
    // each. A name is entered even when its line adds 0, and its first line fixes the date. For
    // three downloads and one upload that gives 3 and 4.
    const Case cases[] = {
        {"three downloads and an upload",
         listLine("(D)", "A.ZIP") + listLine("(D)", "A.ZIP") + listLine("(U)", "A.ZIP") + listLine("(D)", "A.ZIP"),
         {"A.ZIP       |3|910315"},
         {"A.ZIP       |4|910315"}},
        {"upload first gives the date",
         listLine("(U)", "A.ZIP", "01-02-1990") + listLine("(D)", "A.ZIP", "05-06-1991"),
         {"A.ZIP       |1|900102"},
         {"A.ZIP       |2|900102"}},
        {"download first gives the date",
         listLine("(D)", "A.ZIP", "05-06-1991") + listLine("(U)", "A.ZIP", "01-02-1990"),
         {"A.ZIP       |1|910506"},
         {"A.ZIP       |2|910506"}},
        {"upload only", listLine("(U)", "NEW.ZIP"), {"NEW.ZIP     |0|910315"}, {"NEW.ZIP     |1|910315"}},
        {"case matters",
         listLine("(D)", "FILE.ZIP") + listLine("(D)", "file.zip"),
         {"FILE.ZIP    |1|910315", "file.zip    |1|910315"},
         {"FILE.ZIP    |1|910315", "file.zip    |1|910315"}},
        // Any other kind counts as a download by default and adds 0 under /S.
        {"other kind",
         listLine("(D)", "A.ZIP") + listLine("(X)", "A.ZIP") + listLine("(X)", "B.ZIP"),
         {"A.ZIP       |2|910315", "B.ZIP       |1|910315"},
         {"A.ZIP       |1|910315", "B.ZIP       |0|910315"}},
        {"line without a fourth comma",
         listLine("(D)", "A.ZIP") + "(D),X Y ,03-15-1991,14:22\r\n\r\n",
         {"A.ZIP       |1|910315"},
         {"A.ZIP       |1|910315"}},
        {"empty list", "", {}, {}},
    };
    for (const auto& c : cases) {
        for (bool slashS : {false, true}) {
            writeConfig();
            // Both rule sets start without old records; otherwise the second round would add to
            // the first one's counts and keep its dates.
            std::remove("dlmast.mas");
            writeFile("dl.txt", c.list);
            ASSERT_EQ(run(slashS ? std::vector<std::string>{"/S"} : std::vector<std::string>{}), 0) << c.what;
            EXPECT_EQ(master(), slashS ? c.bySlashS : c.byDefault) << c.what << (slashS ? " /S" : "");
        }
    }
}

TEST_F(IngestTest, SlashSDownloadedCounts) {
    writeConfig();
    std::string list;
    // Builds a list line whose columns 16 and 17 can be set. Both lie inside the caller's name, so
    // overwriting them moves no comma and the file name is still found.
    auto counted = [](char col16, char col17) {
        std::string line = "(D),CALLER NAME XX,03-15-1991,14:22,A.ZIP ,DOWNLOADED";
        line[15] = col16;
        line[16] = col17;
        return line + "\r\n";
    };
    // Under /S such a line adds the number in these two columns, read backwards: column 17 first,
    // then column 16. So '1' and '2' give 21.
    list += counted('1', '2');         // 21
    list += counted(' ', '3');         // 3
    list += counted(' ', ' ');         // 0
    list += listLine("(U)", "A.ZIP");  // 1
    writeFile("dl.txt", list);
    ASSERT_EQ(run({"/S"}), 0);
    // 21 + 3 + 0 + 1 = 25. Counting one per line would give 4.
    EXPECT_EQ(master(), (std::vector<std::string>{"A.ZIP       |25|910315"}));
}

TEST_F(IngestTest, RunTwiceOverTheSameListDoublesTheCounts) {
    writeConfig();
    writeMaster("dlmast.mas", {record("A.ZIP       ", 10, "900101"), record("Z.ZIP       ", 1, "900101")});
    writeFile("dl.txt", listLine("(D)", "A.ZIP") + listLine("(D)", "B.ZIP") + listLine("(D)", "A.ZIP"));
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(master(),
              (std::vector<std::string>{"A.ZIP       |12|900101", "B.ZIP       |1|910315", "Z.ZIP       |1|900101"}));
    // The list is neither emptied nor remembered, so the same three lines count again: A.ZIP goes
    // from 12 to 14 and B.ZIP from 1 to 2. The dates stay.
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(master(),
              (std::vector<std::string>{"A.ZIP       |14|900101", "B.ZIP       |2|910315", "Z.ZIP       |1|900101"}));
    // dlmast.tmp holds the master file as it was before the second run.
    EXPECT_EQ(describe(readMaster("dlmast.tmp")),
              (std::vector<std::string>{"A.ZIP       |12|900101", "B.ZIP       |1|910315", "Z.ZIP       |1|900101"}));
}

TEST_F(IngestTest, CountsSaturate) {
    writeConfig();
    std::string list;
    auto counted = [](const char* name, char col16, char col17) {
        std::string line = std::string("(D),CALLER NAME XX,03-15-1991,14:22,") + name + " ,DOWNLOADED";
        line[15] = col16;
        line[16] = col17;
        return line + "\r\n";
    };
    // The sum of 39600 passes 32767, the largest signed 16-bit value, while the list is still
    // being counted.
    for (int k = 0; k < 400; ++k) list += counted("UP.ZIP", '9', '9');    // 400 x 99
    // Read backwards the columns give "-9", so the count falls to -3600. It is stored as it is,
    // not held at 0.
    for (int k = 0; k < 400; ++k) list += counted("DOWN.ZIP", '9', '-');  // 400 x -9
    for (int k = 0; k < 40; ++k) list += counted("MID.ZIP", '9', '9');    // 40 x 99 = 3960
    writeFile("dl.txt", list);
    // Here the list's own 3960 fits, and the limit is passed only when it is added to the old
    // record: 32000 + 3960 = 35960, stored as 32767.
    writeMaster("dlmast.mas", {record("MID.ZIP     ", 32000, "900101")});
    ASSERT_EQ(run({"/S"}), 0);
    EXPECT_EQ(master(), (std::vector<std::string>{"DOWN.ZIP    |-3600|910315", "MID.ZIP     |32767|900101",
                                                  "UP.ZIP      |32767|910315"}));
}

TEST_F(IngestTest, LineCounterIsShownWholePastSixteenBits) {
    writeConfig();
    std::string list;
    for (int k = 0; k < 40000; ++k) list += "\r\n";
    list += listLine("(D)", "A.ZIP");
    writeFile("dl.txt", list);
    ASSERT_EQ(run(), 0);
    // 40000 empty lines and one entry. Held in a signed 16-bit counter, 40001 would appear as
    // -25535.
    EXPECT_TRUE(textAt(7, 20, " 40001", 12));
    EXPECT_EQ(master(), (std::vector<std::string>{"A.ZIP       |1|910315"}));
}

TEST_F(IngestTest, MissingDownloadListIsError2AndLeavesTheMasterFile) {
    writeConfig();
    writeMaster("dlmast.mas", {record("A.ZIP", 3, "900101")});
    const std::string before = readFile("dlmast.mas");
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(rowAt(6), "Backing up Master file..... Completed");
    // The error stands directly below the backup line, so the list is found missing before
    // "Reading files.." is drawn.
    EXPECT_EQ(rowAt(7), "Runtime error 002 at 0001:0010.");
    EXPECT_EQ(readFile("dlmast.mas"), before);
    // The backup comes before the list is opened, so a full copy exists even though the run
    // failed.
    EXPECT_EQ(readFile("dlmast.tmp"), before);
    EXPECT_FALSE(fileExists("bulletin.ans"));
}

TEST_F(IngestTest, FullTableStopsBeforeTheMasterFileIsRewritten) {
    writeConfig();
    writeMaster("dlmast.mas", {record("A.ZIP", 3, "900101")});
    const std::string before = readFile("dlmast.mas");
    std::string list;
    for (int k = 0; k < 2800; ++k) list += listLine("(D)", "F" + std::to_string(k));
    // Known names still count once the table is full.
    list += listLine("(D)", "F0");
    writeFile("dl.txt", list);
    ASSERT_EQ(run(), 0) << dump(screen());
    // The limit is on the names from the list, not on the master file: 2800 new names and the old
    // A.ZIP make 2801 records.
    EXPECT_EQ(readMaster("dlmast.mas").size(), 2801u);

    // The successful run above rewrote the master file, so it is put back for the comparison with
    // its earlier bytes.
    writeMaster("dlmast.mas", {record("A.ZIP", 3, "900101")});
    std::remove("bulletin.ans");
    writeFile("dl.txt", list + listLine("(D)", "ONE.MORE") + listLine("(D)", "F1"));
    EXPECT_EQ(run(), 201);
    EXPECT_TRUE(textAt(7, 20, "  2802", 12));
    EXPECT_EQ(rowAt(8), "File table full (2800 files)");
    EXPECT_EQ(rowAt(9), "Runtime error 201 at 0006:0080.");
    EXPECT_EQ(errors, "bulletin: file table full (2800 files)\n");
    EXPECT_EQ(readFile("dlmast.mas"), before);
    EXPECT_FALSE(fileExists("bulletin.ans"));
}

TEST_F(IngestTest, IndexFindsWhatASearchFromTheFirstEntryFinds) {
    // Many names that differ only late, and names that are prefixes of others.
    writeConfig();
    std::string list;
    std::vector<int> counts(2800, 0);
    // A fixed seed makes the list the same in each run of the test, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int k = 0; k < 20000; ++k) {
        int n = static_cast<int>(rng() % 2800);
        ++counts[static_cast<std::size_t>(n)];
        // Numbers without leading zeros make names that begin alike, such as N1, N10 and N100,
        // which a lookup must keep apart.
        list += listLine("(D)", "N" + std::to_string(n));
    }
    writeFile("dl.txt", list);
    ASSERT_EQ(run(), 0);
    auto rs = readMaster("dlmast.mas");
    std::size_t present = 0;
    for (int n = 0; n < 2800; ++n) present += counts[static_cast<std::size_t>(n)] > 0;
    // Names that were not drawn must be missing, and a name entered twice would make the file
    // longer than this.
    ASSERT_EQ(rs.size(), present);
    for (const auto& r : rs) {
        // Drops the leading N; stoi stops at the blanks that pad the name.
        int n = std::stoi(std::string(r.fileName.view().substr(1)));
        EXPECT_EQ(r.downloads, counts[static_cast<std::size_t>(n)]) << describe(r);
    }
}

TEST_F(IngestTest, OutsideInputNeverBreaksTheRun) {
    struct Case {
        const char* what;
        std::string list;
        // The number the line counter must show, or -1 where it isn't checked.
        std::int64_t lines;
    };
    std::string garbage;
    std::mt19937 rng(3);
    for (int k = 0; k < 200000; ++k) garbage.push_back(static_cast<char>(rng() % 256));
    // The same bytes with each character 26 replaced. As that character ends the list, the first
    // case stops early and this one is read to its end.
    std::string noGarbage26 = garbage;
    for (char& ch : noGarbage26)
        if (ch == 26) ch = 'x';
    // A lone CR and a lone LF each end a line, 100000 characters without a line end are one line,
    // and lines lacking commas still count as read.
    const Case cases[] = {
        {"binary garbage up to its first character 26", garbage, -1},
        {"binary garbage", noGarbage26, -1},
        {"10,000-character lines",
         std::string(10000, ',') + "\r\n" + std::string(10000, 'A') + "\r\n" + "(D),A B ,03-15-1991,14:22,LONG.ZIP ," +
             std::string(10000, 'y') + "\r\n",
         3},
        {"no line ends", std::string(100000, 'x'), 1},
        {"character 26 in the middle", listLine("(D)", "A.ZIP") + "\x1a" + listLine("(D)", "B.ZIP"), 1},
        {"missing commas", "(D) no commas at all\r\n(D),one\r\n(D),two,three\r\n,,,\r\n", 4},
        {"lone CR and LF", "(D),A B ,03-15-1991,14:22,A.ZIP ,y\r(D),A B ,03-15-1991,14:22,A.ZIP ,y\n", 2},
    };
    for (const auto& c : cases) {
        writeConfig();
        std::remove("dlmast.mas");
        writeFile("dl.txt", c.list);
        ASSERT_EQ(run(), 0) << c.what << "\n" << dump(screen());
        if (c.lines >= 0) {
            EXPECT_TRUE(textAt(7, 20, rightAlign(c.lines, 6), 12)) << c.what;
        }
        // "Bye" on its usual row shows that the run went through all its steps and that odd input
        // added no line to the screen.
        EXPECT_EQ(rowAt(13).substr(0, 3), "Bye") << c.what << "\n" << dump(screen());
    }
    // The long line's name lies within the first 79 characters and is found.
    writeFile("dl.txt", "(D),A B ,03-15-1991,14:22,LONG.ZIP ," + std::string(10000, 'y') + "\r\n");
    std::remove("dlmast.mas");
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(describe(readMaster("dlmast.mas")), (std::vector<std::string>{"LONG.ZIP    |1|910315"}));
    // Character 26 ends the list.
    writeFile("dl.txt", listLine("(D)", "A.ZIP") + "\x1a" + listLine("(D)", "B.ZIP"));
    // Without this LONG.ZIP from the run above would still be in the master file and in the
    // result.
    std::remove("dlmast.mas");
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(describe(readMaster("dlmast.mas")), (std::vector<std::string>{"A.ZIP       |1|910315"}));
}

}  // namespace
}  // namespace korva::test
