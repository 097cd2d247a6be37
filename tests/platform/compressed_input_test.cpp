/*
 * Reads files through CompressedInput and compares the result with the bytes they were made from,
 * plain or packed by the gzip, xz, bzip2 and zstd commands. compress runs these through the shell,
 * so the four tools must be installed where the tests run. readAll drains an opened input block by
 * block; failure does the same and turns an InputError into its kind and message. The kFormats
 * table drives the loops, so a new row is tested for content, offsets, empty input and damage at
 * once. Detection by the first bytes is also tested directly, without files.
 */
#include "platform/compressed_input.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "support/test_support.hpp"

namespace korva {
namespace {

using test::readFile;
using test::writeFile;

class CompressedInputTest : public test::TempDirTest {};

// A log's worth of lines: more than two blocks, so that block ends and skips fall inside lines.
std::string sampleLog() {
    std::string s;
    // The bound is worked from the left, so for an even block size the text grows to at least
    // three blocks and 777 bytes. The character 26 in every line must come through as an ordinary
    // byte and not end the input.
    for (int i = 0; s.size() < 3 * CompressedInput::kBlockSize / 2 * 2 + 777; ++i)
        s += "12-31-26  23:" + std::to_string(10 + i % 50) + "   CALLER " + std::to_string(i) + " \x1a ok\r\n";
    return s;
}

std::string readAll(CompressedInput& in) {
    std::string out;
    // An empty block marks the end of the input, so read() must not return one while bytes remain:
    // the text collected here would be cut short.
    for (std::string_view b = in.read(); !b.empty(); b = in.read()) {
        EXPECT_LE(b.size(), CompressedInput::kBlockSize);
        out += b;
    }
    return out;
}

// Compresses `plain` into `name` with the command, as logrotate's compresscmd would.
void compress(const std::string& command, const std::string& plain, const std::string& name) {
    const std::string line = command + " < " + plain + " > " + name;
    // The shell's status is also nonzero when the command is not installed. A fatal assertion
    // leaves this helper but not the test that called it, which goes on to its next line.
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

struct Format {
    const char* name;
    const char* command;
    Compression compression;
};

const Format kFormats[] = {
    {.name = "log.gz", .command = "gzip -c", .compression = Compression::Gzip},
    {.name = "log.xz", .command = "xz -c", .compression = Compression::Xz},
    {.name = "log.bz2", .command = "bzip2 -c", .compression = Compression::Bzip2},
    {.name = "log.zst", .command = "zstd -q -c", .compression = Compression::Zstd},
};

TEST_F(CompressedInputTest, EachCompressionGivesThePlainBytes) {
    const std::string plain = sampleLog();
    writeFile("log", plain);
    CompressedInput in;
    // The same object is opened again for every file below without being closed, so open must drop
    // the state left by the file before.
    in.open("log");
    EXPECT_EQ(in.compression(), Compression::None);
    EXPECT_EQ(readAll(in), plain);
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        compress(f.command, "log", f.name);
        in.open(f.name);
        EXPECT_EQ(in.compression(), f.compression);
        EXPECT_EQ(readAll(in), plain);
        // The position counts plain bytes given out, not compressed bytes taken from the file.
        EXPECT_EQ(in.position(), plain.size());
        EXPECT_TRUE(in.read().empty());
    }
    // Known by the bytes, not the name: a plain file called .gz is read plain.
    writeFile("plain.gz", plain);
    in.open("plain.gz");
    EXPECT_EQ(in.compression(), Compression::None);
    EXPECT_EQ(readAll(in), plain);
}

TEST_F(CompressedInputTest, ReadsOnFromAnOffset) {
    const std::string plain = sampleLog();
    writeFile("log", plain);
    std::vector<Format> all(std::begin(kFormats), std::end(kFormats));
    // The plain file is a format without a command: "log" is already written, so the loop skips
    // the compression and opens it as it is.
    all.push_back({.name = "log", .command = nullptr, .compression = Compression::None});
    for (const Format& f : all) {
        SCOPED_TRACE(f.name);
        if (f.command != nullptr) compress(f.command, "log", f.name);
        // The offsets are the start, inside the first block, exactly on a block's end, five bytes
        // before the end of the text and the end itself, where skip succeeds in full and nothing
        // is left to read.
        for (const std::uint64_t offset :
             {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{CompressedInput::kBlockSize},
              std::uint64_t{plain.size() - 5}, std::uint64_t{plain.size()}}) {
            CompressedInput in;
            in.open(f.name);
            EXPECT_EQ(in.skip(offset), offset);
            EXPECT_EQ(readAll(in), plain.substr(offset));
        }
        // Past the end: only what there is.
        CompressedInput in;
        in.open(f.name);
        EXPECT_EQ(in.skip(plain.size() + 100), plain.size());
        EXPECT_TRUE(in.read().empty());
    }
}

// Opens and reads `path` to its end; the kind of the InputError it ends with, if any.
std::optional<InputError::Kind> failure(const std::string& path, std::string* message = nullptr) {
    try {
        CompressedInput in;
        in.open(path);
        // Opening is not enough to find damage: a stream that lacks its last byte can begin like a
        // whole one, so it has to be read to the end.
        readAll(in);
    } catch (const InputError& e) {
        if (message != nullptr) *message = e.detail();
        return e.kind();
    }
    return std::nullopt;
}

TEST_F(CompressedInputTest, EmptyFiles) {
    writeFile("empty", "");
    CompressedInput in;
    in.open("empty");
    EXPECT_EQ(in.compression(), Compression::None);
    EXPECT_TRUE(in.read().empty());
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        compress(f.command, "empty", f.name);
        // A compressed empty file still has the format's header, so its compression is known
        // although it gives no bytes, unlike the empty plain file above.
        EXPECT_EQ(failure(f.name), std::nullopt);
        in.open(f.name);
        EXPECT_EQ(in.compression(), f.compression);
        EXPECT_TRUE(in.read().empty());
    }
}

TEST_F(CompressedInputTest, TruncatedOrDamagedStreamsAreErrorsNamingTheFile) {
    writeFile("log", sampleLog());
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        compress(f.command, "log", f.name);
        const std::string whole = readFile(f.name);
        // The cuts fall in the last byte, in the middle and shortly after the start, so a missing
        // end must be noticed even when nearly everything could be unpacked.
        for (const std::size_t keep : {whole.size() - 1, whole.size() / 2, std::size_t{12}}) {
            SCOPED_TRACE(keep);
            writeFile("cut", whole.substr(0, keep));
            std::string message;
            EXPECT_EQ(failure("cut", &message), InputError::Kind::Damaged);
            // rfind with position 0 can match at the start alone, so this asks that the message
            // begin with the file name.
            EXPECT_EQ(message.rfind("cut: ", 0), 0u) << message;
        }
        // The magic bytes and nothing behind them.
        writeFile("cut", whole.substr(0, 6));
        EXPECT_EQ(failure("cut"), InputError::Kind::Damaged);
        // A damaged byte inside the stream is found by the formats' own checks; gzip's CRC is
        // not checked by libarchive, so a flipped byte there may pass as other text.
        if (f.compression == Compression::Gzip) continue;
        std::string flipped = whole;
        // The exclusive or with 0x55 turns over four bits, so the byte differs from the old one
        // whatever its value was.
        flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x55);
        writeFile("flipped", flipped);
        EXPECT_EQ(failure("flipped"), InputError::Kind::Damaged);
    }
}

