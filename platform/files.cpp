#include "platform/files.hpp"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace korva {

namespace {
constexpr std::size_t kBufferSize = 64 * 1024;

[[noreturn]] void fail(Module module, Op op, const std::string& path, int err) {
    throw RunError(codeFromErrno(err, op, path), module, op);
}

// Opens a path; a directory is refused as access denied, whatever the flags.
int openPath(const std::string& path, int flags) {
    for (;;) {
        int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EINTR) continue;
        if (fd >= 0) {
            struct stat st {};
            if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
                ::close(fd);
                errno = EISDIR;
                return -1;
            }
        }
        return fd;
    }
}

bool isLineEnd(char c) { return c == '\r' || c == '\n' || c == kEndOfFileMark; }

// The first CR, LF or character 26 in [p, end), or end.  Sixteen bytes at a time where the
// processor has the instructions, else eight: all three codes are below 32, and the lowest byte
// that the eight-byte test flags is always the first byte below 32.
const char* findLineEnd(const char* p, const char* end) {
#ifdef __SSE2__
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i crOrLf = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
        const __m128i ends = _mm_or_si128(crOrLf, _mm_cmpeq_epi8(v, _mm_set1_epi8(kEndOfFileMark)));
        if (int mask = _mm_movemask_epi8(ends)) return p + std::countr_zero(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
        constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
        while (end - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, sizeof w);
            std::uint64_t below32 = (w - kOnes * 32) & ~w & kHighs;
            if (below32 == 0) {
                p += 8;
                continue;
            }
            p += std::countr_zero(below32) / 8;
            if (isLineEnd(*p)) return p;
            ++p;
        }
    }
    while (p < end && !isLineEnd(*p)) ++p;
    return p;
}

void closeFd(int& fd, bool owns) {
    if (fd >= 0 && owns) ::close(fd);
    fd = -1;
}

// Sends what is buffered, then closes; the descriptor is released even when the flush fails, and
// a failing close (a delayed write error) ends the run too.
template <class Flush>
void flushAndClose(int& fd, bool owns, Module module, const std::string& path, Flush flush) {
    if (fd < 0) return;
    try {
        flush();
    } catch (...) {
        closeFd(fd, owns);
        throw;
    }
    int closing = fd;
    fd = -1;
    if (owns && ::close(closing) != 0 && errno != EINTR) fail(module, Op::Close, path, errno);
}
}  // namespace

bool writeAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// ---------------------------------------------------------------- TextReader

TextReader::~TextReader() { closeFd(fd_, ownsFd_); }

bool TextReader::tryOpen(const std::string& path) {
    close();
    path_ = path;
    if (path.empty()) {
        fd_ = 0;
        ownsFd_ = false;
    } else {
        fd_ = openPath(path, O_RDONLY);
        if (fd_ < 0) return false;
        ownsFd_ = true;
    }
    buf_.resize(kBufferSize);
    pos_ = len_ = 0;
    atEnd_ = false;
    return true;
}

void TextReader::open(const std::string& path) {
    if (!tryOpen(path)) fail(Module::TextFile, Op::OpenRead, path, errno);
}

void TextReader::close() { closeFd(fd_, ownsFd_); }

