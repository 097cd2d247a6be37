#include "common/master.hpp"
#include "screens/master_steps.hpp"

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

// The master file's steps as the screen programs draw them.
bool copyShown(Console& con, const std::string& masterPath, const std::string& backupPath) {
    MasterStepsOnScreen steps(con);
    const bool found = copyMasterFile(masterPath, backupPath, steps);
    if (!found) showMasterNotFound(con);
    return found;
}

void lockShown(Console& con, FileLock& lock, const std::string& masterPath, int waitSeconds) {
    MasterStepsOnScreen steps(con);
    lockMasterFile(lock, masterPath, waitSeconds, steps);
}

using test::record;

class MasterTest : public test::TempDirTest {};

TEST(MasterRecord, LayoutIsTwentyTwoBytes) {
    auto b = record("FILE.ZIP", -1, "910315").encode();
    std::string bytes(b.begin(), b.end());
    EXPECT_EQ(bytes, std::string("\x08"
                                 "FILE.ZIP\0\0\0\0"
                                 "\xFF\xFF"
                                 "\x06"
                                 "910315",
                                 22));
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
    // Nine records in ten with lengths in their capacity, so that runs of them pass unchanged.
    for (std::size_t k = 0; k < bytes.size(); k += kMasterRecordSize) {
        if (rng() % 10 == 0) continue;
        bytes[k] = static_cast<char>(static_cast<unsigned char>(bytes[k]) % 13);
        bytes[k + 15] = static_cast<char>(static_cast<unsigned char>(bytes[k + 15]) % 7);
    }
    test::writeFile("in.mas", bytes);

    auto copy = [](const char* to, auto how) {
        MasterFile in, out;
        in.openExisting("in.mas");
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
    EXPECT_EQ(copy("bytes.mas",
                   [](MasterFile& in, MasterFile& out) {
                       for (auto block = in.readBlock(); !block.empty(); block = in.readBlock())
                           for (std::size_t k = 0; k < block.size(); k += kMasterRecordSize)
                               out.writeBytes(block.data() + k);
                   }),
              expected);
    // Runs of every length, as the delete step passes them on: the records that pass unchanged
    // as they are, the others one by one.
    EXPECT_EQ(copy("runs.mas",
                   [&rng](MasterFile& in, MasterFile& out) {
                       for (auto block = in.readBlock(); !block.empty(); block = in.readBlock()) {
                           const std::uint8_t* run = block.data();
                           const std::uint8_t* end = run + block.size();
                           for (const std::uint8_t* r = run; r < end; r += kMasterRecordSize) {
                               if (MasterFile::isNormal(r) && rng() % 500 != 0) continue;
                               out.writeUnchanged(run, static_cast<std::size_t>(r - run) / kMasterRecordSize);
                               out.writeBytes(r);
                               run = r + kMasterRecordSize;
                           }
                           out.writeBytes(run, static_cast<std::size_t>(end - run) / kMasterRecordSize);
                       }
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
    EXPECT_TRUE(copyShown(con, "m.mas", "copy.tmp"));
    EXPECT_EQ(test::readFile("copy.tmp"), test::readFile("m.mas"));
    EXPECT_EQ(test::row(con.screen(), 1), "Backing up Master file..... Completed");
    EXPECT_EQ(con.screen().cell(1, 1).attr, 10);
    EXPECT_EQ(con.screen().cell(1, 29).attr, 15);
}

FileId idOf(const std::string& path) {
    FileId id;
    EXPECT_TRUE(fileIdOf(path, id)) << path;
    return id;
}

// The backup is the master file itself under a second name (a hard link) when every record
// would pass into a copy unchanged, and a copy with the records normalized when one would not.
// Either way the backup holds the bytes the copy would hold, the step's text is the same, and no
// temporary file is left.
TEST_F(MasterTest, TheBackupIsALinkUnlessARecordMustBeNormalized) {
    const std::string normal = test::masterBytes({record("A.ZIP", 5, "910101"), record("B", 0, "")});
    struct Case {
        const char* name;
        std::size_t at;  // a byte of the second record made too large (0: none)
        bool linked;
    } cases[] = {
        {"AllNormal", 0, true},
        {"NameLengthAboveTwelve", 22 + 0, false},
        {"DateLengthAboveSix", 22 + 15, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // (Removed first: written in place, a name linked to the master file would write it.)
        std::filesystem::remove("m.mas");
        std::filesystem::remove("copy.tmp");
        std::string bytes = normal;
        if (c.at > 0) bytes[c.at] = 13 + 200 * (c.at == 22);  // 213 for the name, 13 for the date
        test::writeFile("m.mas", bytes);
        ::chmod("m.mas", 0640);
        test::writeFile("copy.tmp", "an older copy");
        ::chmod("copy.tmp", 0600);
        MemoryConsole con;
        ASSERT_TRUE(copyShown(con, "m.mas", "copy.tmp"));
        EXPECT_EQ(test::row(con.screen(), 1), "Backing up Master file..... Completed");
        std::string expected = bytes;
        if (c.at == 22) expected[22] = 12;
        if (c.at == 22 + 15) expected[22 + 15] = 6;
        EXPECT_EQ(test::readFile("copy.tmp"), expected);
        EXPECT_EQ(test::readFile("m.mas"), bytes);
        EXPECT_EQ(idOf("copy.tmp") == idOf("m.mas"), c.linked);
        // A linked backup has the master file's permission bits and owner, being the same file;
        // a copy those of the copy it replaces.
        struct stat st {};
        ::stat("copy.tmp", &st);
        EXPECT_EQ(st.st_mode & 07777, c.linked ? 0640u : 0600u);
        EXPECT_FALSE(test::fileExists(".copy.tmp.new"));
    }
}

// A run killed between putting the backup in place and replacing the master file leaves the
// backup a second name of the master file: the next backup step makes it so again.
TEST_F(MasterTest, ABackupThatIsAlreadyTheMasterFileStaysSo) {
    test::writeMaster("m.mas", {record("A", 5, "910101")});
    std::filesystem::create_hard_link("m.mas", "copy.tmp");
    MemoryConsole con;
    ASSERT_TRUE(copyShown(con, "m.mas", "copy.tmp"));
    EXPECT_EQ(idOf("copy.tmp"), idOf("m.mas"));
    EXPECT_EQ(std::filesystem::hard_link_count("m.mas"), 2u);
    EXPECT_FALSE(test::fileExists(".copy.tmp.new"));
}

TEST_F(MasterTest, CopyOfMissingAndEmptyFiles) {
    MemoryConsole con;
    EXPECT_FALSE(copyShown(con, "none.mas", "copy.tmp"));
    EXPECT_FALSE(test::fileExists("copy.tmp"));
    EXPECT_EQ(test::row(con.screen(), 1), "File not found");
    test::writeFile("empty.mas", "");
    EXPECT_TRUE(copyShown(con, "empty.mas", "copy.tmp"));
    EXPECT_EQ(test::readFile("copy.tmp"), "");
}

TEST_F(MasterTest, TruncatedMasterEndsWithError100AndIsUnchanged) {
    std::string bytes = test::masterBytes({record("A", 1, "910101")}) + "xyz";
    test::writeFile("m.mas", bytes);
    MemoryConsole con;
    try {
        copyShown(con, "m.mas", "copy.tmp");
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
    EXPECT_THROW(copyShown(con, "m.mas", "copy.tmp"), RunError);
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
        lockShown(con, mine, "m.mas", 1);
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
    lockShown(con2, mine, "m.mas", 5);
    letGo.join();
    EXPECT_TRUE(mine.held());
    con2.write("done");
    EXPECT_EQ(test::row(con2.screen(), 1), "Step done");
}

}  // namespace
}  // namespace korva
