// The merge of a name-sorted table with the old master records.
#include "common/merge.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "support/test_support.hpp"

namespace korva::test {
namespace {

// Each merge goes through real files in the test's temporary directory, so what is checked is the
// bytes that reach the disk and not a result held in memory.
class MergeTest : public TempDirTest {
protected:
    // Merges `table` with the old master file "old.mas" (none when `old` is null) into "out.mas".
    void merge(const std::vector<MasterRecord>* old, const std::vector<MasterRecord>& entries) {
        // Entries are added in the order given, and nothing here sorts them, so each case has to
        // list its table by name.
        auto table = std::make_unique<FileTable>();
        for (const auto& e : entries) ASSERT_TRUE(table->add(e));
        MasterFile oldMaster;
        // Without old records the file is never opened, and the merge gets a null pointer instead
        // of an unopened MasterFile.
        if (old) {
            writeMaster("old.mas", *old);
            oldMaster.openExisting("old.mas");
        }
        MasterFile out;
        out.create("out.mas");
        mergeIntoMaster(old ? &oldMaster : nullptr, *table, out);
        // Closed here because the callers read out.mas back as soon as this returns.
        out.close();
    }
};

struct MergeCase {
    const char* what;
    // Tells a missing old master from one that exists with no records; an empty `old` vector alone
    // could mean either.
    bool hasOld;
    std::vector<MasterRecord> old, table;
    // One "name|count|date" text per record, in file order.
    std::vector<std::string> expected;
};

TEST_F(MergeTest, WorkedExamples) {
    // A matching entry adds its count to the old record, whose date stays: A with 5 and 1 gives 6
    // and 910101. An old record is matched once, so the second X in the table becomes a record of
    // its own with its own date. Sums stop at the 16-bit limits: 32760 + 10 gives 32767, and
    // -32760 - 10 gives -32768.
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
        {"no old master",
         false,
         {},
         {record("A", 1, "910315"), record("B", 0, "910316")},
         {"A|1|910315", "B|0|910316"}},
        {"old file without records", true, {}, {record("B", 1, "910315")}, {"B|1|910315"}},
        {"a name twice in the table",
         true,
         {record("X", 2, "900101")},
         {record("X", 1, "910315"), record("X", 0, "910316")},
         {"X|3|900101", "X|0|910316"}},
        {"a prefix comes first",
         true,
         {record("AB", 1, "900101")},
         {record("A", 1, "910315")},
         {"A|1|910315", "AB|1|900101"}},
        {"upper case before lower case",
         true,
         {record("a", 1, "900101")},
         {record("B", 1, "910315")},
         {"B|1|910315", "a|1|900101"}},
        {"sums saturate",
         true,
         {record("HI", 32760, "900101"), record("LO", -32760, "900101")},
         {record("HI", 10, "910315"), record("LO", -10, "910315")},
         {"HI|32767|900101", "LO|-32768|900101"}},
    };
    for (const auto& c : cases) {
        merge(c.hasOld ? &c.old : nullptr, c.table);
        EXPECT_EQ(describe(readMaster("out.mas")), c.expected) << c.what;
    }
}

TEST_F(MergeTest, OldRecordsAreWrittenByteForByte) {
    // Bytes behind the lengths of an old record travel with it, also when its count changes.
    std::string bytes = masterBytes({record("A", 1, "910101"), record("B", 2, "910102")});
    // Offset 5 is in the name field, behind the one-character name "A".
    bytes[5] = 'q';
    // Offset 20 is the fifth character of A's date, inside its length.
    bytes[20] = 'z';
    // The second record starts at 22, so this is behind the name "B", in the record whose count
    // changes.
    bytes[22 + 8] = '\x7f';
    writeFile("old.mas", bytes);
    MasterFile old;
    old.openExisting("old.mas");
    auto table = std::make_unique<FileTable>();
    table->add(record("B", 3, "990909"));
    MasterFile out;
    out.create("out.mas");
    mergeIntoMaster(&old, *table, out);
    out.close();
    std::string want = bytes;
    // Low byte of B's count: 2 + 3 = 5, and the high byte stays 0. The table's date 990909 must
    // not appear.
    want[22 + 13] = 5;
    EXPECT_EQ(readFile("out.mas"), want);
}

}  // namespace
}  // namespace korva::test
