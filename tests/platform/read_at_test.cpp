#include "platform/read_at.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "platform/durable.hpp"
#include "platform/error.hpp"
#include "platform/replace.hpp"
#include "support/test_support.hpp"

namespace korva {
namespace {

using test::fileExists;
using test::readFile;
using test::writeFile;

class ReadAtTest : public test::TempDirTest {};

// Bytes that no copy gets right by chance: more than one buffer of the copy read and written,
// of a length that is no multiple of a page.
std::string randomBytes(std::size_t n) {
    std::mt19937 rng(7);
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    return bytes;
}

// The whole file, copied in the kernel (a file on the same file system) and by read and write
// (a file of /proc, which the kernel does not copy and whose size it does not know), whatever
// was read of it before.
TEST_F(ReadAtTest, ACopyIsTheWholeFileWithItsPermissionBits) {
    const std::string bytes = randomBytes(3 * 64 * 1024 + 4093);
    writeFile("source", bytes);
    ASSERT_EQ(::chmod("source", 0600), 0);
    ReadAtFile source;
    ASSERT_EQ(source.openForReading("source"), 0);
    char first[100];
    ASSERT_EQ(source.readAt(first, sizeof first, 5000), 100);
    source.copyToNewFile("copy");
    EXPECT_EQ(readFile("copy"), bytes);
    EXPECT_EQ(pathInfo("copy")->permissions, 0600u);

    writeFile("empty", "");
    ASSERT_EQ(source.openForReading("empty"), 0);
    source.copyToNewFile("empty copy");
    ASSERT_TRUE(fileExists("empty copy"));
    EXPECT_EQ(readFile("empty copy"), "");

    ReadAtFile proc;
    if (proc.openForReading("/proc/version") == 0) {
        proc.copyToNewFile("version");
        EXPECT_EQ(readFile("version"), readWholeFile("/proc/version").value());
        EXPECT_FALSE(readFile("version").empty());
    }
}

// A name already there (a file, a link to one, a dangling link) is never written, nor what a
// link leads to; a copy that fails after its creation leaves no file behind.  Each failure names
// the file at fault.
TEST_F(ReadAtTest, ACopyRefusesANameThatIsThereAndNamesTheFileAtFault) {
    writeFile("source", "history bytes");
    writeFile("there", "kept");
    ASSERT_EQ(::symlink("there", "link to a file"), 0);
    ASSERT_EQ(::symlink("nowhere", "dangling link"), 0);
    struct Case {
        const char* source;
        const char* target;
        Op op;
        int err;
        const char* named;
    };
    const Case cases[] = {
        {"source", "there", Op::Create, EEXIST, "there"},
        {"source", "link to a file", Op::Create, EEXIST, "link to a file"},
        {"source", "dangling link", Op::Create, EEXIST, "dangling link"},
        {"source", "no directory/copy", Op::Create, ENOENT, "no directory/copy"},
        {".", "copy of a directory", Op::Read, EISDIR, "."},
    };
    for (const Case& c : cases) {
        ReadAtFile source;
        ASSERT_EQ(source.openForReading(c.source), 0) << c.source;
        try {
            source.copyToNewFile(c.target);
            ADD_FAILURE() << c.target << ": no failure";
        } catch (const RunError& e) {
            EXPECT_EQ(e.op(), c.op) << c.target;
            EXPECT_EQ(e.systemError(), c.err) << c.target;
            EXPECT_EQ(e.path(), c.named) << c.target;
            EXPECT_EQ(e.detail(), std::string(c.named) + ": " + std::strerror(c.err)) << c.target;
        }
    }
    EXPECT_EQ(readFile("there"), "kept");
    EXPECT_EQ(nameKind("link to a file"), NameKind::Other);
    EXPECT_FALSE(fileExists("nowhere"));
    EXPECT_EQ(nameKind("copy of a directory"), NameKind::Missing);
}

}  // namespace
}  // namespace korva
