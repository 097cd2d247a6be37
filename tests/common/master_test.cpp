#include "common/master.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "platform/error.hpp"
#include "support/test_support.hpp"

namespace korva {
namespace {

using test::record;

class MasterTest : public test::TempDirTest {};

TEST(MasterRecord, LayoutIsTwentyTwoBytes) {
    auto b = record("FILE.ZIP", -1, "910315").encode();
    std::string bytes(b.begin(), b.end());
    EXPECT_EQ(bytes, std::string("\x08" "FILE.ZIP\0\0\0\0" "\xFF\xFF" "\x06" "910315", 22));
    MasterRecord r = MasterRecord::decode(b.data());
    EXPECT_EQ(test::describe(r), "FILE.ZIP|-1|910315");
    auto c = record("A", 258, "").encode();
    EXPECT_EQ(c[13], 2);
    EXPECT_EQ(c[14], 1);
    EXPECT_EQ(c[15], 0);
}

TEST(MasterRecord, BytesBehindTheLengthSurviveACopy) {
    std::uint8_t raw[22];
    for (int i = 0; i < 22; ++i) raw[i] = static_cast<std::uint8_t>('a' + i);
    raw[0] = 3;
    raw[15] = 200;  // impossible length: taken as the capacity
    MasterRecord r = MasterRecord::decode(raw);
    EXPECT_EQ(r.fileName.str(), "bcd");
    EXPECT_EQ(r.uploadDate.size(), 6u);
    auto again = r.encode();
    EXPECT_EQ(std::string(again.begin() + 1, again.begin() + 13), std::string(reinterpret_cast<char*>(raw + 1), 12));
}

// The block copy and the bytes passed on one record at a time give the file that reading and
// writing every record gives: length bytes above their capacity written as the capacity, every
// other byte as it was, across block boundaries.
TEST_F(MasterTest, BlockCopiesEqualRecordByRecordCopies) {
    std::mt19937 rng(22);
    std::string bytes(7001 * kMasterRecordSize, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    test::writeFile("in.mas", bytes);

    auto copy = [](const char* to, auto how) {
        MasterFile in, out;
        in.open("in.mas");
        out.create(to);
        how(in, out);
        out.close();
        return test::readFile(to);
    };
    const std::string expected = copy("records.mas", [](MasterFile& in, MasterFile& out) {
        MasterRecord r;
        while (!in.eof()) {
            in.read(r);
            out.write(r);
        }
    });
    EXPECT_EQ(copy("blocks.mas", [](MasterFile& in, MasterFile& out) { in.copyRestTo(out); }), expected);
    EXPECT_EQ(copy("bytes.mas", [](MasterFile& in, MasterFile& out) {
                  for (auto block = in.readBlock(); !block.empty(); block = in.readBlock())
                      for (std::size_t k = 0; k < block.size(); k += kMasterRecordSize) out.writeBytes(block.data() + k);
              }),
              expected);
    EXPECT_NE(expected, bytes);  // some length bytes were above their capacity

    const MasterRecord r = MasterRecord::decode(reinterpret_cast<const std::uint8_t*>(bytes.data()));
    EXPECT_EQ(MasterRecord::downloadsIn(reinterpret_cast<const std::uint8_t*>(bytes.data())), r.downloads);
    EXPECT_EQ(MasterRecord::uploadDateIn(reinterpret_cast<const std::uint8_t*>(bytes.data())), r.uploadDate.view());
}

TEST_F(MasterTest, CopyShowsProgressAndCopiesEveryRecord) {
    test::writeMaster("m.mas", {record("A", 5, "910101"), record("B", 0, "")});
    test::writeFile("copy.tmp", std::string(100, 'x'));
    MemoryConsole con;
    EXPECT_TRUE(copyMasterFile(con, "m.mas", "copy.tmp"));
    EXPECT_EQ(test::readFile("copy.tmp"), test::readFile("m.mas"));
    EXPECT_EQ(test::row(con.screen(), 1), "Backing up Master file..... Completed");
    EXPECT_EQ(con.screen().cell(1, 1).attr, 10);
    EXPECT_EQ(con.screen().cell(1, 29).attr, 15);
}

TEST_F(MasterTest, CopyOfMissingAndEmptyFiles) {
    MemoryConsole con;
    EXPECT_FALSE(copyMasterFile(con, "none.mas", "copy.tmp"));
    EXPECT_FALSE(test::fileExists("copy.tmp"));
    EXPECT_EQ(test::row(con.screen(), 1), "File not found");
    test::writeFile("empty.mas", "");
    EXPECT_TRUE(copyMasterFile(con, "empty.mas", "copy.tmp"));
    EXPECT_EQ(test::readFile("copy.tmp"), "");
}

TEST_F(MasterTest, TruncatedMasterEndsWithError100AndIsUnchanged) {
    std::string bytes = test::masterBytes({record("A", 1, "910101")}) + "xyz";
    test::writeFile("m.mas", bytes);
    MemoryConsole con;
    try {
        copyMasterFile(con, "m.mas", "copy.tmp");
        ADD_FAILURE() << "no error";
    } catch (const RunError& e) {
        EXPECT_EQ(e.code(), kReadPastEnd);
    }
    EXPECT_EQ(test::readFile("m.mas"), bytes);
}

TEST_F(MasterTest, DamagedMasterStopsTheCopyBeforeTheBackupChanges) {
    test::writeFile("m.mas", std::string(23, 'x'));
    test::writeFile("copy.tmp", "old copy");
    MemoryConsole con;
    EXPECT_THROW(copyMasterFile(con, "m.mas", "copy.tmp"), RunError);
    EXPECT_EQ(test::row(con.screen(), 1), "Backing up Master file.....");
    EXPECT_EQ(test::readFile("copy.tmp"), "old copy");
    EXPECT_FALSE(test::fileExists(".copy.tmp.new"));
}

struct BackupNameCase {
    const char* name;
    const char* masterPath;
    std::function<void()> arrange;  // the master file is m.mas; the backup is dlmast.tmp
    bool refused;
};

class BackupNameTest : public test::TempDirTest, public ::testing::WithParamInterface<BackupNameCase> {};

TEST_P(BackupNameTest, RefusesNamesThatWouldDestroyTheMaster) {
    const BackupNameCase& c = GetParam();
    test::writeFile("m.mas", test::masterBytes({record("A", 1, "910101")}));
    c.arrange();
    if (!c.refused) {
        EXPECT_NO_THROW(checkBackupName(c.masterPath, "dlmast.tmp"));
        return;
    }
    try {
        checkBackupName(c.masterPath, "dlmast.tmp");
        ADD_FAILURE() << "accepted";
    } catch (const RunError& e) {
        EXPECT_EQ(e.code(), kAccessDenied);
    }
}

namespace fs = std::filesystem;

const BackupNameCase kBackupNames[] = {
    {"Missing", "m.mas", [] {}, false},
    {"OtherRegularFile", "m.mas", [] { test::writeFile("dlmast.tmp", "old copy"); }, false},
    {"MasterIsTheBackupByName", "dlmast.tmp", [] { fs::rename("m.mas", "dlmast.tmp"); }, true},
    {"MasterIsTheBackupByDotSlash", "./dlmast.tmp", [] { fs::rename("m.mas", "dlmast.tmp"); }, true},
    // Another name of the master file: the backup is replaced, never written through.
    {"HardLinkUnderAnotherName", "m.mas", [] { fs::create_hard_link("m.mas", "dlmast.tmp"); }, false},
    {"HardLinkInAnotherDirectory", "sub/m.mas",
     [] {
         fs::rename("m.mas", "dlmast.tmp");
         fs::create_directory("sub");
         fs::create_hard_link("dlmast.tmp", "sub/m.mas");
     },
     false},
    {"MasterIsTheBackupThroughADirectoryLink", "here/dlmast.tmp",
     [] {
         fs::rename("m.mas", "dlmast.tmp");
         fs::create_hard_link("dlmast.tmp", "other.mas");  // a second link does not make it another name
         fs::create_directory_symlink(".", "here");
     },
     true},
    {"MasterIsTheBackupInOtherCase", "DLMAST.TMP",
     [] {
         fs::rename("m.mas", "dlmast.tmp");
         fs::create_hard_link("dlmast.tmp", "DLMAST.TMP");  // one name where case is ignored
     },
     true},
    {"MasterPathIsALinkToTheBackup", "link.mas",
     [] {
         fs::rename("m.mas", "dlmast.tmp");
         fs::create_symlink("dlmast.tmp", "link.mas");
     },
     true},
    {"SymbolicLinkToTheMaster", "m.mas", [] { fs::create_symlink("m.mas", "dlmast.tmp"); }, true},
    {"SymbolicLinkElsewhere", "m.mas",
     [] {
         test::writeFile("other", "x");
         fs::create_symlink("other", "dlmast.tmp");
     },
     true},
    {"DanglingLink", "m.mas", [] { fs::create_symlink("none", "dlmast.tmp"); }, true},
    {"Fifo", "m.mas", [] { ::mkfifo("dlmast.tmp", 0666); }, true},
    {"Directory", "m.mas", [] { fs::create_directory("dlmast.tmp"); }, true},
};

INSTANTIATE_TEST_SUITE_P(Names, BackupNameTest, ::testing::ValuesIn(kBackupNames),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(MasterTest, LockWaitIsShownAndEndsWithExitStatus75) {
    FileLock other, mine;
    ASSERT_TRUE(other.acquire(masterLockPath("m.mas"), 0, [](int) {}));
    MemoryConsole con;
    con.writeLine("banner");
    try {
        lockMasterFile(con, mine, "m.mas", 1);
        ADD_FAILURE() << "the lock was taken twice";
    } catch (const ExitRequest& e) {
        EXPECT_EQ(e.exitCode, 75);
        EXPECT_EQ(e.message, "m.mas is in use by another run");
    }
    EXPECT_EQ(test::row(con.screen(), 2), "Master file in use, waiting  1");
    other.release();

    // Once the lock is free the row is blank again and the run goes on where it stood.
    ASSERT_TRUE(other.acquire("m.mas.lock", 0, [](int) {}));
    MemoryConsole con2;
    con2.write("Step ");
    std::thread letGo([&other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.release();
    });
    lockMasterFile(con2, mine, "m.mas", 5);
    letGo.join();
    EXPECT_TRUE(mine.held());
    con2.write("done");
    EXPECT_EQ(test::row(con2.screen(), 1), "Step done");
}

}  // namespace
}  // namespace korva
