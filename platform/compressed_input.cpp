/*
 * Reads a regular file as a stream of blocks, decompressing it on the way when its first bytes
 * carry a known signature. Opening decides between two paths: plain files are read by offset
 * straight from the descriptor, the others through libarchive. Both fill the same block and
 * advance the same position, which counts bytes of content after decompression. What cannot be
 * read is reported by exceptions that carry the path, and a refused open leaves the object closed.
 */
#include "platform/compressed_input.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <archive.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korva {

namespace {

struct Magic {
    // A view keeps its length, so signatures that contain a zero byte, like the six bytes of xz,
    // are compared whole.
    std::string_view bytes;
    Compression compression;
    // Not empty for a format that is refused; the name goes into the error message.
    std::string_view unsupported;
};

using namespace std::string_view_literals;

// The first bytes of each compressed format.  The formats libarchive would need an outside
// program for, or that hold more than one file, are named so that they can be refused by name
// instead of being read as if they were text.
constexpr std::array kMagics = {
    Magic{"\x1f\x8b"sv, Compression::Gzip, {}},
    Magic{"\xfd"
          "7zXZ\0"sv,
          Compression::Xz,
          {}},
    Magic{"\x28\xb5\x2f\xfd"sv, Compression::Zstd, {}},
    Magic{"\x1f\x9d"sv, Compression::None, "compress"},
    Magic{"\x04\x22\x4d\x18"sv, Compression::None, "lz4"},
    Magic{"LZIP"sv, Compression::None, "lzip"},
    Magic{"\x89LZO\0"sv, Compression::None, "lzop"},
    Magic{"PK\x03\x04"sv, Compression::None, "zip"},
    Magic{"7z\xbc\xaf\x27\x1c"sv, Compression::None, "7z"},
};

int filterCode(Compression c) {
    switch (c) {
        case Compression::Gzip:
            return ARCHIVE_FILTER_GZIP;
        case Compression::Xz:
            return ARCHIVE_FILTER_XZ;
        case Compression::Bzip2:
            return ARCHIVE_FILTER_BZIP2;
        case Compression::Zstd:
            return ARCHIVE_FILTER_ZSTD;
        case Compression::None:
            break;
    }
    return ARCHIVE_FILTER_NONE;
}

}  // namespace

std::string_view compressionName(Compression c) {
    switch (c) {
        case Compression::Gzip:
            return "gzip";
        case Compression::Xz:
            return "xz";
        case Compression::Bzip2:
            return "bzip2";
        case Compression::Zstd:
            return "zstd";
        case Compression::None:
            break;
    }
    return "plain";
}

// A file shorter than a signature cannot match it, so an empty or very short file counts as plain.
CompressionMagic detectCompression(std::string_view first) {
    for (const Magic& m : kMagics)
        if (first.starts_with(m.bytes)) return {.compression = m.compression, .unsupported = m.unsupported};
    // "BZh" and the block size, a digit 1 to 9.
    if (first.size() >= 4 && first.starts_with("BZh") && first[3] >= '1' && first[3] <= '9')
        return {.compression = Compression::Bzip2, .unsupported = {}};
    return {};
}

InputError::InputError(Kind kind, int code, Op op, std::string detail)
    : RunError(code, Module::TextFile, op, std::move(detail)), kind_(kind) {}

// Owns the libarchive handle, so that resetting the pointer frees it on every way out.
struct CompressedInput::Archive {
    ::archive* handle = nullptr;
    ~Archive() {
        if (handle != nullptr) archive_read_free(handle);
    }
};

CompressedInput::CompressedInput() = default;

CompressedInput::~CompressedInput() { close(); }

// The archive goes first, since it reads from the descriptor closed after it. path_ and the block
// are kept: open() calls this before it throws, and the message still needs the path.
void CompressedInput::close() {
    archive_.reset();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    position_ = 0;
    compression_ = Compression::None;
    empty_ = false;
}

void CompressedInput::fail(InputError::Kind kind, Op op, const std::string& what) const {
    const int code = kind == InputError::Kind::NotRegular ? kAccessDenied : kReadPastEnd;
    throw InputError(kind, code, op, path_ + ": " + what);
}

// The error number is passed in because a close() on the way here may overwrite errno.
void CompressedInput::failSystem(Op op, int err) const {
    throw InputError(InputError::Kind::System, codeFromErrno(err, op, path_), op, path_ + ": " + std::strerror(err));
}

