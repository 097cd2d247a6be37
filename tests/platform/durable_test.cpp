/*
 * Tests the two-phase replacement of a file and the smaller file operations beside it. A
 * PendingReplacement works on two names: the caller writes the pending file, prepare gives its
 * fingerprint, and commit puts it in the target's place, while rollBack removes it. Ordinary
 * outcomes, such as a name that exists already or a missing file, come back as return values; the
 * steps in the table of failures throw a RunError with path, operation and errno.
 */
#include "platform/durable.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/replace.hpp"
#include "support/test_support.hpp"

namespace korva {
namespace {

using test::fileExists;
using test::readFile;
using test::writeFile;

class DurableTest : public test::TempDirTest {};

// The two phases of a pending file: nothing changes at the target until commit, and a roll back
// leaves the old file and no pending one.
TEST_F(DurableTest, APendingReplacementChangesTheTargetOnlyAtCommit) {
    writeFile("m.mas", "old");
    ::chmod("m.mas", 0640);
    PendingReplacement pending("m.mas", "m.mas.pending");
    EXPECT_FALSE(pending.leftOver());
    writeFile("m.mas.pending", "newer");
    // leftOver answers from what is on disk now, not from when the object was made: the same
    // object said no before the file was written.
    EXPECT_TRUE(pending.leftOver());
    const std::optional<Fingerprint> print = pending.prepare(true);
    ASSERT_TRUE(print);
    EXPECT_EQ(print->size, 5);
    EXPECT_EQ(print, fingerprintOf("m.mas.pending"));
    EXPECT_EQ(pending.state(), PendingReplacement::State::Prepared);
    EXPECT_EQ(readFile("m.mas"), "old");
    pending.commit();
    EXPECT_EQ(pending.state(), PendingReplacement::State::Committed);
    EXPECT_EQ(readFile("m.mas"), "newer");
    EXPECT_FALSE(fileExists("m.mas.pending"));
    // The pending file was written anew, so the 0640 must have been carried over from the old
    // target.
    EXPECT_EQ(pathInfo("m.mas")->permissions, 0640u);

    writeFile("m.mas.pending", "abandoned");
    PendingReplacement again("m.mas", "m.mas.pending");
    // This object was never prepared; rollBack still removes the file it finds under the pending
    // name, as is needed after a run that stopped halfway.
    EXPECT_TRUE(again.rollBack());
    EXPECT_FALSE(fileExists("m.mas.pending"));
    EXPECT_EQ(readFile("m.mas"), "newer");
    EXPECT_FALSE(again.rollBack());  // nothing left to remove
}

TEST_F(DurableTest, FailuresNameTheFileTheOperationAndErrno) {
    struct Case {
        const char* what;
        std::function<void()> step;
        Op op;
        int err;
        std::string path;
    };
    writeFile("plain", "x");
    // The expected path is the one the error must name. For the rename that is the new name,
    // "there", although the missing file is the old one.
    const std::vector<Case> cases = {
        {"read a directory", [] { readWholeFile("."); }, Op::Read, EISDIR, "."},
        {"write into a missing directory", [] { replaceFile("nodir/f", "x"); }, Op::Create, ENOENT, "nodir/f"},
        {"rename a missing file", [] { renameSynced("missing", "there"); }, Op::Rename, ENOENT, "there"},
        {"a directory over a file", [] { makeDirectory("plain/sub"); }, Op::Create, ENOTDIR, "plain/sub"},
    };
    for (const Case& c : cases) {
        try {
            c.step();
            ADD_FAILURE() << c.what << ": no failure";
        } catch (const RunError& e) {
            EXPECT_EQ(e.op(), c.op) << c.what;
            EXPECT_EQ(e.systemError(), c.err) << c.what;
            EXPECT_EQ(e.path(), c.path) << c.what;
            EXPECT_EQ(e.detail(), c.path + ": " + std::strerror(c.err)) << c.what;
        }
    }
    EXPECT_FALSE(readWholeFile("missing"));  // a missing file is no failure
}

TEST_F(DurableTest, DirectoriesAndNewFiles) {
    EXPECT_EQ(makeDirectories("a/b/c"), 0);
    EXPECT_TRUE(pathInfo("a/b/c")->directory);
    EXPECT_EQ(makeDirectories("a/b/c/"), 0);  // there already
    writeFile("a/file", "x");
    // makeDirectories returns an errno value instead of throwing. A plain file is an error both as
    // the last part of the path and in the middle of it.
    EXPECT_EQ(makeDirectories("a/file"), ENOTDIR);
    EXPECT_EQ(makeDirectories("a/file/d"), ENOTDIR);
    EXPECT_TRUE(makeDirectory("a/d"));
    EXPECT_FALSE(makeDirectory("a/d"));

    EXPECT_TRUE(writeNewFile("a/new", "bytes"));
    EXPECT_FALSE(writeNewFile("a/new", "other"));  // never over an existing name
    EXPECT_EQ(readFile("a/new"), "bytes");
    ASSERT_EQ(::symlink("nowhere", "a/link"), 0);
    EXPECT_FALSE(writeNewFile("a/link", "x"));  // nor through a link
    // The link's target is taken relative to the link's own directory, so a write that followed it
    // would have created a/nowhere.
    EXPECT_FALSE(fileExists("a/nowhere"));

    std::vector<std::string> files = regularFilesIn("a");
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    // The directories b and d and the symbolic link must be missing from the list.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"file", "new"}));
    EXPECT_TRUE(regularFilesIn("missing").empty());

    EXPECT_TRUE(removeName("a/new"));
    EXPECT_FALSE(removeName("a/new"));
    EXPECT_EQ(unreadableBecause("a/file"), 0);
    EXPECT_EQ(unreadableBecause("a/none"), ENOENT);
}

}  // namespace
}  // namespace korva
