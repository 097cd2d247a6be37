// TextReader finds line ends a block at a time and copies short lines as fixed blocks; these
// tests hold every readLine overload and get() to a plain reading of the line rule, over random
// files with every kind of line end, long lines, character 26, and lines placed across the
// boundaries of the reader's 64 KiB blocks; each file is read without read-ahead, with it from
// the open on, and with it started part-way.
#include "platform/files.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace korva {
namespace {

using Rng = std::mt19937;

constexpr std::size_t kBlock = 64 * 1024;

std::size_t uniform(Rng& rng, std::size_t lo, std::size_t hi) {
    return std::uniform_int_distribution<std::size_t>(lo, hi)(rng);
}

// The line rule read one character at a time: a line is the characters up to CR, LF,
// character 26 or the end; CR LF, a lone CR or a lone LF is consumed after it; a character 26
// ends the data and stays where it is.
class Reference {
public:
    explicit Reference(std::string data) : data_(std::move(data)) {}
    bool eof() const { return pos_ >= data_.size() || data_[pos_] == kEndOfFileMark; }
    std::string readLine(std::size_t capacity) {
        std::size_t end = pos_;
        while (end < data_.size() && data_[end] != '\r' && data_[end] != '\n' && data_[end] != kEndOfFileMark) ++end;
        std::string line = data_.substr(pos_, std::min(end - pos_, capacity));
        pos_ = end;
        if (pos_ < data_.size() && data_[pos_] == '\r') {
            ++pos_;
            if (pos_ < data_.size() && data_[pos_] == '\n') ++pos_;
        } else if (pos_ < data_.size() && data_[pos_] == '\n') {
            ++pos_;
        }
        return line;
    }
    int get() { return eof() ? -1 : static_cast<unsigned char>(data_[pos_++]); }

private:
    std::string data_;
    std::size_t pos_ = 0;
};

// Line text without line ends or character 26: letters, other codes below 32, codes above 127.
std::string lineText(Rng& rng, std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        const std::size_t kind = uniform(rng, 0, 99);
        char c;
        if (kind < 5) c = static_cast<char>(uniform(rng, 0, 9));
        else if (kind < 10) c = static_cast<char>(uniform(rng, 128, 255));
        else c = static_cast<char>(uniform(rng, 32, 126));
        text.push_back(c);
    }
    return text;
}

std::string lineEnd(Rng& rng) {
    static const char* const kEnds[] = {"\r\n", "\r\n", "\r\n", "\r", "\n", "\r\r\n", "\n\r"};
    return kEnds[uniform(rng, 0, 6)];
}

// A random file of about `size` bytes: lines of lengths around the ones the programs use, some
// empty, some far longer than a line buffer or a block.
std::string randomFile(Rng& rng, std::size_t size) {
    std::string data;
    while (data.size() < size) {
        const std::size_t kind = uniform(rng, 0, 99);
        std::size_t length;
        if (kind < 10) length = 0;
        else if (kind < 80) length = uniform(rng, 1, 90);
        else if (kind < 98) length = uniform(rng, 91, 400);
        else length = uniform(rng, kBlock / 2, kBlock + 100);
        data += lineText(rng, length) + lineEnd(rng);
    }
    return data;
}

