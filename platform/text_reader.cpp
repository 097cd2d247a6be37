#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/bytescan.hpp"
#include "platform/file_io.hpp"
#include "platform/signals.hpp"

namespace korva {

using namespace fileio;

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

}  // namespace korva
