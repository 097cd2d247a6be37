// What a damaged or empty master file does in each mode.
#include "bulletin_fixture.hpp"

namespace korva::test {
namespace {

class DamagedMasterTest : public BulletinTest {};

TEST_F(DamagedMasterTest, TruncatedMasterFileIsError100AndChangesNothing) {
    std::string master = masterBytes({record("A.ZIP", 5, "900101"), record("B.ZIP", 6, "900101")});
    master.resize(master.size() - 3);
    for (std::vector<std::string> args : {std::vector<std::string>{}, {"/S"}, {"/B"}, {"/D"}}) {
        const std::string mode = args.empty() ? "default" : args[0];
        writeConfig();
        writeFile("dlmast.mas", master);
        writeFile("dlmast.tmp", "the copy of an earlier run");
        writeFile("bulletin.ans", "an earlier bulletin");
        writeFile("dl.txt", listLine("(D)", "A.ZIP"));
        writeFile("files.dir", dirLine("NEW.ZIP"));
        EXPECT_EQ(run(args, "files.dir\r"), 100) << mode;
        EXPECT_NE(dump(screen()).find("Runtime error 100 at 0002:0040."), std::string::npos) << mode << dump(screen());
        EXPECT_EQ(readFile("dlmast.mas"), master) << mode;
        EXPECT_EQ(readFile("dlmast.tmp"), "the copy of an earlier run") << mode;
        EXPECT_EQ(readFile("bulletin.ans"), "an earlier bulletin") << mode;
    }
    // The backup step shows its text before the report.
    EXPECT_EQ(rowAt(5), "Backing up Master file.....");
    EXPECT_EQ(rowAt(6), "Runtime error 100 at 0002:0040.");
}

TEST_F(DamagedMasterTest, MasterFileWithoutRecords) {
    // Default: the backup copies nothing, the merge writes the table alone.
    writeConfig();
    writeFile("dlmast.mas", "");
    writeFile("dl.txt", listLine("(D)", "A.ZIP"));
    ASSERT_EQ(run(), 0) << dump(screen());
    EXPECT_EQ(rowAt(6), "Backing up Master file..... Completed");
    EXPECT_EQ(readFile("dlmast.tmp"), "");
    EXPECT_EQ(describe(readMaster("dlmast.mas")), (std::vector<std::string>{"A.ZIP       |1|910315"}));

    // /B: an empty table, seventeen rows of empty entries.
    writeFile("dlmast.mas", "");
    ASSERT_EQ(run({"/B"}), 0);
    EXPECT_EQ(rowAt(7), "Sorting      0.... Completed");
    EXPECT_NE(readFile("bulletin.ans").find("\x1b[1;37m"), std::string::npos);

    // /D: the listing alone.
    writeFile("files.dir", dirLine("NEW.ZIP"));
    ASSERT_EQ(run({"/D"}, "files.dir\r"), 0);
    EXPECT_EQ(describe(readMaster("dlmast.mas")), (std::vector<std::string>{"NEW.ZIP     |0|910315"}));

    // A default run over an empty list and an empty master file writes an empty master file.
    writeFile("dlmast.mas", "");
    writeFile("dl.txt", "");
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(readFile("dlmast.mas"), "");
}

}  // namespace
}  // namespace korva::test
