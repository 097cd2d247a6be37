#include "platform/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "platform/bytescan.hpp"
#include "platform/files.hpp"

namespace korva::fileio {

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

int createExclusive(const std::string& path, int access) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(path.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        if (errno == EINTR) continue;
        if (errno != EEXIST) return -1;
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            if (errno == EPERM) errno = EISDIR;  // a directory at the name
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

// The descriptor for a path as the programs name files: an empty path is the standard stream
// `standardFd` (not owned: it is never closed), any other is opened with `flags`.  -1 with errno
// set when the open fails.
int openOrStandard(const std::string& path, int flags, int standardFd, bool& owned) {
    owned = !path.empty();
    return path.empty() ? standardFd : openPath(path, flags);
}

// Before a read from a terminal (an empty path while the operator is at the keyboard): waits for
// input in a way a break signal ends, so that Ctrl-C, SIGTERM and SIGHUP end a run that waits
// for a line or a record from the terminal.
void awaitTerminalInput(int fd) {
    while (waitForInput(fd, -1) != Wait::Ready) {}
}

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

void closeFd(int& fd, bool owns) {
    if (fd >= 0 && owns) ::close(fd);
    fd = -1;
}

void closeOwned(int fd, Module module, const std::string& path) {
    if (::close(fd) != 0 && errno != EINTR) failFile(module, Op::Close, path, errno);
}

}  // namespace korva::fileio

namespace korva {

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

}  // namespace korva
