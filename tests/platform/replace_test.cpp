// Replacing a file whole, and the lock of one writer at a time.
#include "platform/replace.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/lock.hpp"
#include "support/test_support.hpp"

namespace korva {
namespace {

using test::fileExists;
using test::readFile;
using test::writeFile;

class ReplaceTest : public test::TempDirTest {};

// Every file name in the directory, hidden ones included.
std::vector<std::string> names(const std::string& dir = ".") {
    // A leftover temporary file begins with a dot, so it would show up in this list.
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
    // The directory gives its entries in no fixed order; sorting lets the tests compare whole
    // lists.
    std::sort(out.begin(), out.end());
    return out;
}

// The error code a step ends the run with; 0 when it does not fail.
int errorCodeOf(const std::function<void()>& step) {
    // Only RunError is turned into a code; any other exception leaves the function and fails the
    // test.
    try {
        step();
    } catch (const RunError& e) {
        return e.code();
    }
    return 0;
}

mode_t modeOf(const std::string& path) {
    // lstat looks at the name itself, so a symbolic link is seen as a link and not as its target.
    // The structure starts as zeros, so a missing name gives mode 0.
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode;
}

TEST_F(ReplaceTest, TheNameHoldsTheOldFileUntilCommit) {
    writeFile("bulletin.ans", "old");
    {
        ReplacedTextFile f;
        f.create("bulletin.ans");
        f.write(std::string(300000, 'n'));  // more than one buffer: part of it is on disk
        // The new bytes go to a hidden file beside the target, and the target's name still leads
        // to the old content.
        EXPECT_EQ(readFile("bulletin.ans"), "old");
        EXPECT_TRUE(fileExists(".bulletin.ans.new"));
        f.commit();
    }
    EXPECT_EQ(readFile("bulletin.ans"), std::string(300000, 'n'));
    EXPECT_EQ(names(), std::vector<std::string>{"bulletin.ans"});
}

TEST_F(ReplaceTest, AnUncommittedReplacementLeavesNothing) {
    writeFile("m.mas", "old");
    {
        // Leaving the block without commit() makes the destructor remove the temporary file.
        ReplacedTextFile f;
        f.create("m.mas");
        f.write("\x01\x02");
    }
    EXPECT_EQ(readFile("m.mas"), "old");
    {
        ReplacedTextFile f;
        f.create("new.mas");  // no old file: nothing appears at all
    }
    EXPECT_EQ(names(), std::vector<std::string>{"m.mas"});
}

// What a killed run may leave at the temporary name: its new file, or its hard link to the file
// it was putting in place; and a symbolic link that anyone may have put there.
void leaveTemporary(const std::string& stale) {
    if (stale == "file") writeFile(".out.txt.new", "stale stale stale");
    else if (stale == "link") std::filesystem::create_symlink("keep.txt", ".out.txt.new");
    else std::filesystem::create_hard_link("keep.txt", ".out.txt.new");
}

TEST_F(ReplaceTest, ATemporaryFileLeftBehindIsRemovedNotFollowed) {
    writeFile("keep.txt", "precious");
    // With either kind of link, opening the leftover name and emptying it would destroy keep.txt.
    // The name has to be removed and a new file made there.
    for (const char* stale : {"file", "link", "hard link"}) {
        writeFile("out.txt", "old");
        leaveTemporary(stale);
        ReplacedTextFile f;
        f.create("out.txt");
        f.write("new");
        f.commit();
        EXPECT_EQ(readFile("out.txt"), "new") << stale;
        EXPECT_EQ(readFile("keep.txt"), "precious") << stale;
        EXPECT_EQ(names(), (std::vector<std::string>{"keep.txt", "out.txt"})) << stale;
    }
}

FileId idOf(const std::string& path) {
    FileId id;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
    // that returns one.
    EXPECT_TRUE(fileIdOf(path, id)) << path;
    return id;
}

// A replacement by a link puts the source file itself at the target's name, and until commit()
// the target keeps its old content; one that is not committed leaves nothing.
TEST_F(ReplaceTest, ALinkPutsTheSourceFileAtTheName) {
    writeFile("m.mas", "master");
    ::chmod("m.mas", 0640);
    writeFile("out.txt", "old");
    {
        Replacement r;
        ASSERT_TRUE(r.createLink("out.txt", "m.mas", Module::RecordFile));
        EXPECT_EQ(readFile("out.txt"), "old");
        // The temporary name is already a second name of the source, not a copy of it.
        EXPECT_EQ(idOf(".out.txt.new"), idOf("m.mas"));
    }
    EXPECT_EQ(readFile("out.txt"), "old");
    EXPECT_EQ(names(), (std::vector<std::string>{"m.mas", "out.txt"}));

    Replacement r;
    ASSERT_TRUE(r.createLink("out.txt", "m.mas", Module::RecordFile));
    r.commit();
    EXPECT_EQ(idOf("out.txt"), idOf("m.mas"));
    // Permission bits belong to the file and not to the name, so out.txt shows the 0640 of m.mas.
    EXPECT_EQ(modeOf("out.txt") & 07777, 0640u);
    EXPECT_EQ(names(), (std::vector<std::string>{"m.mas", "out.txt"}));

    // Once more, with the target already a link to the source: nothing changes, nothing is left.
    ASSERT_TRUE(r.createLink("out.txt", "m.mas", Module::RecordFile));
    // Both names are now the same file, and rename() between two names of one file does nothing
    // and leaves both. The temporary name must therefore be removed separately.
    r.commit();
    EXPECT_EQ(idOf("out.txt"), idOf("m.mas"));
    // The two links are m.mas and out.txt; a forgotten temporary name would make three.
    EXPECT_EQ(std::filesystem::hard_link_count("m.mas"), 2u);
    EXPECT_EQ(names(), (std::vector<std::string>{"m.mas", "out.txt"}));
}

TEST_F(ReplaceTest, ALinkClearsATemporaryFileLeftBehind) {
    writeFile("keep.txt", "precious");
    writeFile("m.mas", "master");
    for (const char* stale : {"file", "link", "hard link"}) {
        writeFile("out.txt", "old");
        leaveTemporary(stale);
        Replacement r;
        ASSERT_TRUE(r.createLink("out.txt", "m.mas", Module::RecordFile)) << stale;
        r.commit();
        EXPECT_EQ(readFile("out.txt"), "master") << stale;
        EXPECT_EQ(readFile("keep.txt"), "precious") << stale;
        EXPECT_EQ(names(), (std::vector<std::string>{"keep.txt", "m.mas", "out.txt"})) << stale;
        // out.txt is now another name of m.mas. Writing "old" to it in the next round could change
        // the master too, so the name is removed first.
        std::filesystem::remove("out.txt");
    }
}

// Where there is nothing to link, or the system refuses the link, createLink() changes nothing
// and the caller writes a copy.
TEST_F(ReplaceTest, ALinkThatCannotBeMadeChangesNothing) {
    writeFile("out.txt", "old");
    ::mkfifo("fifo", 0666);
    // Three refusals: a source that is missing, a source that is not a regular file, and an empty
    // target name.
    Replacement r;
    EXPECT_FALSE(r.createLink("out.txt", "missing.mas", Module::RecordFile));
    EXPECT_FALSE(r.createLink("out.txt", "fifo", Module::RecordFile));
    EXPECT_FALSE(r.createLink("", "out.txt", Module::RecordFile));
    EXPECT_EQ(names(), (std::vector<std::string>{"fifo", "out.txt"}));

    // A source on another file system (memory-backed /dev/shm, where the system has one).
    const std::string elsewhere = "/dev/shm/korva-replace-test-" + std::to_string(::getpid());
    // The process number keeps test runs at the same time from sharing this file.
    writeFile(elsewhere, "master");
    FileId here, there;
    // On the same device the link would succeed, so without a second file system there is nothing
    // to test.
    if (!fileIdOf(elsewhere, there) || !fileIdOf(".", here) || here.device == there.device) {
        // Removed here because GTEST_SKIP returns at once, and the file lies outside the test's
        // own directory.
        std::filesystem::remove(elsewhere);
        GTEST_SKIP() << "no second file system";
    }
    // A hard link cannot lead to another file system, so the system refuses it and the target
    // stays as it was.
    EXPECT_FALSE(r.createLink("out.txt", elsewhere, Module::RecordFile));
    std::filesystem::remove(elsewhere);
    EXPECT_EQ(readFile("out.txt"), "old");
    EXPECT_EQ(names(), (std::vector<std::string>{"fifo", "out.txt"}));
}

TEST_F(ReplaceTest, TheNewFileKeepsThePermissionBits) {
    writeFile("m.mas", "old");
    ::chmod("m.mas", 0640);
    ReplacedTextFile f;
    f.create("m.mas");
    f.commit();
    // The name now leads to a different file, so the old file's bits had to be carried over to it.
    EXPECT_EQ(modeOf("m.mas") & 07777, 0640u);
}

TEST_F(ReplaceTest, ALinkKeepsLeadingToTheReplacedFile) {
    std::filesystem::create_directory("disk");
    writeFile("disk/m.mas", "old");
    std::filesystem::create_symlink("disk/m.mas", "link.mas");
    std::filesystem::create_symlink("link.mas", "link2.mas");
    // Both links are followed, link2.mas to link.mas to disk/m.mas, and the result is the name of
    // the real file.
    EXPECT_EQ(followLinks("link2.mas"), "disk/m.mas");
    ReplacedTextFile f;
    f.create("link2.mas");
    f.write("new");
    // The temporary file lies beside the real file and not beside the link, so the rename stays in
    // one directory and leaves the links alone.
    EXPECT_TRUE(fileExists("disk/.m.mas.new"));
    f.commit();
    EXPECT_TRUE(S_ISLNK(modeOf("link.mas")));
    EXPECT_TRUE(S_ISLNK(modeOf("link2.mas")));
    EXPECT_EQ(readFile("link2.mas"), "new");
    EXPECT_EQ(names("disk"), std::vector<std::string>{"m.mas"});
}

TEST_F(ReplaceTest, DevicesAndFifosAreWrittenDirectly) {
    std::filesystem::create_symlink("/dev/null", "null");
    ReplacedTextFile f;
    // The link leads to a device. Renaming a new file over it would put an ordinary file in its
    // place, so no temporary file is used.
    f.create("null");
    f.write("gone");
    f.commit();
    EXPECT_TRUE(S_ISLNK(modeOf("null")));
    EXPECT_EQ(names(), std::vector<std::string>{"null"});
}

TEST_F(ReplaceTest, ARefusedCreateChangesNothing) {
    std::filesystem::create_directory("sub");
    ReplacedTextFile f;
    // The same object is used for every refusal: a failed create() leaves it fit for the next one.
    EXPECT_EQ(errorCodeOf([&] { f.create("sub"); }), kAccessDenied);
    EXPECT_EQ(errorCodeOf([&] { f.create("none/out.txt"); }), kPathNotFound);
    std::vector<std::string> expected{"sub"};
    if (::geteuid() != 0) {  // the super-user may write any file
        writeFile("ro.mas", "old");
        ::chmod("ro.mas", 0444);
        EXPECT_EQ(errorCodeOf([&] { f.create("ro.mas"); }), kAccessDenied);
        EXPECT_EQ(readFile("ro.mas"), "old");
        // Goes to the front because names() is sorted and "ro.mas" comes before "sub".
        expected.insert(expected.begin(), "ro.mas");
    }
    EXPECT_EQ(names(), expected);
}

TEST_F(ReplaceTest, TwoWritersOfOneNameTakeTurns) {
    writeFile("out.txt", "old");
    auto first = std::make_unique<ReplacedTextFile>();
    first->create("out.txt");
    first->write("first");
    // Atomic because the second thread sets it while this one reads it.
    std::atomic<bool> secondCreated{false};
    std::thread second([&] {
        ReplacedTextFile f;
        f.create("out.txt");  // waits until the first has renamed its file
        secondCreated = true;
        f.write("second");
        f.commit();
    });
    // Gives the second thread time to reach its wait. If it is slow to start, the check below
    // still holds, so the delay cannot cause a false failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(secondCreated);
    first->commit();
    // `first` still exists during the join, so commit() itself must let the second writer in;
    // waiting for the destructor would hang here.
    second.join();
    EXPECT_EQ(readFile("out.txt"), "second");
    EXPECT_EQ(names(), std::vector<std::string>{"out.txt"});
}

TEST_F(ReplaceTest, TwoLinkersOfOneNameTakeTurns) {
    writeFile("a.mas", "first");
    writeFile("b.mas", "second");
    Replacement first;
    // A replacement by a link takes the same turn as one by writing: it holds the name from
    // createLink() until commit().
    ASSERT_TRUE(first.createLink("out.txt", "a.mas", Module::RecordFile));
    std::atomic<bool> secondCreated{false};
    std::thread second([&] {
        Replacement r;
        EXPECT_TRUE(r.createLink("out.txt", "b.mas", Module::RecordFile));  // waits for the first
        secondCreated = true;
        r.commit();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(secondCreated);
    first.commit();
    second.join();
    // The second linker commits last, so its source is the one that stays at the name.
    EXPECT_EQ(readFile("out.txt"), "second");
    EXPECT_EQ(names(), (std::vector<std::string>{"a.mas", "b.mas", "out.txt"}));
}

TEST_F(ReplaceTest, BackupNameKinds) {
    writeFile("m.mas", "x");
    std::filesystem::create_symlink("m.mas", "link");
    std::filesystem::create_symlink("none", "dangling");
    ::mkfifo("fifo", 0666);
    EXPECT_EQ(nameKind("m.mas"), NameKind::Regular);
    EXPECT_EQ(nameKind("none"), NameKind::Missing);
    // A link is Other even when it leads to a regular file, and a dangling one is Other and not
    // Missing: the name itself is judged, not its target.
    for (const char* other : {"link", "dangling", "fifo", "."}) EXPECT_EQ(nameKind(other), NameKind::Other) << other;
    FileId a, b;
    ASSERT_TRUE(fileIdOf("m.mas", a));
    // Unlike nameKind(), fileIdOf() follows links, so the link and its target have the same
    // identity and a dangling link has none.
    ASSERT_TRUE(fileIdOf("./link", b));
    EXPECT_EQ(a, b);
    EXPECT_FALSE(fileIdOf("dangling", b));
    EXPECT_EQ(temporaryNameFor("dir/sub/m.mas"), "dir/sub/.m.mas.new");
    EXPECT_EQ(temporaryNameFor("m.mas"), ".m.mas.new");
}

class LockTest : public test::TempDirTest {};

TEST_F(LockTest, OneHolderAtATime) {
    FileLock first, second;
    // With a wait of 0 the lock is taken at once or not at all.
    ASSERT_TRUE(first.acquire("m.lock", 0, [](int) {}));
    std::vector<int> calls;
    // Both locks live in one process, so holders must be told apart even there. The callback is
    // first called with the whole wait, 1, and when the wait is used up acquire() gives false.
    EXPECT_FALSE(second.acquire("m.lock", 1, [&](int left) { calls.push_back(left); }));
    EXPECT_FALSE(second.held());
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), 1);
    first.release();
    EXPECT_TRUE(second.acquire("m.lock", 0, [](int) {}));
    second.release();
    // If the file were removed on release, a waiter could lock the old file while a newcomer locks
    // a new one of the same name, and both would hold the lock.
    EXPECT_TRUE(fileExists("m.lock"));  // never removed
}

TEST_F(LockTest, AWaitEndsWhenTheHolderLetsGo) {
    FileLock first, second;
    ASSERT_TRUE(first.acquire("m.lock", 0, [](int) {}));
    int calls = 0;
    EXPECT_TRUE(second.acquire("m.lock", 5, [&](int) {
        // The holder lets go inside the third call, so the next try succeeds and there is no
        // fourth call, although the wait of 5 is not used up.
        if (++calls == 3) first.release();
    }));
    EXPECT_EQ(calls, 3);
}

TEST_F(LockTest, ALinkAtTheLockNameIsRefused) {
    writeFile("target", "x");
    std::filesystem::create_symlink("target", "m.lock");
    FileLock lock;
    // Following the link would open a file that someone else chose; the refusal is an error and
    // not a false result, and the target keeps its content.
    EXPECT_EQ(errorCodeOf([&] { lock.acquire("m.lock", 0, [](int) {}); }), kAccessDenied);
    EXPECT_EQ(test::readFile("target"), "x");
}

}  // namespace
}  // namespace korva
