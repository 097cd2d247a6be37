// The DIR import run: the prompt, the typed path, the listing's entries merged into the master
// file, and the full table.
#include <filesystem>

#include "bulletin_fixture.hpp"

namespace korva::test {
namespace {

class DirImportTest : public BulletinTest {
protected:
    std::vector<std::string> master() { return describe(readMaster("dlmast.mas")); }
};

TEST_F(DirImportTest, AddsNewFilesAndKeepsKnownOnes) {
    writeConfig();
    writeMaster("dlmast.mas", {record("KNOWN.ZIP   ", 9, "880808"), record("OTHER.ZIP   ", 2, "880809")});
    writeFile("files.dir", "  File area 1\r\n" + dirLine("NEW.ZIP") + " a continued description\r\n" +
                               dirLine("KNOWN.ZIP", "01-01-91") + dirLine("NEW.ZIP", "02-02-92") + "SHORT.ZIP\r\n" +
                               dirLine("SHORT.ZIP", "04-04-94"));
    ASSERT_EQ(run({"/D"}, "files.dir\r"), 0) << dump(screen());
    // The two entries of NEW.ZIP stand in the order the sort leaves equal names: the partition
    // exchanges them.  The first is merged with the old records, the second written after it.
    EXPECT_EQ(master(),
              (std::vector<std::string>{"KNOWN.ZIP   |9|880808", "NEW.ZIP     |0|920202", "NEW.ZIP     |0|910315",
                                        "OTHER.ZIP   |2|880809", "SHORT.ZIP|0|", "SHORT.ZIP   |0|940404"}));
    EXPECT_EQ(readMaster("dlmast.tmp").size(), 2u);

    // Screen: no clearing step, the backup, the prompt, the typed path, the sort and the merge.
    EXPECT_TRUE(textAt(5, 1, "Backing up Master file..... ", 10));
    EXPECT_TRUE(textAt(5, 29, "Completed", 15));
    EXPECT_TRUE(textAt(6, 1, "Enter the entire Path/file name of the DIR file", 15));
    EXPECT_EQ(rowAt(7), "files.dir");
    EXPECT_TRUE(textAt(8, 1, "Sorting      4....", 10));
    EXPECT_TRUE(textAt(8, 20, "Completed ", 15));
    EXPECT_TRUE(textAt(9, 1, "Writting output file....", 10));
    EXPECT_TRUE(textAt(9, 25, "Completed", 15));
    EXPECT_EQ(rowAt(10), "");
    EXPECT_EQ(screen().whereY(), 10);
    EXPECT_FALSE(fileExists("bulletin.ans"));
}

TEST_F(DirImportTest, TypedPathIsUsedWhole) {
    // 119 characters: ten nested directories and the file, up to the console's line limit.
    writeConfig();
    std::string path;
    for (int k = 0; k < 10; ++k) {
        path += std::string(10, static_cast<char>('a' + k)) + "/";
        std::filesystem::create_directory(path);
    }
    path += "files.dir";
    writeFile(path, dirLine("DEEP.ZIP"));
    ASSERT_EQ(run({"/D"}, path + "\r"), 0) << dump(screen());
    EXPECT_EQ(master(), (std::vector<std::string>{"DEEP.ZIP    |0|910315"}));
}

TEST_F(DirImportTest, MissingDirFileKeepsTheMasterRecords) {
    writeConfig();
    writeMaster("dlmast.mas", {record("A.ZIP", 1, "900101"), record("B.ZIP", 2, "900101")});
    const std::string before = readFile("dlmast.mas");
    ASSERT_EQ(run({"/d"}, "nowhere/files.dir\r"), 0);
    EXPECT_EQ(rowAt(7), "nowhere/files.dir");
    EXPECT_EQ(rowAt(8), "File not found");
    EXPECT_EQ(rowAt(9), "Sorting      0.... Completed");
    EXPECT_EQ(readFile("dlmast.mas"), before);
}

TEST_F(DirImportTest, MissingMasterFileIsCreatedFromTheListing) {
    writeConfig();
    writeFile("files.dir", dirLine("B.ZIP") + dirLine("A.ZIP"));
    ASSERT_EQ(run({"/D"}, "files.dir\r"), 0);
    EXPECT_EQ(rowAt(5), "File not found");
    EXPECT_EQ(rowAt(6), "Enter the entire Path/file name of the DIR file");
    EXPECT_FALSE(fileExists("dlmast.tmp"));
    EXPECT_EQ(master(), (std::vector<std::string>{"A.ZIP       |0|910315", "B.ZIP       |0|910315"}));
}

TEST_F(DirImportTest, EmptyAndOddDirFiles) {
    const std::vector<std::string> keep{"KEEP.ZIP|1|900101"};
    struct Case {
        const char* what;
        std::string dir;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"empty", "", keep},
        {"character 26 first", "\x1a" + dirLine("A.ZIP"), keep},
        {"only line ends", std::string(100000, '\n'), keep},
        // Cut at 255 characters: the first 12 are the name, columns 30, 31, 24, 25, 27, 28 the date.
        {"300 characters", std::string(300, 'L') + "\r\n", {"KEEP.ZIP|1|900101", "LLLLLLLLLLLL|0|LLLLLL"}},
    };
    for (const auto& c : cases) {
        writeConfig();
        writeMaster("dlmast.mas", {record("KEEP.ZIP", 1, "900101")});
        writeFile("files.dir", c.dir);
        ASSERT_EQ(run({"/D"}, "files.dir\r"), 0) << c.what;
        EXPECT_EQ(master(), c.expected) << c.what;
    }
}

TEST_F(DirImportTest, FullTableStopsAndLeavesTheMasterFile) {
    writeConfig();
    writeMaster("dlmast.mas", {record("A.ZIP", 1, "900101")});
    const std::string before = readFile("dlmast.mas");
    std::string dir;
    for (int k = 0; k < 2800; ++k) dir += dirLine("F" + std::to_string(k));
    writeFile("files.dir", dir);
    ASSERT_EQ(run({"/D"}, "files.dir\r"), 0);
    EXPECT_EQ(readMaster("dlmast.mas").size(), 2801u);

    writeMaster("dlmast.mas", {record("A.ZIP", 1, "900101")});
    writeFile("files.dir", dir + dirLine("F0"));
    EXPECT_EQ(run({"/D"}, "files.dir\r"), 201);
    EXPECT_EQ(rowAt(8), "File table full (2800 files)");
    EXPECT_EQ(rowAt(9), "Runtime error 201 at 0006:0080.");
    EXPECT_EQ(errors, "bulletin: file table full (2800 files)\n");
    EXPECT_EQ(readFile("dlmast.mas"), before);
}

}  // namespace
}  // namespace korva::test