// A file whose line ends fall at and around the boundary of the first two blocks: a CR as the
// block's last byte and its LF as the next block's first, a line crossing the boundary, a line
// end as the last byte, a lone CR at the boundary, a character 26 right behind it, a last line
// without its line end in a short block.
std::vector<std::string> boundaryFiles(Rng& rng) {
    std::vector<std::string> files;
    auto upTo = [&rng](std::size_t at) {  // lines filling the file to exactly `at` bytes
        std::string data;
        while (data.size() + 100 < at) data += lineText(rng, uniform(rng, 0, 80)) + "\r\n";
        data += lineText(rng, at - data.size());
        return data;
    };
    const std::string tail = lineText(rng, 30) + "\r\n" + lineText(rng, 70) + "\r\n";
    files.push_back(upTo(kBlock - 1) + "\r\n" + tail);                            // CR | LF
    files.push_back(upTo(kBlock - 1) + "\r" + lineText(rng, 5) + "\r\n" + tail);  // lone CR | text
    files.push_back(upTo(kBlock - 1) + "\n" + tail);                              // LF as the last byte
    files.push_back(upTo(kBlock) + "\r\n" + tail);                                // CR as the first byte
    files.push_back(upTo(kBlock - 40) + lineText(rng, 100) + "\r\n" + tail);      // a line across
    files.push_back(upTo(kBlock - 2) + "\r\n" + tail);                            // line end right before
    files.push_back(upTo(kBlock - 1) + "\r\x1a" + tail);                          // CR | 26
    files.push_back(upTo(kBlock) + "\x1a" + tail);                                // 26 as the first byte
    files.push_back(upTo(2 * kBlock - 1) + "\r\n" + tail);                        // CR | LF at the second boundary
    files.push_back(upTo(kBlock - 66) + "\r\n" + tail);                           // 64 bytes and more before
    // A short last block without a line end at its end: the buffer behind it still holds the
    // line ends of the block before.
    files.push_back(upTo(kBlock + 10));
    files.push_back(upTo(2 * kBlock + 100));
    return files;
}

// How a file is read: without read-ahead, with it started right after the open, or with it
// started after a few lines (while the reader is inside its first block or later).
enum class Ahead { Off, FromOpen, PartWay };
constexpr Ahead kAheads[] = {Ahead::Off, Ahead::FromOpen, Ahead::PartWay};

std::string aheadName(Ahead ahead) {
    return ahead == Ahead::Off ? "plain" : ahead == Ahead::FromOpen ? "read-ahead" : "read-ahead part-way";
}

// Reads the whole file with a random mix of the four ways in, each result against the
// reference.  Capacities run from 0 to 300 and often sit at the line buffers' 64 and 79.
// With a range, the reader opens bytes `begin` to `end` of the file, and the reference reads
// those bytes alone.
struct Range {
    std::size_t begin = 0, end = 0;
};
void readAndCompare(Rng& rng, const std::string& data, const std::string& what, Ahead ahead,
                    std::optional<Range> range = {}) {
    const std::string label = what + ", " + aheadName(ahead);
    test::writeFile("t.txt", data);
    TextReader reader;
    if (range) ASSERT_TRUE(reader.tryOpenRange("t.txt", range->begin, range->end));
    else reader.open("t.txt");
    if (ahead == Ahead::FromOpen) {
        ASSERT_TRUE(reader.startReadAhead()) << label;
    }
    const int startAt = ahead == Ahead::PartWay ? static_cast<int>(uniform(rng, 1, 40)) : -1;
    Reference reference(range ? data.substr(std::min(range->begin, data.size()),
                                            range->end > range->begin ? range->end - range->begin : 0)
                              : data);
    int steps = 0;
    // Two steps more after the end: reading there gives empty lines and -1.
    for (int after = 0; after < 3; ++steps) {
        // (Part-way, it may find the reader at the end already and not start.)
        if (steps == startAt) reader.startReadAhead();
        ASSERT_EQ(reader.eof(), reference.eof()) << label << ", step " << steps;
        if (reference.eof()) ++after;
        const std::size_t how = uniform(rng, 0, 99);
        std::size_t capacity = uniform(rng, 0, 300);
        if (how % 4 == 0) capacity = how < 50 ? 64 : 79;
        if (how < 15) {
            // In place or in the fallback, with 64 readable bytes from the text's start on
            // (read here, so that the address sanitizer sees a read beyond the buffers).
            std::vector<char> fallback(capacity + 64, '\x5a');
            const std::string_view line = reader.readLineInPlace(fallback.data(), capacity);
            char readable[64];
            std::memcpy(readable, line.data(), sizeof readable);
            ASSERT_EQ(std::string(line), reference.readLine(capacity)) << label << ", step " << steps;
            ASSERT_EQ(std::string(fallback.data() + capacity, 64), std::string(64, '\x5a'))
                << label << ", step " << steps;
        } else if (how < 60) {
            // Guard bytes behind the capacity must stay as they are.
            std::vector<char> out(capacity + 64, '\x5a');
            const std::size_t n = reader.readLine(out.data(), capacity);
            const std::string expected = reference.readLine(capacity);
            ASSERT_EQ(std::string(out.data(), n), expected) << label << ", step " << steps << ", capacity " << capacity;
            ASSERT_EQ(std::string(out.data() + capacity, 64), std::string(64, '\x5a')) << label << ", step " << steps;
        } else if (how < 95) {
            std::string line = "left over";
            reader.readLine(line, capacity);
            ASSERT_EQ(line, reference.readLine(capacity)) << label << ", step " << steps << ", capacity " << capacity;
        } else {
            ASSERT_EQ(reader.get(), reference.get()) << label << ", step " << steps;
        }
    }
}

