// Deleting a month's never-downloaded files: the backup copy, the master file written anew, the
// listing of the deleted records with its pages, and the runs without a master file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/text.hpp"
#include "listing_fixture.hpp"

namespace korva::test {
namespace {

std::vector<MasterRecord> monthsMaster() {
    return {
        record("MAY92.ZIP", 0, "920501"),    // May, never downloaded
        record("MAYGOT.ZIP", 2, "920502"),   // May, downloaded
        record("MAYNEG.ZIP", -1, "920503"),  // May, negative count: not "never downloaded"
        record("MAY93.ZIP", 0, "930515"),    // May of another year
        record("DEC.ZIP", 0, "921224"),      // December
        record("EMPTY.ZIP", 0, ""),          // empty date
        record("SHORT.ZIP", 0, "92"),        // short date
        record("BLANK.ZIP", 0, "      "),    // six blanks as stored
    };
}

struct DeleteCase {
    const char* label;
    const char* answer;
    std::vector<std::string> deleted;  // names, in file order
    std::string entries;               // the first entry row
    std::string monthHeading;          // row 2, trimmed
};

class DeleteByMonth : public ReportRunTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteByMonth, DeletesTheMonthsNeverDownloadedRecords) {
    const auto& c = GetParam();
    writeConfig();
    const auto before = monthsMaster();
    writeMaster("dlmast.mas", before);
    const std::string originalBytes = readFile("dlmast.mas");

    // Keys run out at the pause after the total.
    ASSERT_EQ(run(std::string(" 5") + c.answer + "\r"), kKeysRanOut);

    std::vector<std::string> kept;
    for (const auto& r : before)
        if (std::find(c.deleted.begin(), c.deleted.end(), r.fileName.str()) == c.deleted.end())
            kept.push_back(describe(r));
    EXPECT_EQ(describe(readMaster("dlmast.mas")), kept);
    EXPECT_EQ(readFile("dlmast.bac"), originalBytes);

