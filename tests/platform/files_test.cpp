/*
 * Tests text reading and writing, fixed-size records and the printer file on real files. Inputs
 * are mostly laid down by writeFile and results read back by readFile, so a fault shared by a
 * reader and its writer cannot hide. Written data is held in a buffer and goes out in blocks, so a
 * file's contents are compared only after the writer was closed or destroyed. Failures arrive as
 * RunError and are told apart by code; where one is expected, reaching the line after the call is
 * itself reported as a failure.
 */
#include "platform/files.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include <sys/stat.h>

#include "platform/error.hpp"
#include "platform/printer.hpp"
#include "support/test_support.hpp"

namespace korva {
namespace {

using test::readFile;
using test::writeFile;

class FilesTest : public test::TempDirTest {};

std::vector<std::string> lines(const std::string& bytes, std::size_t capacity) {
    writeFile("t.txt", bytes);
    TextReader in;
    in.open("t.txt");
    std::vector<std::string> out;
    while (!in.eof()) out.push_back(in.readLine(capacity));
    return out;
}

TEST_F(FilesTest, TextLineRule) {
    using V = std::vector<std::string>;
    // The end of the last line does not begin another, so two line ends give two lines and no
    // empty third.
    EXPECT_EQ(lines("a\r\nb\r\n", 10), (V{"a", "b"}));
    EXPECT_EQ(lines("a\rb\nc", 10), (V{"a", "b", "c"}));
    EXPECT_EQ(lines("a\n\nb", 10), (V{"a", "", "b"}));
    // The first CR stands alone and ends "a"; the second forms a pair with the LF and ends an
    // empty line.
    EXPECT_EQ(lines("a\r\r\nb", 10), (V{"a", "", "b"}));
    // What exceeds the capacity is dropped up to the line end, not handed out as a further line:
    // "def" is lost and "gh" comes next.
    EXPECT_EQ(lines("abcdef\r\ngh", 3), (V{"abc", "gh"}));
    // Character 26 ends the whole text, not just its line, so "ef" is not read either. The literal
    // is split because c and d would count as digits of the hex escape.
    EXPECT_EQ(lines("ab\x1a"
                    "cd\r\nef",
                    10),
              (V{"ab"}));
    EXPECT_EQ(lines("", 10), V{});
    EXPECT_EQ(lines(std::string(200000, 'x') + "\ny", 5), (V{"xxxxx", "y"}));
}

TEST_F(FilesTest, ReadingAtTheEndGivesEmptyLines) {
    writeFile("t.txt", "one");
    TextReader in;
    in.open("t.txt");
    EXPECT_EQ(in.readLine(10), "one");
    EXPECT_TRUE(in.eof());
    EXPECT_EQ(in.readLine(10), "");
    EXPECT_EQ(in.get(), -1);
}

TEST_F(FilesTest, OpenFailuresCarryTheirCodes) {
    ::mkdir("sub", 0755);
    writeFile("ro.txt", "x");
    ::chmod("ro.txt", 0444);
    struct Case {
        std::function<void()> op;
        int code;
    };
    // Root may open a file whatever its permission bits say, so the read-only case would not fail
    // there and is left out.
    const bool root = ::geteuid() == 0;
    std::vector<Case> cases = {
        {[] {
             TextReader r;
             r.open("missing.txt");
         },
         kFileNotFound},
        {[] {
             TextReader r;
             r.open("nodir/missing.txt");
         },
         kPathNotFound},
        {[] {
             TextReader r;
             r.open("sub");
         },
         kAccessDenied},
        {[] {
             TextWriter w;
             w.create("nodir/x.txt");
         },
         kPathNotFound},
        {[] {
             RecordFile f(22);
             f.open("missing.mas");
         },
         kFileNotFound},
        {[] {
             RecordFile f(22);
             f.create("sub");
         },
         kAccessDenied},
    };
    if (!root)
        cases.push_back({[] {
                             RecordFile f(22);
                             f.open("ro.txt");
                         },
                         kAccessDenied});
    for (std::size_t i = 0; i < cases.size(); ++i) {
        try {
            cases[i].op();
            ADD_FAILURE() << "case " << i << " did not fail";
        } catch (const RunError& e) {
            EXPECT_EQ(e.code(), cases[i].code) << "case " << i;
        }
    }
}

TEST_F(FilesTest, WriterEndsLinesWithCrLfAndEmptiesOldFiles) {
    writeFile("out.txt", "old content that is longer");
    TextWriter w;
    w.create("out.txt");
    w.writeLine("one");
    w.write("tw");
    w.writeLine("o");
    w.close();
    EXPECT_EQ(readFile("out.txt"), "one\r\ntwo\r\n");
}

TEST_F(FilesTest, WriteBehindGivesTheSameFileInTheSameBlocks) {
    // Texts of every size (up to several blocks of the buffer) by every way of writing, with
    // flushes between them: closed, or left to the destructor with blocks still being written.
    std::mt19937 rng(26);
    struct Write {
        int how;  // 0 write, 1 writeLine, 2 room and added, 3 flush
        std::string text;
    };
    std::vector<Write> writes;
    for (int i = 0; i < 20000; ++i) {
        // One step in 50 is a flush, and the others are shared among the three ways of writing.
        // One text in 200 may have up to 699,999 bytes, the rest at most 139.
        const int how = static_cast<int>(rng() % 50 == 0 ? 3 : rng() % 3);
        const std::size_t size = rng() % 200 == 0 ? rng() % 700000 : rng() % 140;
        std::string text(size, '\0');
        for (char& c : text) c = static_cast<char>('a' + rng() % 26);
        writes.push_back({how, text});
    }
    for (const bool closed : {true, false}) {
        std::uint64_t blocks[2] = {};
        for (const bool behind : {false, true}) {
            // The writer lives for one pass of the inner loop, so its destructor has finished the
            // file before the two files are compared, also in the round without close.
            TextWriter w;
            w.create(behind ? "behind.txt" : "plain.txt");
            if (behind) {
                EXPECT_TRUE(w.startWriteBehind());
            }
            for (const Write& write : writes) {
                if (write.how == 0) w.write(write.text);
                else if (write.how == 1) w.writeLine(write.text);
                else if (write.how == 3) w.flush();
                else if (char* room = w.room(write.text.size())) {
                    std::memcpy(room, write.text.data(), write.text.size());
                    w.added(write.text.size());
                } else {
                    // room gave a null pointer, so the text takes the ordinary way; the file must
                    // hold the same bytes by either path.
                    w.write(write.text);
                }
            }
            // The count is taken before the close, so it covers the blocks sent while writing; a
            // last part that goes out later is not in it.
            blocks[behind] = w.blocksSent();
            if (closed) w.close();
        }
        EXPECT_EQ(blocks[0], blocks[1]);
        EXPECT_GT(blocks[1], 8u);
        const std::string plain = readFile("plain.txt");
        EXPECT_EQ(readFile("behind.txt"), plain) << (closed ? "closed" : "destroyed");
        // About a hundred large texts averaging 350,000 bytes are expected, so this bound is
        // passed easily; it guards against two files that agree because little was written.
        EXPECT_GT(plain.size(), 2'000'000u);
    }
}

TEST_F(FilesTest, WriteBehindOnlyForRegularFiles) {
    TextWriter w;
    EXPECT_FALSE(w.startWriteBehind());  // nothing open
    w.create("/dev/null");
    EXPECT_FALSE(w.startWriteBehind());
    w.create("f.txt");
    EXPECT_TRUE(w.startWriteBehind());
    EXPECT_FALSE(w.startWriteBehind());  // already
    w.writeLine("x");
    w.close();
    EXPECT_EQ(readFile("f.txt"), "x\r\n");
}

TEST_F(FilesTest, RecordsAndTheIncompleteLastRecord) {
    writeFile("r.dat", std::string(22, 'a') + std::string(22, 'b') + "ccc");
    RecordFile f(22);
    f.open("r.dat");
    std::uint8_t buf[22];
    int read = 0;
    try {
        // The file has 47 bytes: two records of 22 and 3 more. After two reads eof is still false
        // because of those three, and the third read throws.
        while (!f.eof()) {
            f.read(buf);
            ++read;
        }
        ADD_FAILURE() << "no error";
    } catch (const RunError& e) {
        EXPECT_EQ(e.code(), kReadPastEnd);
    }
    EXPECT_EQ(read, 2);
    // The failed read left the buffer alone: it still holds the second record, which is written to
    // new.dat below.
    EXPECT_EQ(buf[0], 'b');

    writeFile("empty.dat", "");
    RecordFile e(22);
    e.open("empty.dat");
    EXPECT_TRUE(e.eof());

    RecordFile out(22);
    out.create("new.dat");
    out.write(buf);
    out.close();
    EXPECT_EQ(readFile("new.dat"), std::string(22, 'b'));
}

// Records taken and given in blocks are the records read and written one at a time, across
// buffer boundaries, and the incomplete last record is still error 100.
TEST_F(FilesTest, RecordBlocks) {
    std::string bytes;
    // The letter repeats after 26 records and the last byte after 251, so two records are alike
    // only when 6526 apart, and a lost or misplaced one shows up.
    for (int k = 0; k < 7000; ++k)
        bytes += std::string(21, static_cast<char>('a' + k % 26)) + static_cast<char>(k % 251);
    writeFile("r.dat", bytes + "partial");
    RecordFile in(22);
    in.open("r.dat");
    RecordFile out(22);
    out.create("copy.dat");
    std::string taken;
    try {
        // The block size runs 1, 8, 15 and so on to 505, then goes on from 12. Each step changes
        // odd to even or back, so the two ways of writing below take turns.
        for (std::size_t most = 1;; most = most % 500 + 7) {
            const auto block = in.readRecords(most);
            // Not the expected way out: after the 7000 whole records the partial one must throw,
            // and an empty block here leads to the failure below the loop.
            if (block.empty()) break;
            ASSERT_LE(block.size(), most * 22);
            taken.append(reinterpret_cast<const char*>(block.data()), block.size());
            // Alternately one record at a time and the whole block at once.
            if (most % 2 == 0) {
                for (std::size_t r = 0; r < block.size(); r += 22) out.write(block.data() + r);
            } else {
                // appendRecords makes room for that many records and returns where they go; the
                // caller has to fill all of it.
                std::memcpy(out.appendRecords(block.size() / 22), block.data(), block.size());
            }
        }
        ADD_FAILURE() << "no error";
    } catch (const RunError& e) {
        EXPECT_EQ(e.code(), kReadPastEnd);
    }
    out.close();
    EXPECT_EQ(taken, bytes);
    EXPECT_EQ(readFile("copy.dat"), bytes);
}

TEST_F(FilesTest, ShortWriteIsError101) {
    TextWriter w;
    // /dev/full can be opened but refuses every write for lack of space. The short line waits in
    // the buffer, so the error must come from close, not from writeLine.
    w.create("/dev/full");
    w.writeLine("x");
    try {
        w.close();
        ADD_FAILURE() << "no error";
    } catch (const RunError& e) {
        EXPECT_EQ(e.code(), kShortWrite);
    }
}

TEST_F(FilesTest, PrinterAppendsFromTheFirstByte) {
    {
        // A printer that was given nothing must not create its file, neither on flush nor when it
        // is destroyed at the end of this block.
        Printer p;
        p.flush();
    }
    EXPECT_FALSE(test::fileExists("LPT1"));
    writeFile("LPT1", "earlier\r\n");
    Printer p;
    p.write("a");
    p.writeLine("b");
    p.close();
    EXPECT_EQ(readFile("LPT1"), "earlier\r\nab\r\n");
}

}  // namespace
}  // namespace korva
