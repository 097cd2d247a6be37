// A log file read as the bytes it holds, whether it lies plain on disk or was compressed when it
// was rotated: gzip, xz, bzip2 and zstd are decompressed (through libarchive's raw format, one
// interface for all four), any other file is read as it is.  The compression is known by the
// file's first bytes, never by its name, so a log renamed to ".gz" without being compressed is
// still read plain.
//
// The data comes in blocks of at most kBlockSize bytes from one buffer, so memory stays the same
// for a log of any size; a reader that goes on from an offset reached earlier skips to it (a
// plain file by moving its position, a compressed one by decompressing and dropping the bytes).
//
// Only regular files are read: a FIFO, socket or device is refused before any read could wait
// on it.  Every failure is an InputError that names the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace korva {

enum class Compression { None, Gzip, Xz, Bzip2, Zstd };

// "plain", "gzip", "xz", "bzip2" or "zstd", for messages.
std::string_view compressionName(Compression c);

// What a file's first bytes (as many as it has, up to 8) say about its compression.
struct CompressionMagic {
    Compression compression = Compression::None;
    // The name of a compression this reader does not read ("lz4", "compress", ...), else empty.
    std::string_view unsupported;
};
CompressionMagic detectCompression(std::string_view firstBytes);

// A file that cannot be read as a log.  It is a RunError, so a run that does not catch it ends
// with the usual error report; kind() lets a caller tell the cases apart for its own messages
// and exit statuses.
class InputError : public RunError {
public:
    enum class Kind {
        System,       // open, stat or read failed (errno in the message; code by codeFromErrno)
        NotRegular,   // a FIFO, socket, device or directory (code 5, access denied)
        Unsupported,  // compressed in a way this reader does not read (code 100)
        Damaged,      // a compressed stream that is truncated or corrupt (code 100)
    };
    InputError(Kind kind, int code, Op op, std::string detail);
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

class CompressedInput {
public:
    static constexpr std::size_t kBlockSize = 64 * 1024;

    CompressedInput();
    ~CompressedInput();
    CompressedInput(const CompressedInput&) = delete;
    CompressedInput& operator=(const CompressedInput&) = delete;

    // Opens the file at `path` and finds its compression; throws InputError.  A file open
    // before is closed first.
    void open(const std::string& path);
    bool isOpen() const { return fd_ >= 0; }
    // Closes the file; nothing happens when none is open.
    void close();

    const std::string& path() const { return path_; }
    Compression compression() const { return compression_; }
    // What the open file is on disk, as it was when it was opened.
    struct DiskFacts {
        std::uint64_t device = 0, inode = 0;
        std::int64_t size = 0;
        std::int64_t mtime = 0;  // nanoseconds since the epoch
    };
    const DiskFacts& disk() const { return disk_; }

    // The next decompressed bytes, at most kBlockSize of them; empty at the end of the data.
    // The view is valid until the next call on this object.  Throws InputError on a read error
    // or a damaged stream (a truncated one included).
    std::string_view read();
    // Passes over `count` decompressed bytes, or up to the end of the data when there are
    // fewer; returns how many were passed over.  Throws as read() does.
    std::uint64_t skip(std::uint64_t count);
    // Decompressed bytes read or skipped since open().
    std::uint64_t position() const { return position_; }

private:
    struct Archive;

    [[noreturn]] void fail(InputError::Kind kind, Op op, const std::string& what) const;
    [[noreturn]] void failSystem(Op op, int err) const;
    std::string_view readPlain(std::size_t atMost);
    std::string_view readCompressed(std::size_t atMost);

    int fd_ = -1;
    std::string path_;
    Compression compression_ = Compression::None;
    DiskFacts disk_{};
    std::uint64_t position_ = 0;
    bool empty_ = false;  // a compressed stream of no bytes
    std::unique_ptr<char[]> block_;
    std::unique_ptr<Archive> archive_;
};

}  // namespace korva
