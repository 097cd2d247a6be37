// Text files and record files.  Paths are passed to the file system unchanged; an empty path
// names standard input when a file is opened for reading and standard output when it is created.
// Failures end the run with a RunError carrying the error code (see error.hpp).
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace korva {

constexpr char kEndOfFileMark = 26;

// A path as the system sees it: the bytes before its first NUL byte.  A name read from a file
// (korva.cfg) or handed in may hold a NUL; every name derived from such a path (its lock, its
// temporary and pending files) must be derived from this cut, or ".lock" would be appended behind
// bytes that the system never sees and name the file itself.
inline void cutAtNul(std::string& path) {
    if (const std::size_t nul = path.find('\0'); nul != std::string::npos) path.resize(nul);
}

// A zero-filled byte buffer that starts on a page boundary.  Where a buffer lies within its page
// matters to the system's copies in read(): one that began 16 bytes past a page boundary made
// reading a large file three times slower than one on the boundary.
class PageBuffer {
public:
    // Makes the buffer `size` bytes long and zero-filled.
    void resize(std::size_t size);
    char* data() { return data_.get(); }
    const char* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    char& operator[](std::size_t i) { return data_[i]; }
    char operator[](std::size_t i) const { return data_[i]; }

private:
    struct Free {
        void operator()(char* p) const;
    };
    std::unique_ptr<char[], Free> data_;
    std::size_t size_ = 0;
};

// A text file opened for reading.  A line is the characters up to CR, LF, a character 26 or the
// end of the data; CR LF, a lone CR and a lone LF all end a line and are consumed; a character 26
// ends the data.
class TextReader {
public:
    TextReader();
    ~TextReader();
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    // Opens for reading; false on any failure, with errno kept for the caller.
    bool tryOpen(const std::string& path);
    // Opens for reading; a failure ends the run.
    void open(const std::string& path);
    // Opens the regular file at `path` for reading bytes `begin` up to `end` only: the data ends
    // at `end` (or at the file's end, if sooner), as if the file ended there.  Readers that share
    // a large file out among themselves take a range each.  False on any failure, with errno
    // kept for the caller.
    bool tryOpenRange(const std::string& path, std::uint64_t begin, std::uint64_t end);
    bool isOpen() const { return fd_ >= 0; }
    // Stops the read-ahead, if any, and closes the file.
    void close();

    // Reads the rest of an open regular file ahead on a second thread: while the caller takes
    // the lines of one block, that thread reads the next few blocks and finds their line ends.
    // The lines, the end and a read error (when the caller reaches the block that failed) come
    // as without it.  Only for a regular file (standard input too, when it is one), never a
    // terminal or a pipe; false, and reading goes on as before, where it does not apply or the
    // thread cannot be started.  Ended by close(), a new open and the destructor.
    bool startReadAhead();

    // End of the data, or a character 26 next.
    bool eof() { return pos_ < len_ ? data_[pos_] == kEndOfFileMark : peek() < 0; }
    // At the end of the data because a character 26 comes next, not because the file (or the
    // range) ends.
    bool atEndMark() { return eof() && pos_ < len_; }
    // Reads one line: at most `capacity` characters are stored in `out`, the rest of the line is
    // skipped.  At the end of the data it reads an empty line.
    void readLine(std::string& out, std::size_t capacity);
    std::string readLine(std::size_t capacity);
    // The same into a fixed buffer of `capacity` characters; returns how many were stored.  The
    // characters of `out` behind them, up to `capacity`, may be overwritten.
    std::size_t readLine(char* out, std::size_t capacity) {
        // The common case, inline: the line's end and the byte after it are in the buffer, and
        // what is stored of the line fits in 64 bytes; it is copied as one fixed block of 64
        // bytes (the buffer has that many readable bytes behind any position of its data).
        // Every other line takes the general scan, which gives the same result.
        if (capacity >= 64 && pos_ < len_) {
            const std::size_t end = nextLineEnd();
            const std::size_t stored = std::min(end - pos_, capacity);
            if (end + 1 < len_ && stored <= 64) {
                std::memcpy(out, data_ + pos_, 64);
                passLineEnd(end);
                return stored;
            }
        }
        return scanLineInto(out, capacity);
    }
    // The same without a copy where it can: the stored characters are left in place in the
    // reader's buffer when the line's end and the byte after it are there, else copied into
    // `fallback` as by readLine(fallback, capacity).  Either way 64 bytes can be read from the
    // returned text's start on.  Valid until the next read.
    std::string_view readLineInPlace(char* fallback, std::size_t capacity) {
        if (pos_ < len_) {
            const std::size_t end = nextLineEnd();
            if (end + 1 < len_) {
                const std::string_view line(data_ + pos_, std::min(end - pos_, capacity));
                passLineEnd(end);
                return line;
            }
        }
        return {fallback, scanLineInto(fallback, capacity)};
    }

    // Character access: the next character (0-255) or -1 at the end of the data or at a
    // character 26.
    int peek();
    int get();

private:
    struct ReadAhead;

    bool fill();
    // fill() from the read-ahead: the next block it has read.
    bool takeReadAhead();
    // Ends the read-ahead: its thread is stopped and joined and its blocks freed.  What it had
    // read beyond the current block is dropped.
    void stopReadAhead();
    // Offset in the buffer of the first line end (CR, LF or character 26) at or after the read
    // position, which must lie in the data, from the masks; the end of the data in the buffer
    // when there is none.
    std::size_t nextLineEnd() const {
        std::size_t word = pos_ / 64;
        std::uint64_t bits = ends_[word] & (~std::uint64_t{0} << (pos_ % 64));
        const std::size_t words = (len_ + 63) / 64;
        while (bits == 0) {
            if (++word >= words) return len_;
            bits = ends_[word];
        }
        return 64 * word + static_cast<std::size_t>(std::countr_zero(bits));
    }
    // Moves the read position past the line end at `end`, which lies in the buffer with the byte
    // after it: a CR LF, a CR or a LF; a character 26 stays, for the end test to see.
    void passLineEnd(std::size_t end) {
        pos_ = end;
        if (data_[pos_] == '\r') pos_ += data_[pos_ + 1] == '\n' ? 2 : 1;
        else if (data_[pos_] == '\n') ++pos_;
    }
    // readLine(char*, capacity) for the lines its inline part leaves.
    std::size_t scanLineInto(char* out, std::size_t capacity);
    // Passes the characters of the next line to take(run, n), piece by piece, and consumes
    // its line end.
    template <typename Take>
    void scanLine(Take&& take);

    int fd_ = -1;
    bool ownsFd_ = false;
    bool fromTerminal_ = false;  // standard input is a terminal: reads wait for a break too
    std::string path_;
    // The block being read: its bytes (with 64 readable bytes behind the data) and its line
    // ends, found when it was read: bit i of word w is set when byte 64 * w + i is a CR, a LF or
    // a character 26.  They are the reader's own buffers below, or a block of the read-ahead.
    const char* data_ = nullptr;
    const std::uint64_t* ends_ = nullptr;
    std::size_t pos_ = 0, len_ = 0;
    bool atEnd_ = false;
    // Bytes of the file still to be read: the rest of a range, or no limit.
    std::uint64_t unread_ = UINT64_MAX;
    PageBuffer buf_;
    std::vector<std::uint64_t> bufEnds_;
    std::unique_ptr<ReadAhead> ahead_;
};

// A text file opened for writing: created (an existing file is emptied) or opened for appending.
// Output is buffered; lines end with CR LF.
class TextWriter {
public:
    TextWriter();
    ~TextWriter();
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;

    void create(const std::string& path);
    bool tryCreate(const std::string& path);
    // Creates a new file at a name of the run's own (a temporary or pending file): a name left
    // there (a file, a link, a FIFO) is removed first, never followed nor emptied in place, and
    // the file is created exclusively.
    void createNew(const std::string& path);
    void openAppend(const std::string& path);
    // Writes to an open descriptor that the caller keeps and closes (a replacement's temporary
    // file); `path` names it in error reports.
    void attach(int fd, const std::string& path);
    bool isOpen() const { return fd_ >= 0; }
    // A text that fits in the buffer's free room is copied there inline: the programs write
    // many short lines.
    void write(std::string_view text) {
        if (text.empty()) return;  // (an empty view may have no data to copy from)
        if (text.size() < buf_.size() - used_) {
            std::memcpy(buf_.data() + used_, text.data(), text.size());
            used_ += text.size();
        } else {
            writeThrough(text);
        }
    }
    void writeLine(std::string_view text) {
        write(text);
        write("\r\n");
    }
    // For text made in place: `size` free bytes of the buffer to make it in, then added() for
    // the bytes made.  Null when the buffer has no more than `size` bytes free (nor a file), and
    // the text goes through write(): only write() fills the buffer and sends it, so the file is
    // sent in the same blocks either way.
    char* room(std::size_t size) { return fd_ >= 0 && size < buf_.size() - used_ ? buf_.data() + used_ : nullptr; }
    void added(std::size_t size) { used_ += size; }
    void flush();
    void close();

    // Sends the file's blocks on a second thread from here on: a full buffer is handed to that
    // thread and the caller goes on in another while it is written.  The file gets the same
    // bytes in the same writes.  A write that fails is reported (the same run-time error as
    // without it) when the caller next hands a block on, at waitForWrites(), or at close();
    // no block after it is written, and failedBlock() tells which block it was.  Only for a
    // regular file; false, and blocks are sent as before, where it does not apply or the
    // thread cannot be started.  Ended by close(), a new open and the destructor.
    bool startWriteBehind();
    // Blocks the second thread can be given before the writer waits for one to be written.
    static constexpr std::size_t kWriteBehindBlocks = 4;
    // Blocks handed on so far: the block being filled is block number blocksSent(), from 0.
    std::uint64_t blocksSent() const { return sent_; }
    // Waits until every block handed on has been written; reports a failed write as above.
    // Does nothing without the second thread.
    void waitForWrites();
    // The number of the block whose write failed, once one has; meaningless before.
    std::uint64_t failedBlock() const { return failedBlock_; }

private:
    struct WriteBehind;

    // Closes any file and sets up empty buffers for writing the one at `path`.
    void start(const std::string& path);
    void openWith(const std::string& path, int flags, Op op);
    // Ends the second thread, if any, once it has written what it was given.
    void stopWriteBehind();
    // flush() through the second thread: the buffer is handed on and another taken.
    void handOn();
    // Ends the run with the write that failed on the second thread.
    [[noreturn]] void failedBehind();
    // write() for a text that fills the buffer: the buffer is filled and sent as often as it
    // takes, and the rest of the text stays in the buffer.
    void writeThrough(std::string_view text);

    int fd_ = -1;
    bool ownsFd_ = false;
    std::string path_;
    // Allocated when the file is opened; sent whenever it is full, and at flush and close.
    PageBuffer buf_;
    std::size_t used_ = 0;
    Module module_ = Module::TextFile;
    std::uint64_t sent_ = 0, failedBlock_ = 0;
    std::unique_ptr<WriteBehind> behind_;

    friend class Printer;
};

// A file of fixed-size records, read and written one record at a time in file order.
class RecordFile {
public:
    explicit RecordFile(std::size_t recordSize) : recordSize_(recordSize) {}
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Opens an existing file asking for read and write access; false on any failure.
    bool tryOpen(const std::string& path);
    void open(const std::string& path);
    // Creates the file empty (replacing any file of that name).
    void create(const std::string& path);
    // Creates a new file at a name of the run's own, as TextWriter::createNew does.
    void createNew(const std::string& path);
    // Writes to an open descriptor that the caller keeps and closes (a replacement's temporary
    // file); `path` names it in error reports.
    void attach(int fd, const std::string& path);
    // For a file that is flushed to disk once it is complete (a replacement): from here on the
    // disk is set to writing what has been written every few megabytes, while the run goes on
    // writing, so that the flush at the end waits for the last part only.
    void writeBackEarly() { writeBackEarly_ = true; }
    // For a new file that is to hold at most `bytes`: its room on disk is allocated at once (a
    // large file is then written faster, and in one piece), and what is left unwritten is cut
    // off when the file is closed.
    void reserve(std::uint64_t bytes);
    // The size of the open file, as the file system has it (0 for a pipe or a terminal).
    std::uint64_t size() const;
    bool isOpen() const { return fd_ >= 0; }
    void close();

    // True once the read position has reached the end of the file.
    bool eof();
    // Reads one record; an incomplete record or a read at the end is error 100.
    void read(std::uint8_t* record) { std::memcpy(record, readInPlace(), recordSize_); }
    // The same, in place: the record's bytes in the read buffer, valid until the next read.
    const std::uint8_t* readInPlace() {
        if (inLen_ - inPos_ < recordSize_) refill();
        const std::uint8_t* record = in_.data() + inPos_;
        inPos_ += recordSize_;
        return record;
    }
    // Writes one record; a short write is error 101.
    void write(const std::uint8_t* record) { std::memcpy(appendRecords(1), record, recordSize_); }

    // Block access, for steps that go through a whole file: the whole records from the read
    // position on that one buffer holds (at most `maxRecords`, at least one), read in place and
    // valid until the next read; empty at the end of the file.  An incomplete last record is
    // error 100 once the whole records before it have been taken, as read() gives it.
    std::span<const std::uint8_t> readRecords(std::size_t maxRecords);
    // Room for `count` records (at most kRecordBlockBytes / record size) at the end of the output,
    // which the caller fills before the next write.
    std::uint8_t* appendRecords(std::size_t count) {
        const std::size_t bytes = count * recordSize_;
        if (outLen_ + bytes > outBuf_.size()) return makeRoom(bytes);
        std::uint8_t* at = reinterpret_cast<std::uint8_t*>(outBuf_.data()) + outLen_;
        outLen_ += bytes;
        return at;
    }
    // Writes `count` records given as their bytes, as `count` calls of write() would.
    void writeRecords(const std::uint8_t* records, std::size_t count);
    // Bytes of records read or written in one block.
    static constexpr std::size_t kRecordBlockBytes = 64 * 1024;

private:
    // Opens the path (an empty one: the standard stream standardFd) with empty buffers; false
    // with errno set when the open fails.
    bool openAs(const std::string& path, int flags, int standardFd);
    // Closes any file and sets up empty buffers for the one at `path`.
    void start(const std::string& path);
    bool fill();
    // Fills the buffer until it holds a whole record; error 100 when the file ends first.
    void refill();
    // appendRecords when the output buffer is not there yet or has no room: sends it first.
    std::uint8_t* makeRoom(std::size_t bytes);
    void flushOut();
    // Writes bytes to the file; a failure or a short write is error 101.
    void send(const void* data, std::size_t bytes);

    std::size_t recordSize_;
    int fd_ = -1;
    bool ownsFd_ = false;
    bool fromTerminal_ = false;  // standard input is a terminal: reads wait for a break too
    std::string path_;
    std::vector<std::uint8_t> in_;
    std::size_t inPos_ = 0, inLen_ = 0;
    std::size_t inBlock_ = kRecordBlockBytes;  // bytes read at a time: the largest block asked for
    // Records waiting to be written: the first outLen_ bytes; sent when full, at close and at
    // the end of the run.
    PageBuffer outBuf_;
    std::size_t outLen_ = 0;
    bool writeBackEarly_ = false;
    // Bytes written to the file since it was opened, how many of them the disk has been set to
    // writing, and how many were reserved (see reserve()).
    std::uint64_t written_ = 0, writingBack_ = 0, reserved_ = 0;
    // With early writeback, the disk is set to writing after every this many bytes: blocks of
    // 1 to 4 MB gave the shortest write and flush of a large file.
    static constexpr std::uint64_t kWriteBackBytes = 2 << 20;
};

// Writes all bytes to fd, retrying after interrupts; false when the system refuses or writes
// short.  Every file write of the suite goes through here.
bool writeAll(int fd, const void* data, std::size_t size);

}  // namespace korva
