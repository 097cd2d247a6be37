#include "platform/read_at.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace korva {

int ReadAtFile::openForReading(const std::string& path) {
    release();
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer; the caller sees regular()
    // false and refuses it before reading.  (A regular file reads as ever.)
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return err;
    }
    fd_ = fd;
    regular_ = S_ISREG(st.st_mode);
    device_ = static_cast<std::uint64_t>(st.st_dev);
    inode_ = static_cast<std::uint64_t>(st.st_ino);
    size_ = static_cast<std::int64_t>(st.st_size);
    return 0;
}

void ReadAtFile::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::int64_t ReadAtFile::readAt(char* out, std::size_t n, std::int64_t offset) {
    for (;;) {
        const ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(offset));
        if (got >= 0 || errno != EINTR) return got;
    }
}

}  // namespace korva
