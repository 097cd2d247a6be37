// The merge of the sorted table with the old master records, and what a damaged or empty
// master file does in each mode.
#include "bulletin_fixture.hpp"

namespace korva::test {
namespace {

class MergeTest : public TempDirTest {
protected:
    MergeTest() : program(con, clock, {}) { program.config.masterPath = "out.mas"; }
    void merge(const std::vector<MasterRecord>* old, const std::vector<MasterRecord>& table) {
        program.noOldMaster = old == nullptr;
        if (old) writeMaster("dlmast.tmp", *old);
        for (std::size_t k = 0; k < table.size(); ++k) program.fileTable[k] = table[k];
        program.tableCount = static_cast<std::int16_t>(table.size());
        program.openMergeFiles();
        program.mergeIntoMaster();
    }
    MemoryConsole con;
    FixedClock clock{Date{1991, 3, 5}};
    Bulletin program;
};

struct MergeCase {
    const char* what;
    bool hasOld;
    std::vector<MasterRecord> old, table;
    std::vector<std::string> expected;
};

TEST_F(MergeTest, WorkedExamples) {
    const MergeCase cases[] = {
        {"counts added, old date kept",
         true,
         {record("A", 5, "910101"), record("B", 3, "910102")},
         {record("A", 1, "910315")},
         {"A|6|910101", "B|3|910102"}},
        {"one in the middle",
         true,
         {record("A", 1, "910101"), record("B", 2, "910102"), record("C", 3, "910103")},
         {record("B", 1, "910315")},
         {"A|1|910101", "B|3|910102", "C|3|910103"}},
        {"interleaved",
         true,
         {record("A", 1, "910101"), record("C", 3, "910103")},
         {record("B", 7, "910315"), record("D", 8, "910316")},
         {"A|1|910101", "B|7|910315", "C|3|910103", "D|8|910316"}},
        {"empty table", true, {record("A", 1, "910101"), record("B", 2, "")}, {}, {"A|1|910101", "B|2|"}},
        {"no old master, empty table", false, {}, {}, {}},
        {"no old master", false, {}, {record("A", 1, "910315"), record("B", 0, "910316")}, {"A|1|910315", "B|0|910316"}},
        {"old file without records", true, {}, {record("B", 1, "910315")}, {"B|1|910315"}},
        {"a name twice in the table",
         true,
         {record("X", 2, "900101")},
         {record("X", 1, "910315"), record("X", 0, "910316")},
         {"X|3|900101", "X|0|910316"}},
        {"a prefix comes first", true, {record("AB", 1, "900101")}, {record("A", 1, "910315")}, {"A|1|910315", "AB|1|900101"}},
        {"upper case before lower case", true, {record("a", 1, "900101")}, {record("B", 1, "910315")},
         {"B|1|910315", "a|1|900101"}},
        {"sums saturate",
         true,
         {record("HI", 32760, "900101"), record("LO", -32760, "900101")},
         {record("HI", 10, "910315"), record("LO", -10, "910315")},
         {"HI|32767|900101", "LO|-32768|900101"}},
    };
    for (const auto& c : cases) {
        std::remove("dlmast.tmp");
        merge(c.hasOld ? &c.old : nullptr, c.table);
        EXPECT_EQ(describe(readMaster("out.mas")), c.expected) << c.what;
        EXPECT_EQ(fileExists("dlmast.tmp"), c.hasOld) << c.what;
    }
    EXPECT_EQ(row(con.screen(), 1), "Writting output file....Completed");
    EXPECT_EQ(attrForeground(con.screen().cell(1, 1).attr), 10);
    EXPECT_EQ(attrForeground(con.screen().cell(1, 25).attr), 15);
}

TEST_F(MergeTest, OldRecordsAreWrittenByteForByte) {
    // Bytes behind the lengths of an old record travel with it.
    std::string bytes = masterBytes({record("A", 1, "910101"), record("B", 2, "910102")});
    bytes[5] = 'q';
    bytes[20] = 'z';
    bytes[22 + 8] = '\x7f';
    writeFile("dlmast.tmp", bytes);
    program.noOldMaster = false;
    program.tableCount = 0;
    program.openMergeFiles();
    program.mergeIntoMaster();
    EXPECT_EQ(readFile("out.mas"), bytes);
}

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
    EXPECT_EQ(program->tableCount, 0);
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
