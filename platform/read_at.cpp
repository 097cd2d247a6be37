#include "platform/read_at.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace korva {

int ReadAtFile::openForReading(const std::string& path) {
    release();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
