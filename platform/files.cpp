#include "platform/files.hpp"

#include <array>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

#include "platform/bytescan.hpp"
#include "platform/signals.hpp"


namespace korva {

namespace {
// A text file is read in blocks of this size, a multiple of 64 so that a block splits into
// whole 64-byte words of line-end masks (blocks of 16 to 256 KiB read a large file equally fast
// into a buffer on a page boundary).  The buffer has 64 bytes more, so that 64 bytes can be
// copied from any position in the data.
constexpr std::size_t kReadBlockSize = 64 * 1024;
constexpr std::size_t kReadSlack = 64;
static_assert(kReadBlockSize % 64 == 0);
// A text file being written is sent in blocks of this size; 256 KiB blocks create a large new
// file measurably faster than 64 KiB ones.
constexpr std::size_t kWriteBufferSize = 256 * 1024;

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

// The descriptor for a path as the programs name files: an empty path is the standard stream
// `standardFd` (not owned: it is never closed), any other is opened with `flags`.  -1 with errno
// set when the open fails.
int openOrStandard(const std::string& path, int flags, int standardFd, bool& owned) {
    owned = !path.empty();
    return path.empty() ? standardFd : openPath(path, flags);
}

// Bit i set when byte i of the 64 at p is a CR, a LF or a character 26.
std::uint64_t lineEndMask64(const char* p) { return scan::equalAny64(p, '\r', '\n', kEndOfFileMark); }

// Finds the line ends of a block of `length` bytes into `ends`, 64 bytes to a mask word; bytes
// of the last word behind the data are not part of the file.
void findLineEnds(const char* bytes, std::size_t length, std::uint64_t* ends) {
    const std::size_t words = (length + 63) / 64;
    for (std::size_t w = 0; w < words; ++w) ends[w] = lineEndMask64(bytes + 64 * w);
    if (length % 64 != 0) ends[words - 1] &= (std::uint64_t{1} << (length % 64)) - 1;
}

// Before a read from a terminal (an empty path while the operator is at the keyboard): waits for
// input in a way a break signal ends, so that Ctrl-C, SIGTERM and SIGHUP end a run that waits
// for a line or a record from the terminal.
void awaitTerminalInput(int fd) {
    while (waitForInput(fd, -1) != Wait::Ready) {
    }
}

// One read() of the next block of a text file: at most `size` bytes and no more than `unread`
// (which it lowers), retried after interrupts, with the block's line ends.  Length 0 at the end
// of the data; error: the errno of a failed read, else 0.
struct BlockRead {
    std::size_t length = 0;
    int error = 0;
};
BlockRead readBlock(int fd, bool fromTerminal, std::uint64_t& unread, char* bytes, std::size_t size,
                    std::uint64_t* ends) {
    for (;;) {
        if (fromTerminal) awaitTerminalInput(fd);
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, unread));
        ssize_t n = wanted == 0 ? 0 : ::read(fd, bytes, wanted);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {0, errno};
        if (unread != UINT64_MAX) unread -= static_cast<std::uint64_t>(n);
        const auto length = static_cast<std::size_t>(n);
        findLineEnds(bytes, length, ends);
        return {length, 0};
    }
}

