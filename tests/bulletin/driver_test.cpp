// The start sequence, the switch test and the screens of the three mode sequences.
#include <chrono>
#include <cstring>
#include <thread>

#include "bulletin_fixture.hpp"
#include "common/text.hpp"
#include "common/version.hpp"

namespace korva::test {
namespace {

// Runs the whole bulletin program on a memory console and checks what it shows and which files it
// leaves. The fixture writes the inputs and states the banner; run() builds a console, a clock and
// the program and returns the exit status, after which the tests read the screen, dlmast.mas,
// dlmast.tmp and bulletin.ans. The console is new for each run, but files stay in the working
// directory, so a test that runs twice rewrites or removes what must start fresh. Rows are fixed
// numbers: a line added to a mode's sequence moves the rows below it.
class DriverTest : public BulletinTest {
protected:
    // A master file, a download list and a DIR file for any mode.
    void writeInputs() {
        writeConfig();
        writeMaster("dlmast.mas", {record("OLD.ZIP     ", 4, "900101")});
        writeFile("dl.txt", listLine("(D)", "NEW.ZIP") + listLine("(D)", "OLD.ZIP") + listLine("(U)", "UP.ZIP"));
        writeFile("files.dir", dirLine("DIRFILE.ZIP"));
    }
    void expectBanner() {
        EXPECT_TRUE(textAt(1, 1, centerText("Download Bulletin Generator", 79), 10));
        // States the column as a plain number: 27 characters centred in 79 leave 26 blanks in
        // front. The check above uses centerText for its expected text too, so a change in
        // centerText alone might pass there but not here.
        EXPECT_TRUE(textAt(1, 27, "Download Bulletin Generator", 10));
        EXPECT_TRUE(textAt(2, 1, centerText(kAuthorCredit, 79), 14));
        EXPECT_TRUE(textAt(3, 1, centerText(kMakerLine, 79), 11));
        // Row 4 reads as empty, but its first blank must carry colour 11. The text check on the
        // next line can't see colour.
        EXPECT_TRUE(textAt(4, 1, " ", 11));
        EXPECT_EQ(rowAt(4), "");
    }
};

TEST_F(DriverTest, WithoutConfigFileShowsBannerAndEndsWithStatus2) {
    EXPECT_EQ(run(), kExitNoConfig);
    expectBanner();
    EXPECT_TRUE(textAt(5, 1, "Config File not found", 11));
    EXPECT_EQ(rowAt(6), "");
    // The message ends its line, so the cursor rests on the empty row 6.
    EXPECT_EQ(screen().whereY(), 6);
    // Nothing was read or written.
    EXPECT_FALSE(fileExists("dlmast.tmp"));
    EXPECT_FALSE(fileExists("dlmast.mas"));
    EXPECT_FALSE(fileExists("bulletin.ans"));
}

TEST_F(DriverTest, WithoutConfigFileNoSwitchDoesAnything) {
    writeMaster("dlmast.mas", {record("A", 1, "910101")});
    for (const char* sw : {"/B", "/D", "/S"}) {
        EXPECT_EQ(run({sw}, "files.dir\r"), kExitNoConfig) << sw;
        EXPECT_EQ(rowAt(5), "Config File not found") << sw;
        EXPECT_EQ(rowAt(6), "") << sw;
        // "files.dir" and the return make 10 keys. All of them are still waiting, so even /D
        // stopped before its prompt.
        EXPECT_EQ(con->keysLeft(), 10u) << sw;
    }
    EXPECT_FALSE(fileExists("dlmast.tmp"));
}

TEST_F(DriverTest, DefaultRunScreen) {
    writeInputs();
    ASSERT_EQ(run(), 0) << dump(screen());
    expectBanner();
    EXPECT_TRUE(textAt(5, 1, "Clearing tables....", 10));
    EXPECT_TRUE(textAt(5, 20, "Completed", 15));
    EXPECT_TRUE(textAt(6, 1, "Backing up Master file..... ", 10));
    EXPECT_TRUE(textAt(6, 29, "Completed", 15));
    EXPECT_TRUE(textAt(7, 1, "Reading files..", 10));
    // The count of lines read is right-aligned in six columns, so 3 has five blanks in front.
    EXPECT_TRUE(textAt(7, 20, "     3", 12));
    EXPECT_TRUE(textAt(7, 30, "Completed", 15));
    EXPECT_EQ(rowAt(7), "Reading files..         3    Completed");
    // Three names, QuickSort leaves them in order: one pass, countdown 2.
    EXPECT_TRUE(textAt(8, 1, "Sorting      2....", 10));
    EXPECT_TRUE(textAt(8, 20, "Completed ", 15));
    EXPECT_TRUE(textAt(9, 1, "Writting output file....", 10));
    EXPECT_TRUE(textAt(9, 25, "Completed", 15));
    // The tables are cleared a second time because the bulletin is built from the master file just
    // written, which is read back into them.
    EXPECT_TRUE(textAt(10, 1, "Clearing tables....", 10));
    EXPECT_TRUE(textAt(10, 20, "Completed", 15));
    EXPECT_TRUE(textAt(11, 1, "Creating Bulletin....Reading Master file...", 10));
    EXPECT_TRUE(textAt(11, 44, "Completed ", 15));
    // OLD.ZIP (5) and NEW.ZIP (1) are above 0; UP.ZIP (0) is not.
    EXPECT_TRUE(textAt(12, 1, "Sorting      1....", 10));
    EXPECT_TRUE(textAt(12, 20, "Completed", 15));
    // "Completed" fills columns 20 to 28, so column 29 still has the console's grey. After the
    // first sort the text has a trailing blank in white at that place.
    EXPECT_EQ(fgAt(12, 29), 7);  // no blank behind this completion text
    EXPECT_TRUE(textAt(13, 1, "Bye................ ", 7));
    EXPECT_EQ(rowAt(14), "");
    EXPECT_EQ(screen().whereX(), 1);
    EXPECT_EQ(screen().whereY(), 14);

    // The old record keeps its date and gains the list's download, 4 + 1 = 5. New names take the
    // date of their list line, and the upload enters UP.ZIP with 0.
    EXPECT_EQ(describe(readMaster("dlmast.mas")),
              (std::vector<std::string>{"NEW.ZIP     |1|910315", "OLD.ZIP     |5|900101", "UP.ZIP      |0|910315"}));
    EXPECT_EQ(readFile("dlmast.tmp"), masterBytes({record("OLD.ZIP     ", 4, "900101")}));
    EXPECT_TRUE(fileExists("bulletin.ans"));
    EXPECT_EQ(errors, "");
}

TEST_F(DriverTest, AWaitForTheMasterFileLeavesTheScreenAsWithout) {
    writeInputs();
    ASSERT_EQ(run(), 0);
    // Taken before the second run, because run() replaces the console that screen() refers to.
    const auto unhindered = screen().saveRect(1, 1, kScreenRows, kScreenCols);

    // The first run has already added its counts to the master file, so the inputs are written
    // again to give both runs the same start.
    writeInputs();
    FileLock other;
    ASSERT_TRUE(other.acquire("dlmast.mas.lock", 0, [](int) {}));
    // The lock is held when run() starts and is let go from this thread about 300 ms later, while
    // the main thread is inside run().
    std::thread letGo([&other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.release();
    });
    ASSERT_EQ(run(), 0) << dump(screen());
    letGo.join();
    // Compares the whole screen cell by cell, so a leftover of the waiting text or a changed
    // colour would show.
    EXPECT_TRUE(screen().saveRect(1, 1, kScreenRows, kScreenCols) == unhindered) << dump(screen());
}

TEST_F(DriverTest, DefaultRunWithoutMasterFile) {
    writeInputs();
    std::remove("dlmast.mas");
    ASSERT_EQ(run(), 0) << dump(screen());
    // "File not found" in the colour the clearing step left.
    EXPECT_TRUE(textAt(6, 1, "File not found", 15));
    // The message takes the row the backup line would have had, so the rows below stand where they
    // do in a run with a master file.
    EXPECT_EQ(rowAt(7), "Reading files..         3    Completed");
    EXPECT_EQ(rowAt(13), "Bye................");
    EXPECT_FALSE(fileExists("dlmast.tmp"));
    // With no old record to add to, OLD.ZIP starts at 1 and takes the list's date instead of
    // 900101.
    EXPECT_EQ(describe(readMaster("dlmast.mas")),
              (std::vector<std::string>{"NEW.ZIP     |1|910315", "OLD.ZIP     |1|910315", "UP.ZIP      |0|910315"}));
}

enum class Mode { Default, BulletinOnly, DirImport };

// One command line and what it must select. slashS matters for the default mode alone; the other
// two branches below don't look at it.
struct SwitchCase {
    std::vector<std::string> args;
    Mode mode;
    bool slashS;
};

TEST_F(DriverTest, SwitchSelectsTheMode) {
    // The first argument decides by its first two characters, in either case: "/Bxyz" acts as
    // "/B", while "-B" and "B" select nothing. Later arguments don't count, so "/X" followed by
    // "/B" is a default run.
    const SwitchCase cases[] = {
        {{}, Mode::Default, false},
        {{"/X"}, Mode::Default, false},
        {{"word"}, Mode::Default, false},
        {{""}, Mode::Default, false},
        {{"/"}, Mode::Default, false},
        {{"B"}, Mode::Default, false},
        {{"-B"}, Mode::Default, false},
        {{"/S"}, Mode::Default, true},
        {{"/s"}, Mode::Default, true},
        {{"/Sxyz"}, Mode::Default, true},
        {{"/b"}, Mode::BulletinOnly, false},
        {{"/B"}, Mode::BulletinOnly, false},
        {{"/Bxyz"}, Mode::BulletinOnly, false},
        {{"/B", "/D"}, Mode::BulletinOnly, false},
        {{"/X", "/B"}, Mode::Default, false},
        {{"/d"}, Mode::DirImport, false},
        {{"/D"}, Mode::DirImport, false},
        {{"/Dfoo"}, Mode::DirImport, false},
        {{"/D", "/B"}, Mode::DirImport, false},
    };
    for (const auto& c : cases) {
        std::string name = "args:";
        for (const auto& a : c.args) name += " '" + a + "'";
        writeInputs();
        // writeInputs() leaves dlmast.tmp alone. A copy from an earlier round would make the
        // existence checks below pass or fail for the wrong reason.
        std::remove("dlmast.tmp");
        const std::string masterBefore = readFile("dlmast.mas");
        // The keys are pushed in each mode, so the count of unread keys at the end of the round
        // tells whether the prompt was reached.
        ASSERT_EQ(run(c.args, "files.dir\r"), 0) << name << "\n" << dump(screen());
        switch (c.mode) {
            case Mode::Default:
                // UP.ZIP sorts behind NEW.ZIP and OLD.ZIP, so the last record is the one whose
                // count tells the two rule sets apart.
                EXPECT_EQ(rowAt(7), "Reading files..         3    Completed") << name;
                // The upload counts 1 under the /S rules only.
                EXPECT_EQ(describe(readMaster("dlmast.mas")).back(),
                          c.slashS ? "UP.ZIP      |1|910315" : "UP.ZIP      |0|910315")
                    << name;
                EXPECT_EQ(rowAt(13), "Bye................") << name;
                EXPECT_TRUE(fileExists("dlmast.tmp")) << name;
                break;
            case Mode::BulletinOnly:
                // With no backup line the bulletin step follows the clearing step directly, on row
                // 6 instead of row 11.
                EXPECT_EQ(rowAt(6), "Creating Bulletin....Reading Master file...Completed") << name;
                EXPECT_FALSE(fileExists("dlmast.tmp")) << name;
                EXPECT_EQ(readFile("dlmast.mas"), masterBefore) << name;
                break;
            case Mode::DirImport:
                EXPECT_EQ(rowAt(6), "Enter the entire Path/file name of the DIR file") << name;
                // The import doesn't read dl.txt: OLD.ZIP stays at 4 and NEW.ZIP is absent. The
                // listing's name enters with 0 downloads.
                EXPECT_EQ(describe(readMaster("dlmast.mas")),
                          (std::vector<std::string>{"DIRFILE.ZIP |0|910315", "OLD.ZIP     |4|900101"}))
                    << name;
                break;
        }
        EXPECT_EQ(con->keysLeft(), c.mode == Mode::DirImport ? 0u : 10u) << name;
    }
}

TEST_F(DriverTest, SlashSCountsByTheSecondRules) {
    // Three downloads and one upload of the same file: 3 by default, 4 under /S.
    writeConfig();
    writeFile("dl.txt", listLine("(D)", "A.ZIP") + listLine("(D)", "A.ZIP") + listLine("(U)", "A.ZIP") +
                            listLine("(D)", "A.ZIP"));
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(describe(readMaster("dlmast.mas")), (std::vector<std::string>{"A.ZIP       |3|910315"}));
    // Without this the second run would add its 4 to the 3 already stored and give 7.
    std::remove("dlmast.mas");
    ASSERT_EQ(run({"/s"}), 0);
    EXPECT_EQ(describe(readMaster("dlmast.mas")), (std::vector<std::string>{"A.ZIP       |4|910315"}));
}

TEST_F(DriverTest, BulletinOnlyScreenAndFiles) {
    writeInputs();
    // A marker text rather than a real copy, so that any backup made by this mode would be
    // noticed.
    writeFile("dlmast.tmp", "an older copy");
    const std::string masterBefore = readFile("dlmast.mas");
    ASSERT_EQ(run({"/B"}), 0);
    expectBanner();
    EXPECT_TRUE(textAt(5, 1, "Clearing tables....", 10));
    EXPECT_TRUE(textAt(5, 20, "Completed", 15));
    EXPECT_TRUE(textAt(6, 1, "Creating Bulletin....Reading Master file...", 10));
    EXPECT_TRUE(textAt(6, 44, "Completed ", 15));
    // Only OLD.ZIP is in the master file, yet the number shown is 1, the same as for the two
    // records of the default run.
    EXPECT_TRUE(textAt(7, 1, "Sorting      1....", 10));
    EXPECT_TRUE(textAt(7, 20, "Completed", 15));
    EXPECT_EQ(rowAt(8), "");  // no "Bye" line
    EXPECT_EQ(screen().whereY(), 8);
    // The run hands the console back in grey on black, though its last text was white.
    EXPECT_EQ(attrForeground(screen().attr()), 7);
    EXPECT_EQ(attrBackground(screen().attr()), 0);
    EXPECT_EQ(readFile("dlmast.mas"), masterBefore);
    EXPECT_EQ(readFile("dlmast.tmp"), "an older copy");
    EXPECT_TRUE(fileExists("bulletin.ans"));
}

TEST_F(DriverTest, BulletinOnlyWithoutMasterFile) {
    writeConfig();
    writeFile("bulletin.ans", "previous bulletin");
    ASSERT_EQ(run({"/b"}), 0);
    EXPECT_EQ(rowAt(6), "Creating Bulletin....File not found");
    EXPECT_EQ(rowAt(7), "");
    // The missing master file has to be noticed before the bulletin is opened for writing, or the
    // previous one would be lost.
    EXPECT_EQ(readFile("bulletin.ans"), "previous bulletin");
    EXPECT_FALSE(fileExists("dlmast.tmp"));
    EXPECT_FALSE(fileExists("dlmast.mas"));
}

TEST_F(DriverTest, EmptyMasterLineMeansDlmastMasWhereTheBackupRuns) {
    writeConfig(configText("T", ""));
    // The name is padded to 12 characters as the download list yields it. The two must match in
    // full for the counts to add up, 2 + 1 = 3.
    writeMaster("dlmast.mas", {record("A.ZIP       ", 2, "900101")});
    writeFile("dl.txt", listLine("(D)", "A.ZIP"));
    ASSERT_EQ(run(), 0) << dump(screen());
    EXPECT_EQ(rowAt(6), "Backing up Master file..... Completed");
    EXPECT_EQ(describe(readMaster("dlmast.mas")), (std::vector<std::string>{"A.ZIP       |3|900101"}));
    EXPECT_EQ(readMaster("dlmast.tmp").size(), 1u);

    // A line of five characters has no padding and no date columns, so the record gets the bare
    // name and an empty date.
    writeFile("files.dir", "B.ZIP\r\n");
    ASSERT_EQ(run({"/D"}, "files.dir\r"), 0) << dump(screen());
    EXPECT_EQ(describe(readMaster("dlmast.mas")), (std::vector<std::string>{"A.ZIP       |3|900101", "B.ZIP|0|"}));
}

TEST_F(DriverTest, ConfigurationEdgeCases) {
    // Fifth line that is not a number: run-time error 106 before any other file is touched.
    writeConfig(configText("T", "dlmast.mas", "abc"));
    writeMaster("dlmast.mas", {record("A", 1, "910101")});
    EXPECT_EQ(run({"/B"}), 106);
    EXPECT_EQ(rowAt(5), "Runtime error 106 at 0005:0070.");
    EXPECT_FALSE(fileExists("bulletin.ans"));

    // "$1F" is 31: a record with 31 downloads is left out, one with 32 kept.
    writeConfig(configText("T", "dlmast.mas", " $1F  and a comment"));
    // The threshold is exclusive: 31 is not above 31, 32 is.
    writeMaster("dlmast.mas", {record("A", 31, "910101"), record("B", 32, "910101")});
    ASSERT_EQ(run({"/B"}), 0);
    EXPECT_EQ(rowAt(7), "Sorting      1.... Completed");
    const std::string bulletin = readFile("bulletin.ans");
    // The colour sequence in front ties the match to a name column; a bare "A" could also be found
    // in other text of the bulletin.
    EXPECT_NE(bulletin.find("\x1b[1;36mB   "), std::string::npos);
    EXPECT_EQ(bulletin.find("\x1b[1;36mA"), std::string::npos);

    // Three lines only: the bulletin goes to standard output, threshold 0; the title is cut to
    // 30 characters.
    writeFile("korva.cfg", std::string(40, 'T') + "\r\ndlmast.mas\r\ndl.txt\r\n");
    writeMaster("dlmast.mas", {record("ZERO", 0, "910101"), record("ONE", 1, "910101")});
    // Left by the run above; removing it lets the last check show that this run wrote no such
    // file.
    std::remove("bulletin.ans");
    ::testing::internal::CaptureStdout();
    // The status is kept and checked after the capture has ended, since a failing ASSERT here
    // would leave the test with standard output still captured.
    const int code = run({"/B"});
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(code, 0);
    // The colour sequence is 7 characters long and the centred title 79, so the first 86
    // characters hold both.
    EXPECT_EQ(out.substr(0, 7 + 79), "\x1b[1;33m" + centerText(std::string(30, 'T'), 79));
    EXPECT_NE(out.find("\x1b[1;36mONE   "), std::string::npos);
    EXPECT_EQ(out.find("ZERO"), std::string::npos);
    EXPECT_EQ(rowAt(7), "Sorting      1.... Completed");
    EXPECT_FALSE(fileExists("bulletin.ans"));
}

}  // namespace
}  // namespace korva::test
