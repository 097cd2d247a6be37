// What the text reader, the text writer and the record file share: block sizes, the opening
// of a path as the programs name files, line-end masks, the reading of a block, the quiet
// threads of read-ahead and write-behind, and the closing of a descriptor.  Internal to
// platform/ (files.hpp is the interface).
#pragma once

#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/bytescan.hpp"
#include "platform/error.hpp"
#include "platform/files.hpp"
#include "platform/signals.hpp"

namespace korva::fileio {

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
int openPath(const std::string& path, int flags);

// The descriptor for a path as the programs name files: an empty path is the standard stream
// `standardFd` (not owned: it is never closed), any other is opened with `flags`.  -1 with errno
// set when the open fails.
int openOrStandard(const std::string& path, int flags, int standardFd, bool& owned);

// Creates a new file for writing at a name that belongs to the run (a temporary or pending
// file): whatever a killed run or anyone else left at the name is removed first (a link is
// removed, never followed; a file is never emptied in place), then the file is created with
// O_EXCL and O_NOFOLLOW, so that no write reaches another file through the name.  -1 with errno
// set when it cannot be made.
int createExclusive(const std::string& path, int access = O_WRONLY);

// Bit i set when byte i of the 64 at p is a CR, a LF or a character 26.
inline std::uint64_t lineEndMask64(const char* p) { return scan::equalAny64(p, '\r', '\n', kEndOfFileMark); }

// Finds the line ends of a block of `length` bytes into `ends`, 64 bytes to a mask word; bytes
// of the last word behind the data are not part of the file.
inline void findLineEnds(const char* bytes, std::size_t length, std::uint64_t* ends) {
    const std::size_t words = (length + 63) / 64;
    for (std::size_t w = 0; w < words; ++w) ends[w] = lineEndMask64(bytes + 64 * w);
    if (length % 64 != 0) ends[words - 1] &= (std::uint64_t{1} << (length % 64)) - 1;
}

// Before a read from a terminal (an empty path while the operator is at the keyboard): waits for
// input in a way a break signal ends, so that Ctrl-C, SIGTERM and SIGHUP end a run that waits
// for a line or a record from the terminal.
void awaitTerminalInput(int fd);

// One read() of the next block of a text file: at most `size` bytes and no more than `unread`
// (which it lowers), retried after interrupts, with the block's line ends.  Length 0 at the end
// of the data; error: the errno of a failed read, else 0.
struct BlockRead {
    std::size_t length = 0;
    int error = 0;
};
BlockRead readBlock(int fd, bool fromTerminal, std::uint64_t& unread, char* bytes, std::size_t size,
                    std::uint64_t* ends);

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

void closeFd(int& fd, bool owns);

// Closes a descriptor this object owns (see flushAndClose), ending the run when the close fails.
void closeOwned(int fd, Module module, const std::string& path);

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
    if (owns) closeOwned(closing, module, path);
}

}  // namespace korva::fileio
