/*
 * Reads and writes records of a fixed size through one descriptor, with a buffer for each
 * direction. Input gathers in in_, where the bytes from inPos_ to inLen_ are unread and fill()
 * adds more behind them. Output gathers in outBuf_ up to outLen_ and passes through flushOut() to
 * send(), which counts it in written_; the later truncation and early write-back rely on that
 * count. Opening, creating and attaching all begin with start(), which closes the previous file
 * and resets this state.
 */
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

// ---------------------------------------------------------------- RecordFile

RecordFile::~RecordFile() {
    // A destructor must not throw, so a failed write goes unreported here; call close() first to
    // learn of it.
    if (fd_ >= 0 && outLen_ > 0) writeAll(fd_, outBuf_.data(), outLen_);
    closeFd(fd_, ownsFd_);
}

void RecordFile::start(const std::string& path) {
    // Comes before path_ changes, so a failure while closing names the old file.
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

void RecordFile::createNew(const std::string& path) {
    if (path.empty()) {
        create(path);
        return;
    }
    start(path);
    fd_ = fileio::createExclusive(path, O_RDWR);
    ownsFd_ = true;
    fromTerminal_ = false;
    if (fd_ < 0) failFile(Module::RecordFile, Op::Create, path, errno);
}

void RecordFile::attach(int fd, const std::string& path) {
    start(path);
    fd_ = fd;
    ownsFd_ = false;
}

void RecordFile::close() {
    flushAndClose(fd_, ownsFd_, Module::RecordFile, path_, [this] {
        // Sent first, because written_, the length the file is cut to below, does not count
        // records still in the buffer.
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
    // With 1000 bytes held and three records of 300 used, the last 100 bytes move to the front and
    // the next read goes in behind them. This invalidates spans that readRecords() returned
    // earlier.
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
        // A partial record stays in the buffer, which lets the callers tell a clean end from a
        // file cut off inside a record. A read into a full buffer would also return 0, so fill()
        // is called only with less than a record unread.
        if (n == 0) return false;
        inLen_ += static_cast<std::size_t>(n);
        return true;
    }
}

bool RecordFile::eof() {
    // May read, and so wait, when nothing is buffered. A partial record counts as more input;
    // reading it is what then fails.
    if (inLen_ > inPos_) return false;
    return !fill();
}

void RecordFile::refill() {
    while (inLen_ - inPos_ < recordSize_) {
        if (!fill())
            throw RunError(kReadPastEnd, Module::RecordFile, Op::Read,
                           shownPath(path_, Op::Read) + ": ends in an incomplete record", path_, 0);
    }
}

std::span<const std::uint8_t> RecordFile::readRecords(std::size_t maxRecords) {
    inBlock_ = std::max(inBlock_, maxRecords * recordSize_);
    // Waits for one whole record only, so fewer than maxRecords may come back from a pipe or near
    // the end. An empty span means the input ended on a record boundary.
    while (inLen_ - inPos_ < recordSize_) {
        if (!fill()) {
            if (inLen_ > inPos_) throw RunError(kReadPastEnd, Module::RecordFile, Op::Read, {}, path_, 0);
            return {};
        }
    }
    // With 1000 bytes unread, records of 128 and maxRecords 10, this gives 7 records (896 bytes)
    // and leaves 104 for the next call.
    const std::size_t records = std::min(maxRecords, (inLen_ - inPos_) / recordSize_);
    const std::uint8_t* start = in_.data() + inPos_;
    inPos_ += records * recordSize_;
    return {start, records * recordSize_};
}

// The bytes count as output at once, so the caller must fill them before anything flushes the
// buffer. One request must not exceed kRecordBlockBytes.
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
            // The limit is the block rounded down to whole records: a block of 1000 and records of
            // 300 would give 900.
            const std::size_t n = std::min(bytes, kRecordBlockBytes / recordSize_ * recordSize_);
            std::memcpy(appendRecords(n / recordSize_), records, n);
            records += n;
            bytes -= n;
        }
        return;
    }
    // Records gathered earlier go out first, or the file would lose their order.
    flushOut();
    send(records, bytes);
}

void RecordFile::flushOut() {
    if (outLen_ == 0) return;
    const std::size_t bytes = outLen_;
    // Emptied before sending: if send() throws, the destructor does not write the same bytes
    // again.
    outLen_ = 0;
    send(outBuf_.data(), bytes);
}

void RecordFile::send(const void* data, std::size_t bytes) {
    if (!writeAll(fd_, data, bytes)) failFile(Module::RecordFile, Op::Write, path_, errno);
    written_ += bytes;
    // Each range starts where the last one ended, so none is started twice and no gap is left
    // between them.
    if (writeBackEarly_ && written_ - writingBack_ >= kWriteBackBytes) {
        // Only a start: a failure shows in the flush at the end.
        ::sync_file_range(fd_, static_cast<off_t>(writingBack_), static_cast<off_t>(written_ - writingBack_),
                          SYNC_FILE_RANGE_WRITE);
        writingBack_ = written_;
    }
}

// Room reserved ahead is included and records still in the buffer are not; 0 can also mean no open
// file or a failed fstat.
std::uint64_t RecordFile::size() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

// The allocation lengthens the file at once, so until close() cuts it back the file may end in
// zero bytes that are not records.
void RecordFile::reserve(std::uint64_t bytes) {
    if (fd_ < 0 || bytes <= written_ + outLen_) return;
    // Where the file system cannot allocate ahead, or has no room for all of it, the file grows
    // as it is written, as without the reservation.
    if (::fallocate(fd_, 0, 0, static_cast<off_t>(bytes)) == 0) reserved_ = bytes;
}

}  // namespace korva