TEST_F(CompressedInputTest, OtherCompressionsAreRefusedByName) {
    // The lengths are given where the bytes may hold a zero, at which a string made from the bare
    // literal would end: the zip bytes would lose their sixth.
    const struct {
        std::string bytes;
        std::string_view name;
    } cases[] = {
        {.bytes = std::string("\x04\x22\x4d\x18\x64\x40\xa7", 7), .name = "lz4"},
        {.bytes = std::string("\x1f\x9d\x90log", 6), .name = "compress"},
        {.bytes = "LZIP\x01\x0c", .name = "lzip"},
        {.bytes = std::string("PK\x03\x04\x14\x00", 6), .name = "zip"},
        {.bytes = std::string("7z\xbc\xaf\x27\x1c\x00\x04", 8), .name = "7z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("other", c.bytes + "rest of the file");
        std::string message;
        EXPECT_EQ(failure("other", &message), InputError::Kind::Unsupported);
        EXPECT_NE(message.find(c.name), std::string::npos) << message;
        EXPECT_EQ(message.rfind("other: ", 0), 0u) << message;
    }
}

TEST_F(CompressedInputTest, OnlyRegularFilesAreOpened) {
    // A FIFO with no writer: a blocking open or read would wait for ever.
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);
    EXPECT_EQ(failure("fifo"), InputError::Kind::NotRegular);
    // /dev/zero has no end, so if it were opened like a file, readAll would never return.
    EXPECT_EQ(failure("/dev/zero"), InputError::Kind::NotRegular);
    EXPECT_EQ(failure("."), InputError::Kind::NotRegular);
    std::string message;
    EXPECT_EQ(failure("missing.log", &message), InputError::Kind::System);
    EXPECT_EQ(message, "missing.log: No such file or directory");
    try {
        CompressedInput in;
        in.open("missing.log");
    } catch (const InputError& e) {
        EXPECT_EQ(e.code(), kFileNotFound);
    }
}

TEST(CompressionMagicTest, KnownByTheFirstBytes) {
    EXPECT_EQ(detectCompression("\x1f\x8b\x08").compression, Compression::Gzip);
    // The literal is split because a hex escape takes in every hex digit that follows, and the 7
    // of "7zXZ" is one. The length 7 keeps the two zero bytes in the view.
    EXPECT_EQ(detectCompression(std::string_view("\xfd"
                                                 "7zXZ\0\0",
                                                 7))
                  .compression,
              Compression::Xz);
    EXPECT_EQ(detectCompression("BZh91AY").compression, Compression::Bzip2);
    EXPECT_EQ(detectCompression("\x28\xb5\x2f\xfd").compression, Compression::Zstd);
    // Text that begins like a magic but is not one.
    EXPECT_EQ(detectCompression("BZh ").compression, Compression::None);
    // The first byte of gzip's magic alone is not enough; a text shorter than a magic must be
    // judged without reading past its end.
    EXPECT_EQ(detectCompression("\x1f").compression, Compression::None);
    EXPECT_EQ(detectCompression("Wed Dec 22 06:50:01 2026").compression, Compression::None);
    EXPECT_TRUE(detectCompression("").unsupported.empty());
}

}  // namespace
}  // namespace korva