void CompressedInput::open(const std::string& path) {
    close();
    path_ = path;
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.  The file is
    // refused below before anything is read from it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) failSystem(Op::OpenRead, errno);
    fd_ = fd;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        const int err = errno;
        close();
        failSystem(Op::OpenRead, err);
    }
    if (!S_ISREG(st.st_mode)) {
        close();
        fail(InputError::Kind::NotRegular, Op::OpenRead, "not a regular file");
    }
    // Taken from the open descriptor, so it describes the file being read even if the path is
    // replaced meanwhile. The time is in nanoseconds: 2 s and 5 ns become 2000000005.
    disk_ = {.device = static_cast<std::uint64_t>(st.st_dev),
             .inode = static_cast<std::uint64_t>(st.st_ino),
             .size = static_cast<std::int64_t>(st.st_size),
             .mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    if (!block_) block_ = std::make_unique<char[]>(kBlockSize);

    // Eight bytes cover the longest signature, which has six.
    std::array<char, 8> head{};
    ssize_t got = 0;
    // pread leaves the descriptor's own offset at 0, so libarchive later starts at the first byte,
    // signature included.
    do got = ::pread(fd_, head.data(), head.size(), 0);
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        const int err = errno;
        close();
        failSystem(Op::Read, err);
    }
    const CompressionMagic magic = detectCompression({head.data(), static_cast<std::size_t>(got)});
    if (!magic.unsupported.empty()) {
        close();
        fail(InputError::Kind::Unsupported, Op::OpenRead,
             "compressed with " + std::string(magic.unsupported) + ", which cannot be read");
    }
    compression_ = magic.compression;
    if (compression_ == Compression::None) return;

    archive_ = std::make_unique<Archive>();
    archive_->handle = archive_read_new();
    if (archive_->handle == nullptr) {
        close();
        failSystem(Op::OpenRead, ENOMEM);
    }
    ::archive* a = archive_->handle;
    // Only the four filters: libarchive's others may hand the data to an outside program.
    archive_read_support_filter_gzip(a);
    archive_read_support_filter_xz(a);
    archive_read_support_filter_bzip2(a);
    archive_read_support_filter_zstd(a);
    // The raw format presents the decompressed stream as the data of a single entry, whatever it
    // contains.
    archive_read_support_format_raw(a);
    // The raw format finds nothing in a stream of no bytes; this format takes it as empty.
    archive_read_support_format_empty(a);
    archive_entry* entry = nullptr;
    int header = archive_read_open_fd(a, fd_, kBlockSize);
    if (header == ARCHIVE_OK) header = archive_read_next_header(a, &entry);
    // No entry: an empty log, compressed.
    empty_ = header == ARCHIVE_EOF;
    if (header != ARCHIVE_OK && !empty_) {
        const char* why = archive_error_string(a);
        // The text is built before close(), which frees the archive that owns the error string and
        // resets compression_.
        const std::string what = std::string(compressionName(compression_)) + " data cannot be read" +
                                 (why != nullptr ? std::string(": ") + why : std::string());
        close();
        fail(InputError::Kind::Damaged, Op::OpenRead, what);
    }
    // When no filter accepts the data, the raw format would hand out the compressed bytes
    // unchanged. The filter in use must therefore be the one the signature promised.
    if (archive_filter_code(a, 0) != filterCode(compression_)) {
        const std::string what = std::string(compressionName(compression_)) + " data cannot be read";
        close();
        fail(InputError::Kind::Damaged, Op::OpenRead, what);
    }
}

// The view points into the shared block and holds until the next read. At the end of the file it
// is empty and the position stays, so a later call also finds bytes appended since.
std::string_view CompressedInput::readPlain(std::size_t atMost) {
    ssize_t got = 0;
    do got = ::pread(fd_, block_.get(), atMost, static_cast<off_t>(position_));
    while (got < 0 && errno == EINTR);
    if (got < 0) failSystem(Op::Read, errno);
    position_ += static_cast<std::uint64_t>(got);
    return {block_.get(), static_cast<std::size_t>(got)};
}

// Gives the next decompressed bytes, at most atMost of them, in the shared block; an empty view
// means the end of the stream. atMost must not exceed kBlockSize, the size of that block.
std::string_view CompressedInput::readCompressed(std::size_t atMost) {
    if (empty_) return {};
    ::archive* a = archive_->handle;
    la_ssize_t got = 0;
    do got = archive_read_data(a, block_.get(), atMost);
    while (got == ARCHIVE_RETRY);
    if (got < 0) {
        // A warning too: libarchive warns of a stream that ends before its trailer.
        const char* why = archive_error_string(a);
        fail(InputError::Kind::Damaged, Op::Read,
             std::string(compressionName(compression_)) + " data damaged or cut short" +
                 (why != nullptr ? std::string(": ") + why : std::string()));
    }
    position_ += static_cast<std::uint64_t>(got);
    return {block_.get(), static_cast<std::size_t>(got)};
}

std::string_view CompressedInput::read() {
    if (fd_ < 0) return {};
    return compression_ == Compression::None ? readPlain(kBlockSize) : readCompressed(kBlockSize);
}

// Passes over up to count bytes of content and returns how many were passed, fewer when the end
// comes first. In a compressed file this overwrites the block, so a view from an earlier read is
// lost.
std::uint64_t CompressedInput::skip(std::uint64_t count) {
    if (fd_ < 0) return 0;
    if (compression_ == Compression::None) {
        // The size is asked for again because the file may have grown or shrunk since it was
        // opened.
        struct stat st {};
        if (::fstat(fd_, &st) != 0) failSystem(Op::Read, errno);
        const auto size = static_cast<std::uint64_t>(st.st_size);
        // With the position at 100 and the file cut to 60 bytes, the unsigned subtraction would
        // wrap to a huge number; the test gives 0 instead.
        const std::uint64_t n = position_ >= size ? 0 : std::min(count, size - position_);
        position_ += n;
        return n;
    }
    // A compressed stream has no offset to jump to, so the bytes are decompressed and dropped.
    std::uint64_t passed = 0;
    while (passed < count) {
        // The request is cut to what is left, so the stream stops exactly at count and the next
        // read starts there.
        const std::string_view got = readCompressed(
            static_cast<std::size_t>(std::min<std::uint64_t>(count - passed, kBlockSize)));
        if (got.empty()) break;
        passed += got.size();
    }
    return passed;
}

}  // namespace korva