    EXPECT_EQ(rowAt(1), std::string(22, ' ') + "Deleting files for a selected month");
    EXPECT_EQ(rowAt(2), c.monthHeading);
    EXPECT_EQ(rowAt(3), "");
    EXPECT_EQ(rowAt(4), c.entries) << dump(screen());
    const int totalRow = c.deleted.empty() ? 5 : 5 + static_cast<int>(c.deleted.size()) / 3;
    EXPECT_EQ(rowAt(totalRow), "Total records Deleted  " + rightAlign(static_cast<long long>(c.deleted.size()), 8))
        << dump(screen());
}

const std::string kMay = std::string(38, ' ') + "May";

INSTANTIATE_TEST_SUITE_P(
    Answers, DeleteByMonth,
    ::testing::Values(
        DeleteCase{"five", "5", {"MAY92.ZIP", "MAY93.ZIP"}, "MAY92.ZIP  05/01/92    MAY93.ZIP  05/15/93", kMay},
        DeleteCase{"zero_five", "05", {"MAY92.ZIP", "MAY93.ZIP"}, "MAY92.ZIP  05/01/92    MAY93.ZIP  05/15/93", kMay},
        DeleteCase{"one_two_three", "123", {"DEC.ZIP"}, "DEC.ZIP  12/24/92", std::string(35, ' ') + "December"},
        DeleteCase{"five_blank", "5 ", {}, "", ""}, DeleteCase{"thirteen", "13", {}, "", ""},
        DeleteCase{"blank_five", " 5", {}, "", kMay},
        // The dates are used as stored: an empty one shows only its slashes, and only the stored
        // blanks match two blanks.
        DeleteCase{"empty", "", {"EMPTY.ZIP", "SHORT.ZIP"}, "EMPTY.ZIP  //    SHORT.ZIP  //92", ""},
        DeleteCase{"two_blanks", "  ", {"BLANK.ZIP"}, "BLANK.ZIP    /  /", ""}),
    [](const auto& p) { return std::string(p.param.label); });

TEST_F(ReportRunTest, DeleteScreenColours) {
    writeConfig();
    writeMaster("dlmast.mas", monthsMaster());

    // The month prompt clears the backup step's lines at once.
    ASSERT_EQ(run(" 5"), kKeysRanOut);
    EXPECT_EQ(rowAt(1), "");
    EXPECT_EQ(rowAt(10), "         Enter month to be selected as NN");
    EXPECT_EQ(attrAt(10, 10), 0x0C);

    ASSERT_EQ(run(" 505\r", true), kKeysRanOut);
    EXPECT_EQ(attrAt(1, 23), 0x0A);
    EXPECT_EQ(attrAt(2, 39), 0x0A);
    EXPECT_EQ(attrAt(4, 1), 0x0E);
    EXPECT_EQ(attrAt(5, 1), 0x0C);
    EXPECT_TRUE(everShowed(1, "Backing up Master file..... Completed"));

    // The whole run returns to the menu and ends at Q.
    EXPECT_EQ(run(" 505\r q"), 0);
}

// The backup step's line, on the screen cleared in black until the month prompt clears it.
TEST_F(ReportRunTest, BackupStepLines) {
    writeConfig();
    writeMaster("dlmast.mas", monthsMaster());
    ASSERT_EQ(run(" 5", true), kKeysRanOut);
    // The first screen on which the line stands complete.
    auto shown = std::find_if(con->afterOutputs.begin(), con->afterOutputs.end(),
                              [](const Screen& s) { return row(s, 1) == "Backing up Master file..... Completed"; });
    ASSERT_NE(shown, con->afterOutputs.end());
    EXPECT_EQ(shown->cell(1, 1).attr, 0x0A);
    EXPECT_EQ(shown->cell(1, 29).attr, 0x0F);
    EXPECT_EQ(shown->cell(25, 80).attr & 0x70, 0x00);  // cleared on black
    EXPECT_EQ(row(*shown, 2), "");
    EXPECT_EQ(readFile("dlmast.bac"), readFile("dlmast.mas"));

    // Without the master file: "File not found", and no copy made or changed.
    const std::string copy = readFile("dlmast.bac");
    writeConfig("missing.mas");
    ASSERT_EQ(run(" 5", true), kKeysRanOut);
    shown = std::find_if(con->afterOutputs.begin(), con->afterOutputs.end(),
                         [](const Screen& s) { return row(s, 1) == "File not found"; });
    ASSERT_NE(shown, con->afterOutputs.end());
    EXPECT_EQ(shown->cell(1, 1).attr, 0x0A);
    EXPECT_EQ(row(*shown, 2), "");
    EXPECT_FALSE(everShowed(1, "Backing up"));
    EXPECT_EQ(readFile("dlmast.bac"), copy);
}

TEST_F(ReportRunTest, DeletePagesAfterNineteenLines) {
    writeConfig();
    auto records = numbered(57, 0, "920501");
    records.push_back(record("KEEP.ZIP", 1, "920501"));
    writeMaster("dlmast.mas", records);

    // 57 deleted records make 19 lines on rows 4 to 22, then the pause.
    ASSERT_EQ(run(" 55\r"), kKeysRanOut);
    EXPECT_EQ(rowAt(4), "NAME0000.ZIP  05/01/92    NAME0001.ZIP  05/01/92    NAME0002.ZIP  05/01/92");
    EXPECT_EQ(rowAt(22), "NAME0054.ZIP  05/01/92    NAME0055.ZIP  05/01/92    NAME0056.ZIP  05/01/92");
    EXPECT_NE(rowAt(24).find("Press any key to continue"), std::string::npos);

    // A new page with both headings and the empty line; the total after one more empty line.
    // (The interrupted run above has already rewritten the files.)
    writeMaster("dlmast.mas", records);
    ASSERT_EQ(run(" 55\r "), kKeysRanOut);
    EXPECT_EQ(rowAt(1), std::string(22, ' ') + "Deleting files for a selected month");
    EXPECT_EQ(rowAt(2), kMay);
    EXPECT_EQ(rowAt(3), "");
    EXPECT_EQ(rowAt(4), "");
    EXPECT_EQ(rowAt(5), "Total records Deleted        57");
    EXPECT_EQ(describe(readMaster("dlmast.mas")), std::vector<std::string>{describe(records.back())});
}

TEST_F(ReportRunTest, DeleteKeepsRecordsByteForByte) {
    writeConfig();
    // Bytes behind the lengths are not significant, but a kept record goes back unchanged.
    std::string bytes = masterBytes(
        {record("KEEP.ZIP", 3, "920501"), record("GONE.ZIP", 0, "920502"), record("ALSO.ZIP", 0, "9301")});
    bytes[1 + 9] = 'x';        // behind "KEEP.ZIP"
    bytes[22 + 1 + 10] = 'y';  // behind "GONE.ZIP"
    bytes[44 + 16 + 4] = 'z';  // behind "9301"
    writeFile("dlmast.mas", bytes);
    ASSERT_EQ(run(" 505\r q"), 0);
    EXPECT_EQ(readFile("dlmast.bac"), bytes);
    EXPECT_EQ(readFile("dlmast.mas"), bytes.substr(0, 22) + bytes.substr(44, 22));
}

// The backup is the old master file itself, linked under "dlmast.bac", and the master file a new
// file; a master file with a length byte above its capacity gets a normalized copy instead, and
// the kept records are normalized in the new master file too.
TEST_F(ReportRunTest, TheBackupIsTheOldMasterFileOrANormalizedCopy) {
    writeConfig();
    const std::string normal = masterBytes(
        {record("KEEP.ZIP", 3, "920501"), record("GONE.ZIP", 0, "920502"), record("ALSO.ZIP", 1, "930101")});
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "a length to normalize" : "all records normal");
        std::filesystem::remove("dlmast.bac");
        std::string bytes = normal;
        if (damaged) bytes[44 + 15] = 9;  // the date length of ALSO.ZIP
        writeFile("dlmast.mas", bytes);
        FileId old;
        ASSERT_TRUE(fileIdOf("dlmast.mas", old));
        ASSERT_EQ(run(" 505\r q"), 0);