class TextReaderRandom : public test::TempDirTest {};

TEST_F(TextReaderRandom, RandomFilesReadAsTheLineRuleSays) {
    Rng rng(1991);
    for (int round = 0; round < 12; ++round) {
        std::string data = randomFile(rng, uniform(rng, 0, 3 * kBlock));
        // Now and then a character 26 somewhere: the data ends there.
        if (round % 3 == 2 && !data.empty()) data[uniform(rng, 0, data.size() - 1)] = kEndOfFileMark;
        // and now and then no line end at the very end
        if (round % 4 == 1) data += lineText(rng, uniform(rng, 1, 100));
        for (Ahead ahead : kAheads) readAndCompare(rng, data, "round " + std::to_string(round), ahead);
    }
}

TEST_F(TextReaderRandom, LinesAtTheBlockBoundaries) {
    Rng rng(26);
    const std::vector<std::string> files = boundaryFiles(rng);
    for (std::size_t f = 0; f < files.size(); ++f)
        for (int pass = 0; pass < 2; ++pass)
            for (Ahead ahead : kAheads) readAndCompare(rng, files[f], "file " + std::to_string(f), ahead);
}

TEST_F(TextReaderRandom, RangesReadAsFilesOfTheirOwn) {
    // Ranges from anywhere to anywhere, also across block boundaries, past the file's end and
    // empty: the data ends at the range's end as at a file's.
    Rng rng(64);
    for (int round = 0; round < 40; ++round) {
        const std::string data = randomFile(rng, uniform(rng, 0, 3 * kBlock));
        const std::size_t begin = uniform(rng, 0, data.size() + 10);
        const std::size_t end = round % 8 == 0 ? begin : uniform(rng, begin, data.size() + 2 * kBlock);
        for (Ahead ahead : kAheads)
            readAndCompare(rng, data, "range " + std::to_string(round), ahead, Range{begin, end});
    }
    TextReader reader;
    EXPECT_FALSE(reader.tryOpenRange("", 0, 10));  // standard input has no ranges
    EXPECT_FALSE(reader.tryOpenRange("missing.txt", 0, 10));
}

TEST_F(TextReaderRandom, SmallFiles) {
    // Files shorter than one mask word, one line buffer, or empty.
    Rng rng(3);
    for (int round = 0; round < 400; ++round) {
        std::string data = randomFile(rng, uniform(rng, 0, 150));
        data.resize(std::min(data.size(), uniform(rng, 0, 150)));
        for (Ahead ahead : kAheads) readAndCompare(rng, data, "small " + std::to_string(round), ahead);
    }
}

TEST_F(TextReaderRandom, ReadAheadOnlyForRegularFiles) {
    // A pipe (here a named one) and a device are read as before, without a second thread.
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);
    const int writer = ::open("fifo", O_RDWR);  // (opened first, so the reader's open does not wait)
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "one\r\ntwo\r\n", 10), 10);
    TextReader fifo;
    fifo.open("fifo");
    EXPECT_FALSE(fifo.startReadAhead());
    EXPECT_EQ(fifo.readLine(80), "one");
    EXPECT_EQ(fifo.readLine(80), "two");
    fifo.close();
    ::close(writer);

    TextReader device;
    device.open("/dev/null");
    EXPECT_FALSE(device.startReadAhead());
    EXPECT_TRUE(device.eof());

    TextReader closed;
    EXPECT_FALSE(closed.startReadAhead());
}