// Starts `thread` running `body` with every signal blocked in it, so that the signals of the
// run still come to the thread that handles them; false when it cannot be started.
template <typename Body>
bool startQuietThread(std::thread& thread, Body&& body) {
    const SignalsBlocked quiet;
    try {
        thread = std::thread(std::forward<Body>(body));
    } catch (const std::system_error&) {
        return false;
    }
    return true;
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
    if (owns && ::close(closing) != 0 && errno != EINTR) failFile(module, Op::Close, path, errno);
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

// ---------------------------------------------------------------- PageBuffer

namespace {
constexpr std::align_val_t kPageAlignment{4096};
}

void PageBuffer::Free::operator()(char* p) const { ::operator delete[](p, kPageAlignment); }

void PageBuffer::resize(std::size_t size) {
    if (size != size_) {
        data_.reset(static_cast<char*>(::operator new[](size, kPageAlignment)));
        size_ = size;
    }
    std::memset(data_.get(), 0, size_);
}

// ---------------------------------------------------------------- TextReader

// The read-ahead of a text file: a ring of blocks that a second thread fills in file order while
// the reader takes them in the same order.  The reader holds the block it reads until it takes
// the next; the thread fills the others, and stops after the block that ends the data or holds
// a read error.  The ring's memory is fixed: a few blocks, whatever the file's size.
struct TextReader::ReadAhead {
    struct Block {
        PageBuffer bytes;
        std::vector<std::uint64_t> ends;
        BlockRead read;
    };
    // Four blocks of 64 KiB: the thread can be up to three blocks ahead of the reader.
    static constexpr std::size_t kBlocks = 4;
    static constexpr std::size_t kBlockSize = kReadBlockSize;
    // The reader wakes a waiting thread once this many blocks are free, not at every block:
    // fewer wake-ups, and the thread reads a few blocks in a row.
    static constexpr std::uint64_t kWakeWhenFree = kBlocks / 2;

    // The blocks are allocated (and their pages touched) by the thread, as it first reads
    // into each, not by the reader.
    ReadAhead(int fd, std::uint64_t unread) : fd_(fd), unread_(unread) {}
    ~ReadAhead() { stop(); }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Starts the thread with every signal blocked in it, so that the signals of the run still
    // come to the thread that handles them; false when it cannot be started.
    bool start() {
        return startQuietThread(thread_, [this] { run(); });
    }

    // The next block in file order, once the thread has read it; the block taken before is
    // given back.  Valid until the next call.
    const Block& take() {
        std::unique_lock lock(mutex_);
        released_ = taken_;
        if (waiting_ && taken_ + kBlocks - produced_ >= kWakeWhenFree) changed_.notify_one();
        changed_.wait(lock, [this] { return produced_ > taken_; });
        return blocks_[taken_++ % kBlocks];
    }

    // Stops and joins the thread; a read it is in finishes first.  Afterwards: the bytes of the
    // file still unread (for a range).
    std::uint64_t stop() {
        if (thread_.joinable()) {
            {
                std::lock_guard lock(mutex_);
                stopping_ = true;
            }
            changed_.notify_one();
            thread_.join();
        }
        return unread_;
    }

private:
    void run() {
        for (std::uint64_t next = 0;; ++next) {
            {
                std::unique_lock lock(mutex_);
                waiting_ = true;
                changed_.wait(lock, [this, next] { return stopping_ || next - released_ < kBlocks; });
                waiting_ = false;
                if (stopping_) return;
            }
            Block& b = blocks_[next % kBlocks];
            if (next < kBlocks) {
                b.bytes.resize(kBlockSize + kReadSlack);
                b.ends.resize(kBlockSize / 64);
            }
            b.read = readBlock(fd_, false, unread_, b.bytes.data(), kBlockSize, b.ends.data());
            bool last = b.read.error != 0 || b.read.length == 0;
            {
                std::lock_guard lock(mutex_);
                produced_ = next + 1;
            }
            changed_.notify_one();
            if (last) return;
        }
    }

    std::array<Block, kBlocks> blocks_;
    int fd_;
    std::uint64_t unread_;  // the thread's while it runs
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Under the mutex: blocks read (produced_), blocks taken by the reader (taken_) and given
    // back (released_), whether the thread waits for a free block, and the stop request.
    std::uint64_t produced_ = 0, taken_ = 0, released_ = 0;
    bool waiting_ = false;
    bool stopping_ = false;
};

TextReader::TextReader() = default;
TextReader::~TextReader() { close(); }

bool TextReader::tryOpen(const std::string& path) {
    close();
    path_ = path;
    fd_ = openOrStandard(path, O_RDONLY, 0, ownsFd_);
    if (fd_ < 0) return false;
    fromTerminal_ = !ownsFd_ && ::isatty(fd_) == 1;
    buf_.resize(kReadBlockSize + kReadSlack);
    bufEnds_.resize(kReadBlockSize / 64);
    data_ = buf_.data();
    ends_ = bufEnds_.data();
    pos_ = len_ = 0;
    atEnd_ = false;
    unread_ = UINT64_MAX;
    return true;
}

bool TextReader::tryOpenRange(const std::string& path, std::uint64_t begin, std::uint64_t end) {
    if (path.empty()) {
        errno = ESPIPE;
        return false;
    }
    if (!tryOpen(path)) return false;
    if (::lseek(fd_, static_cast<off_t>(begin), SEEK_SET) < 0) {
        const int err = errno;
        close();
        errno = err;
        return false;
    }
    unread_ = end > begin ? end - begin : 0;
    return true;
}

void TextReader::open(const std::string& path) {
    if (!tryOpen(path)) failFile(Module::TextFile, Op::OpenRead, path, errno);
}

void TextReader::close() {
    stopReadAhead();
    closeFd(fd_, ownsFd_);
}

bool TextReader::startReadAhead() {
    if (fd_ < 0 || fromTerminal_ || atEnd_ || ahead_) return false;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // The block being read, if any, stays in the reader's own buffer; the thread reads on from
    // behind it.
    auto ahead = std::make_unique<ReadAhead>(fd_, unread_);
    if (!ahead->start()) return false;
    ahead_ = std::move(ahead);
    return true;
}

void TextReader::stopReadAhead() {
    if (!ahead_) return;
    unread_ = ahead_->stop();
    ahead_.reset();
    // Whatever remains of the current block was in the ring: the reader goes on from where the
    // file's position is, with its own buffer.
    data_ = buf_.data();
    ends_ = bufEnds_.data();
    pos_ = len_ = 0;
}

bool TextReader::takeReadAhead() {
    const ReadAhead::Block& b = ahead_->take();
    if (b.read.error != 0) {
        // As a plain read that fails: the run ends here, and a later read tries the file again
        // from where the failed read left it.
        const int err = b.read.error;
        stopReadAhead();
        failFile(Module::TextFile, Op::Read, path_, err);
    }
    if (b.read.length == 0) {
        atEnd_ = true;
        return false;
    }
    data_ = b.bytes.data();
    ends_ = b.ends.data();
    len_ = b.read.length;
    return true;
}

bool TextReader::fill() {
    if (atEnd_) return false;
    pos_ = len_ = 0;
    if (ahead_) return takeReadAhead();
    data_ = buf_.data();
    ends_ = bufEnds_.data();
    const BlockRead r = readBlock(fd_, fromTerminal_, unread_, buf_.data(), kReadBlockSize, bufEnds_.data());
    if (r.error != 0) failFile(Module::TextFile, Op::Read, path_, r.error);
    if (r.length == 0) {
        atEnd_ = true;
        return false;
    }
    len_ = r.length;
    return true;
}

int TextReader::peek() {
    if (pos_ >= len_ && !fill()) return -1;
    unsigned char c = static_cast<unsigned char>(data_[pos_]);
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
        const std::size_t end = nextLineEnd();
        take(data_ + pos_, end - pos_);
        pos_ = end;
        if (end == len_) continue;  // the line goes on in the next block
        const char term = data_[end];
        if (term == kEndOfFileMark) return;  // the mark stays: the end test sees it
        ++pos_;
        if (term == '\r') {
            if (pos_ >= len_) fill();
            if (pos_ < len_ && data_[pos_] == '\n') ++pos_;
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

std::size_t TextReader::scanLineInto(char* out, std::size_t capacity) {
    std::size_t length = 0;
    scanLine([out, capacity, &length](const char* run, std::size_t n) {
        const std::size_t room = capacity - length;
        const std::size_t take = std::min(n, room);
        // Where `out` has room for it, a piece of up to 64 characters is copied as a fixed block
        // of 64 bytes (the buffer has that many readable bytes behind any position of its data):
        // such a copy stays inline.
        if (take <= 64 && room >= 64) std::memcpy(out + length, run, 64);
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

// The write-behind of a text file: a ring of buffers that the writer hands on full, in file
// order, while a second thread writes them in the same order and gives them back.  The writer
// swaps its full buffer for a written one, so no bytes are copied.  After a failed write the
// thread writes nothing more.  The ring's memory is fixed: a few blocks, whatever the file's
// size.
struct TextWriter::WriteBehind {
    static constexpr std::size_t kBlocks = kWriteBehindBlocks;

    explicit WriteBehind(int fd) : fd_(fd) {}
    ~WriteBehind() { stop(); }
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    bool start() {
        return startQuietThread(thread_, [this] { run(); });
    }

    // Hands the first `used` bytes of `buf` on as the next block, and puts a written buffer of
    // the same size in its place; waits for one while all are being written.  False, and
    // nothing handed on, once a write has failed.
    bool handOn(PageBuffer& buf, std::size_t used) {
        std::unique_lock lock(mutex_);
        writerWaiting_ = true;
        space_.wait(lock, [this] { return failed_ || (ready_ && queued_ - written_ < kBlocks); });
        writerWaiting_ = false;
        if (failed_) return false;
        const std::size_t slot = queued_ % kBlocks;
        if (blocks_[slot].size() != buf.size()) blocks_[slot].resize(buf.size());
        std::swap(buf, blocks_[slot]);
        lengths_[slot] = used;
        ++queued_;
        const bool wake = threadWaiting_;
        lock.unlock();
        if (wake) work_.notify_one();
        return true;
    }

    // Waits until every block handed on is written; false when a write has failed.
    bool wait() {
        std::unique_lock lock(mutex_);
        writerWaiting_ = true;
        space_.wait(lock, [this] { return failed_ || written_ == queued_; });
        writerWaiting_ = false;
        return !failed_;
    }

    // After a failed write: its errno and the number of its block.
    int error() {
        std::lock_guard lock(mutex_);
        return error_;
    }
    std::uint64_t failedBlock() {
        std::lock_guard lock(mutex_);
        return written_;
    }

    // Stops and joins the thread once it has written every block handed on (or one failed).
    void stop() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_.notify_one();
        thread_.join();
    }

private:
    void run() {
        // The ring's buffers are allocated (and their pages touched) here, not by the writer.
        for (PageBuffer& b : blocks_) b.resize(kWriteBufferSize);
        {
            std::lock_guard lock(mutex_);
            ready_ = true;
        }
        space_.notify_one();
        for (;;) {
            std::size_t slot = 0;
            {
                std::unique_lock lock(mutex_);
                threadWaiting_ = true;
                work_.wait(lock, [this] { return stopping_ || queued_ > written_; });
                threadWaiting_ = false;
                if (queued_ == written_) return;  // stopping, and all is written
                slot = written_ % kBlocks;
            }
            const bool ok = writeAll(fd_, blocks_[slot].data(), lengths_[slot]);
            const int err = errno;
            bool wake = false;
            {
                std::lock_guard lock(mutex_);
                if (ok) ++written_;
                else {
                    failed_ = true;
                    error_ = err;
                }
                wake = writerWaiting_;
            }
            if (wake) space_.notify_one();
            if (!ok) return;
        }
    }

    std::array<PageBuffer, kBlocks> blocks_;
    // Under the mutex (a block's bytes and length belong to the thread from when it is queued
    // until it is written): bytes of each block, blocks handed on and written, the failure.
    std::array<std::size_t, kBlocks> lengths_{};
    int fd_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable work_, space_;
    std::uint64_t queued_ = 0, written_ = 0;
    bool ready_ = false;  // the buffers are allocated
    bool failed_ = false;
    int error_ = 0;
    bool threadWaiting_ = false, writerWaiting_ = false;
    bool stopping_ = false;
};

TextWriter::TextWriter() = default;

TextWriter::~TextWriter() {
    if (fd_ >= 0) {
        // What was handed on is written first; nothing more once a write has failed.
        const bool ok = !behind_ || behind_->wait();
        stopWriteBehind();
        if (ok) writeAll(fd_, buf_.data(), used_);
        closeFd(fd_, ownsFd_);
    }
}

bool TextWriter::startWriteBehind() {
    if (fd_ < 0 || behind_) return false;
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    auto behind = std::make_unique<WriteBehind>(fd_);
    if (!behind->start()) return false;
    behind_ = std::move(behind);
    return true;
}

void TextWriter::stopWriteBehind() {
    if (!behind_) return;
    behind_->stop();
    behind_.reset();
}

void TextWriter::failedBehind() {
    // As a plain write that fails: the rest is dropped and the run ends here.
    used_ = 0;
    failedBlock_ = behind_->failedBlock();
    failFile(module_, Op::Write, path_, behind_->error());
}

void TextWriter::handOn() {
    if (!behind_->handOn(buf_, used_)) failedBehind();
    used_ = 0;
    ++sent_;
}

void TextWriter::waitForWrites() {
    if (behind_ && !behind_->wait()) failedBehind();
}

void TextWriter::start(const std::string& path) {
    close();
    path_ = path;
    buf_.resize(kWriteBufferSize);
    used_ = 0;
    sent_ = failedBlock_ = 0;
}

void TextWriter::openWith(const std::string& path, int flags, Op op) {
    start(path);
    fd_ = openOrStandard(path, flags, 1, ownsFd_);
    if (fd_ < 0) failFile(module_, op, path, errno);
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

void TextWriter::attach(int fd, const std::string& path) {
    start(path);
    fd_ = fd;
    ownsFd_ = false;
}

void TextWriter::writeThrough(std::string_view text) {
    if (fd_ < 0) return;  // nothing is written to a file that is not open
    while (!text.empty()) {
        const std::size_t n = std::min(text.size(), buf_.size() - used_);
        std::memcpy(buf_.data() + used_, text.data(), n);
        used_ += n;
        text.remove_prefix(n);
        if (used_ == buf_.size()) flush();
    }
}

void TextWriter::flush() {
    if (fd_ < 0 || used_ == 0) return;
    if (behind_) {
        handOn();
        return;
    }
    bool ok = writeAll(fd_, buf_.data(), used_);
    int err = errno;
    used_ = 0;
    if (!ok) {
        failedBlock_ = sent_;
        failFile(module_, Op::Write, path_, err);
    }
    ++sent_;
}

void TextWriter::close() {
    flushAndClose(fd_, ownsFd_, module_, path_, [this] {
        flush();
        waitForWrites();
        stopWriteBehind();
    });
    stopWriteBehind();
}

// ---------------------------------------------------------------- RecordFile

RecordFile::~RecordFile() {
    if (fd_ >= 0 && outLen_ > 0) writeAll(fd_, outBuf_.data(), outLen_);
    closeFd(fd_, ownsFd_);
}

void RecordFile::start(const std::string& path) {
    close();
    path_ = path;
    inPos_ = inLen_ = 0;
    outLen_ = 0;
    written_ = writingBack_ = reserved_ = 0;
    writeBackEarly_ = false;
    fromTerminal_ = false;
}

bool RecordFile::openAs(const std::string& path, int flags, int standardFd) {
    start(path);
    fd_ = openOrStandard(path, flags, standardFd, ownsFd_);
    if (fd_ < 0) return false;
    fromTerminal_ = !ownsFd_ && fd_ == 0 && ::isatty(0) == 1;
    return true;
}

bool RecordFile::tryOpen(const std::string& path) { return openAs(path, O_RDWR, 0); }

void RecordFile::open(const std::string& path) {
    if (!tryOpen(path)) failFile(Module::RecordFile, Op::OpenRead, path, errno);
}

void RecordFile::create(const std::string& path) {
    if (!openAs(path, O_RDWR | O_CREAT | O_TRUNC, 1)) failFile(Module::RecordFile, Op::Create, path, errno);
}

void RecordFile::attach(int fd, const std::string& path) {
    start(path);
    fd_ = fd;
    ownsFd_ = false;
}

void RecordFile::close() {
    flushAndClose(fd_, ownsFd_, Module::RecordFile, path_, [this] {
        flushOut();
        // The room reserved and not written is given back: the file ends with its last record.
        if (reserved_ > written_ && ::ftruncate(fd_, static_cast<off_t>(written_)) != 0)
            failFile(Module::RecordFile, Op::Write, path_, errno);
        reserved_ = 0;
    });
}

bool RecordFile::fill() {
    // Keep a partial record at the front of the buffer, then read more behind it.
    if (in_.size() < inBlock_) in_.resize(inBlock_);
    if (inPos_ > 0) {
        std::memmove(in_.data(), in_.data() + inPos_, inLen_ - inPos_);
        inLen_ -= inPos_;
        inPos_ = 0;
    }
    for (;;) {
        if (fromTerminal_) awaitTerminalInput(fd_);
        ssize_t n = ::read(fd_, in_.data() + inLen_, in_.size() - inLen_);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failFile(Module::RecordFile, Op::Read, path_, errno);
        if (n == 0) return false;
        inLen_ += static_cast<std::size_t>(n);
        return true;
    }
}

bool RecordFile::eof() {
    if (inLen_ > inPos_) return false;
    return !fill();
}

void RecordFile::refill() {
    while (inLen_ - inPos_ < recordSize_) {
        if (!fill())
            throw RunError(kReadPastEnd, Module::RecordFile, Op::Read,
                           shownPath(path_, Op::Read) + ": ends in an incomplete record");
    }
}

std::span<const std::uint8_t> RecordFile::readRecords(std::size_t maxRecords) {
    inBlock_ = std::max(inBlock_, maxRecords * recordSize_);
    while (inLen_ - inPos_ < recordSize_) {
        if (!fill()) {
            if (inLen_ > inPos_) throw RunError(kReadPastEnd, Module::RecordFile, Op::Read);
            return {};
        }
    }
    const std::size_t records = std::min(maxRecords, (inLen_ - inPos_) / recordSize_);
    const std::uint8_t* start = in_.data() + inPos_;
    inPos_ += records * recordSize_;
    return {start, records * recordSize_};
}

std::uint8_t* RecordFile::makeRoom(std::size_t bytes) {
    if (outBuf_.size() < kRecordBlockBytes) outBuf_.resize(kRecordBlockBytes);
    if (outLen_ + bytes > kRecordBlockBytes) flushOut();
    std::uint8_t* at = reinterpret_cast<std::uint8_t*>(outBuf_.data()) + outLen_;
    outLen_ += bytes;
    return at;
}

void RecordFile::writeRecords(const std::uint8_t* records, std::size_t count) {
    std::size_t bytes = count * recordSize_;
    // A run that fills a buffer or more is sent as it is, without a copy; a shorter one is
    // gathered in the buffer.
    if (bytes < kRecordBlockBytes) {
        while (bytes > 0) {
            const std::size_t n = std::min(bytes, kRecordBlockBytes / recordSize_ * recordSize_);
            std::memcpy(appendRecords(n / recordSize_), records, n);
            records += n;
            bytes -= n;
        }
        return;
    }
    flushOut();
    send(records, bytes);
}

void RecordFile::flushOut() {
    if (outLen_ == 0) return;
    const std::size_t bytes = outLen_;
    outLen_ = 0;
    send(outBuf_.data(), bytes);
}

void RecordFile::send(const void* data, std::size_t bytes) {
    if (!writeAll(fd_, data, bytes)) failFile(Module::RecordFile, Op::Write, path_, errno);
    written_ += bytes;
    if (writeBackEarly_ && written_ - writingBack_ >= kWriteBackBytes) {
        // Only a start: a failure shows in the flush at the end.
        ::sync_file_range(fd_, static_cast<off_t>(writingBack_), static_cast<off_t>(written_ - writingBack_),
                          SYNC_FILE_RANGE_WRITE);
        writingBack_ = written_;
    }
}

std::uint64_t RecordFile::size() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

void RecordFile::reserve(std::uint64_t bytes) {
    if (fd_ < 0 || bytes <= written_ + outLen_) return;
    // Where the file system cannot allocate ahead, or has no room for all of it, the file grows
    // as it is written, as without the reservation.
    if (::fallocate(fd_, 0, 0, static_cast<off_t>(bytes)) == 0) reserved_ = bytes;
}

}  // namespace korva