bool TextReader::fill() {
    if (atEnd_) return false;
    pos_ = len_ = 0;
    for (;;) {
        ssize_t n = ::read(fd_, buf_.data(), buf_.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(Module::TextFile, Op::Read, path_, errno);
        if (n == 0) {
            atEnd_ = true;
            return false;
        }
        len_ = static_cast<std::size_t>(n);
        return true;
    }
}

int TextReader::peek() {
    if (pos_ >= len_ && !fill()) return -1;
    unsigned char c = static_cast<unsigned char>(buf_[pos_]);
    return c == kEndOfFileMark ? -1 : c;
}

int TextReader::get() {
    int c = peek();
    if (c >= 0) ++pos_;
    return c;
}


template <typename Take>
void TextReader::scanLine(Take&& take) {
    for (;;) {
        if (pos_ >= len_ && !fill()) return;
        const char* start = buf_.data() + pos_;
        const char* end = buf_.data() + len_;
        const char* p = findLineEnd(start, end);
        std::size_t run = static_cast<std::size_t>(p - start);
        take(start, run);
        pos_ += run;
        if (p == end) continue;  // line goes on in the next block
        char term = *p;
        if (term == kEndOfFileMark) return;  // the mark stays: the end test sees it
        ++pos_;
        if (term == '\r') {
            if (pos_ >= len_) fill();
            if (pos_ < len_ && buf_[pos_] == '\n') ++pos_;
        }
        return;
    }
}

void TextReader::readLine(std::string& out, std::size_t capacity) {
    out.clear();
    scanLine([&out, capacity](const char* run, std::size_t n) {
        if (out.size() < capacity) out.append(run, std::min(n, capacity - out.size()));
    });
}

std::size_t TextReader::readLine(char* out, std::size_t capacity) {
    std::size_t length = 0;
    const char* bufferEnd = buf_.data() + buf_.size();
    scanLine([out, capacity, bufferEnd, &length](const char* run, std::size_t n) {
        const std::size_t room = capacity - length;
        const std::size_t take = std::min(n, room);
        // A short piece is copied as a fixed block of 32 or 64 bytes where both the buffer and
        // `out` have room for it: such copies stay inline, and most lines are short.
        const auto readable = static_cast<std::size_t>(bufferEnd - run);
        if (take <= 32 && room >= 32 && readable >= 32) std::memcpy(out + length, run, 32);
        else if (take <= 64 && room >= 64 && readable >= 64) std::memcpy(out + length, run, 64);
        else if (take > 0) std::memcpy(out + length, run, take);
        length += take;
    });
    return length;
}

std::string TextReader::readLine(std::size_t capacity) {
    std::string s;
    readLine(s, capacity);
    return s;
}

// ---------------------------------------------------------------- TextWriter

TextWriter::~TextWriter() {
    if (fd_ >= 0) {
        writeAll(fd_, buf_.data(), buf_.size());
        closeFd(fd_, ownsFd_);
    }
}

void TextWriter::openWith(const std::string& path, int flags, Op op) {
    close();
    path_ = path;
    buf_.clear();
    if (path.empty()) {
        fd_ = 1;
        ownsFd_ = false;
        return;
    }
    fd_ = openPath(path, flags);
    if (fd_ < 0) fail(module_, op, path, errno);
    ownsFd_ = true;
}

void TextWriter::create(const std::string& path) { openWith(path, O_WRONLY | O_CREAT | O_TRUNC, Op::Create); }

bool TextWriter::tryCreate(const std::string& path) {
    try {
        create(path);
        return true;
    } catch (const RunError&) {
        return false;
    }
}

void TextWriter::openAppend(const std::string& path) {
    openWith(path, O_WRONLY | O_CREAT | O_APPEND, Op::OpenAppend);
}

void TextWriter::write(std::string_view text) {
    buf_.append(text);
    if (buf_.size() >= kBufferSize) flush();
}

void TextWriter::writeLine(std::string_view text) {
    buf_.append(text);
    buf_.append("\r\n");
    if (buf_.size() >= kBufferSize) flush();
}

void TextWriter::flush() {
    if (fd_ < 0 || buf_.empty()) return;
    bool ok = writeAll(fd_, buf_.data(), buf_.size());
    int err = errno;
    buf_.clear();
    if (!ok) fail(module_, Op::Write, path_, err);
}

void TextWriter::close() {
    flushAndClose(fd_, ownsFd_, module_, path_, [this] { flush(); });
}

// ---------------------------------------------------------------- RecordFile

RecordFile::~RecordFile() {
    if (fd_ >= 0 && !out_.empty()) writeAll(fd_, out_.data(), out_.size());
    closeFd(fd_, ownsFd_);
}

bool RecordFile::tryOpen(const std::string& path) {
    close();
    path_ = path;
    inPos_ = inLen_ = 0;
    out_.clear();
    if (path.empty()) {
        fd_ = 0;
        ownsFd_ = false;
        return true;
    }
    fd_ = openPath(path, O_RDWR);
    if (fd_ < 0) return false;
    ownsFd_ = true;
    return true;
}

void RecordFile::open(const std::string& path) {
    if (!tryOpen(path)) fail(Module::RecordFile, Op::OpenRead, path, errno);
}

void RecordFile::create(const std::string& path) {
    close();
    path_ = path;
    inPos_ = inLen_ = 0;
    out_.clear();
    if (path.empty()) {
        fd_ = 1;
        ownsFd_ = false;
        return;
    }
    fd_ = openPath(path, O_RDWR | O_CREAT | O_TRUNC);
    if (fd_ < 0) fail(Module::RecordFile, Op::Create, path, errno);
    ownsFd_ = true;
}

void RecordFile::close() {
    flushAndClose(fd_, ownsFd_, Module::RecordFile, path_, [this] { flushOut(); });
}

bool RecordFile::fill() {
    // Keep a partial record at the front of the buffer, then read more behind it.
    if (in_.size() < kBufferSize) in_.resize(kBufferSize);
    if (inPos_ > 0) {
        std::memmove(in_.data(), in_.data() + inPos_, inLen_ - inPos_);
        inLen_ -= inPos_;
        inPos_ = 0;
    }
    for (;;) {
        ssize_t n = ::read(fd_, in_.data() + inLen_, in_.size() - inLen_);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(Module::RecordFile, Op::Read, path_, errno);
        if (n == 0) return false;
        inLen_ += static_cast<std::size_t>(n);
        return true;
    }
}

bool RecordFile::eof() {
    if (inLen_ > inPos_) return false;
    return !fill();
}

void RecordFile::read(std::uint8_t* record) {
    while (inLen_ - inPos_ < recordSize_) {
        if (!fill()) throw RunError(kReadPastEnd, Module::RecordFile, Op::Read);
    }
    std::memcpy(record, in_.data() + inPos_, recordSize_);
    inPos_ += recordSize_;
}

void RecordFile::write(const std::uint8_t* record) {
    out_.insert(out_.end(), record, record + recordSize_);
    if (out_.size() >= kBufferSize) flushOut();
}

void RecordFile::flushOut() {
    if (out_.empty()) return;
    bool ok = writeAll(fd_, out_.data(), out_.size());
    int err = errno;
    out_.clear();
    if (!ok) fail(Module::RecordFile, Op::Write, path_, err);
}

}  // namespace korva