TEST_F(TextReaderRandom, ReadAheadEndsWithTheReader) {
    // Left part-way through a file many times the read-ahead's size, with the thread waiting
    // for room: a close, a new open and the destructor each end it; the reader reads on as new.
    Rng rng(7);
    const std::string big = randomFile(rng, 40 * kBlock);
    test::writeFile("big.txt", big);
    test::writeFile("small.txt", "first\r\nsecond\r\n");
    Reference reference(big);
    for (int round = 0; round < 20; ++round) {
        TextReader reader;
        reader.open("big.txt");
        ASSERT_TRUE(reader.startReadAhead());
        EXPECT_EQ(reader.readLine(300), reference.readLine(300));
        if (round % 3 == 0) {
            reader.close();
            EXPECT_FALSE(reader.isOpen());
        } else if (round % 3 == 1) {
            reader.open("small.txt");
            EXPECT_EQ(reader.readLine(80), "first");
            EXPECT_TRUE(reader.startReadAhead());
            EXPECT_EQ(reader.readLine(80), "second");
            EXPECT_TRUE(reader.eof());
        }
        reference = Reference(big);
    }
}

// A file whose reads fail part-way: the test's own memory read through /proc/self/mem, as a
// range over `blocks` whole blocks of lines and one page more, behind which the memory is
// unmapped.  Reading there fails with EIO, after a short last block.
class FailingFile {
public:
    explicit FailingFile(const std::string& lines) : size_(((lines.size() + 4095) / 4096 + 2) * 4096) {
        map_ = static_cast<char*>(::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (map_ == MAP_FAILED) return;
        std::memcpy(map_, lines.data(), lines.size());
        readable_ = size_ - 2 * 4096;
        ::munmap(map_ + readable_, 2 * 4096);
    }
    ~FailingFile() {
        if (map_ != MAP_FAILED) ::munmap(map_, readable_);
    }
    bool open(TextReader& reader) const {
        const auto at = reinterpret_cast<std::uintptr_t>(map_);
        return map_ != MAP_FAILED && reader.tryOpenRange("/proc/self/mem", at, at + size_);
    }

private:
    std::size_t size_, readable_ = 0;
    char* map_;
};

TEST_F(TextReaderRandom, AReadErrorComesWhereItComesWithoutReadAhead) {
    // Lines that fill 5 blocks and a page: every line before the failed read is read alike, and
    // then the same error ends the run, again at the next try.
    Rng rng(101);
    std::string lines;
    while (lines.size() < 5 * kBlock + 4096) lines += lineText(rng, uniform(rng, 0, 90)) + "\r\n";
    lines.resize(5 * kBlock + 4096);
    const FailingFile file(lines);
    auto readAll = [&file](Ahead ahead, std::vector<std::string>& got, std::string& error) {
        TextReader reader;
        ASSERT_TRUE(file.open(reader)) << std::strerror(errno);
        if (ahead == Ahead::FromOpen) {
            ASSERT_TRUE(reader.startReadAhead());
        }
        for (int tries = 0; tries < 2; ++tries) {
            try {
                while (!reader.eof()) got.push_back(reader.readLine(80));
                error += "no error; ";
            } catch (const RunError& e) {
                error += std::to_string(e.code()) + " " + e.detail() + "; ";
            }
        }
    };
    std::vector<std::string> plainLines, aheadLines;
    std::string plainError, aheadError;
    readAll(Ahead::Off, plainLines, plainError);
    readAll(Ahead::FromOpen, aheadLines, aheadError);
    EXPECT_EQ(plainError, "100 /proc/self/mem: Input/output error; 100 /proc/self/mem: Input/output error; ");
    EXPECT_EQ(aheadError, plainError);
    EXPECT_GT(plainLines.size(), 1000u);
    EXPECT_EQ(aheadLines, plainLines);
}

}  // namespace
}  // namespace korva
