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

void TextWriter::createNew(const std::string& path) {
    if (path.empty()) {
        create(path);
        return;
    }
    start(path);
    fd_ = fileio::createExclusive(path);
    ownsFd_ = true;
    if (fd_ < 0) failFile(module_, Op::Create, path, errno);
}

bool TextWriter::tryCreate(const std::string& path) {
    try {
        create(path);
        return true;
    } catch (const RunError&) {
        return false;
    }
}

void TextWriter::openAppend(const std::string& path) { openWith(path, O_WRONLY | O_CREAT | O_APPEND, Op::OpenAppend); }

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

}  // namespace korva