        std::string normalized = bytes;
        normalized[44 + 15] = 6;
        EXPECT_EQ(readFile("dlmast.bac"), normalized);
        EXPECT_EQ(readFile("dlmast.mas"), normalized.substr(0, 22) + normalized.substr(44, 22));
        FileId backup, master;
        ASSERT_TRUE(fileIdOf("dlmast.bac", backup));
        ASSERT_TRUE(fileIdOf("dlmast.mas", master));
        EXPECT_EQ(backup == old, !damaged);
        EXPECT_FALSE(master == old);
        EXPECT_FALSE(fileExists(".dlmast.bac.new"));
    }
}

TEST_F(ReportRunTest, DeleteNeverPrints) {
    writeConfig();
    writeMaster("dlmast.mas", {record("ONE.ZIP", 0, "920501")});
    // A printed listing first, so the destination left behind is the printer.
    ASSERT_EQ(run(" 1p 505\r q"), 0);
    EXPECT_EQ(readFile("LPT1"),
              centerText("Files never Downloaded", 79) + "\r\n" + "ONE.ZIP  05/01/92     Total records   1\r\n\f\r\n");
    EXPECT_EQ(readMaster("dlmast.mas").size(), 0u);
}

TEST_F(ReportRunTest, DeleteUsesTheWholeMasterPath) {
    const std::string name30 = "abcdefghijklmnopqrstuvwxyz0123";
    const std::string name35 = name30 + "45678";
    writeConfig(name35);
    writeMaster(name35, {record("ONE.ZIP", 0, "920501"), record("TWO.ZIP", 0, "920601")});
    writeMaster(name30, {record("OTHER.ZIP", 0, "920501")});
    ASSERT_EQ(run(" 505\r q"), 0);
    EXPECT_EQ(describe(readMaster(name35)), std::vector<std::string>{describe(record("TWO.ZIP", 0, "920601"))});
    EXPECT_EQ(readMaster(name30).size(), 1u);
    EXPECT_EQ(readMaster("dlmast.bac").size(), 2u);
}

TEST_F(ReportRunTest, ABreakAtAPagePauseLeavesTheOldMasterAndNoTemporaryFile) {
    writeConfig();
    std::vector<MasterRecord> rs;
    for (int i = 0; i < 70; ++i) rs.push_back(record("F" + std::to_string(100 + i) + ".ZIP", 0, "920501"));
    writeMaster("dlmast.mas", rs);
    const std::string before = readFile("dlmast.mas");
    // The keys run out at the first page pause, after 57 of the 70 records have been read.
    ASSERT_EQ(run(" 505\r"), kKeysRanOut);
    EXPECT_NE(dump(screen()).find("F156.ZIP"), std::string::npos) << dump(screen());
    report.reset();  // the run's files are closed when its program object goes
    EXPECT_EQ(readFile("dlmast.mas"), before);
    EXPECT_FALSE(fileExists(".dlmast.mas.new"));
    EXPECT_EQ(readFile("dlmast.bac"), before);
}

TEST_F(ReportRunTest, DeleteWithoutMasterFile) {
    writeConfig();
    // No master file and no earlier copy: error 2 after the month prompt, before the master file
    // is created.
    EXPECT_EQ(run(" 505\r", true), 2);
    EXPECT_NE(dump(screen()).find("Runtime error 002 at "), std::string::npos) << dump(screen());
    EXPECT_FALSE(fileExists("dlmast.mas"));
    EXPECT_FALSE(fileExists("dlmast.bac"));
    EXPECT_TRUE(everShowed(1, "File not found"));

    // "File not found" stands on the cleared screen until the month prompt clears it.
    ASSERT_EQ(run(" 5"), kKeysRanOut);
    EXPECT_EQ(rowAt(1), "");

    // A copy left by an earlier run becomes the new master file, less the month's records.
    writeMaster("dlmast.bac", {record("OLD.ZIP", 0, "920501"), record("KEPT.ZIP", 0, "920601")});
    ASSERT_EQ(run(" 505\r q", true), 0);
    EXPECT_TRUE(everShowed(1, "File not found"));
    EXPECT_EQ(describe(readMaster("dlmast.mas")), std::vector<std::string>{describe(record("KEPT.ZIP", 0, "920601"))});
    EXPECT_EQ(readMaster("dlmast.bac").size(), 2u);
}

TEST_F(ReportRunTest, DeleteFromAnEmptyMasterFile) {
    writeConfig();
    writeFile("dlmast.mas", "");
    ASSERT_EQ(run(" 505\r"), kKeysRanOut);
    EXPECT_TRUE(fileExists("dlmast.bac"));
    EXPECT_EQ(readFile("dlmast.bac"), "");
    EXPECT_EQ(readFile("dlmast.mas"), "");
    EXPECT_EQ(rowAt(5), "Total records Deleted         0");
}

}  // namespace
}  // namespace korva::test
