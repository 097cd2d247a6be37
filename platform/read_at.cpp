#include "platform/read_at.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error.hpp"
#include "platform/files.hpp"

namespace korva {

namespace {

// Bytes asked of one copy_file_range: the kernel copies up to about 2 GiB a call.
constexpr std::size_t kKernelCopyBytes = std::size_t{1} << 30;
// The buffer of a copy read and written (the kernel's copy needs none).
constexpr std::size_t kCopyBufferBytes = 64 * 1024;

}  // namespace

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
    path_ = path;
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

void ReadAtFile::copyToNewFile(const std::string& target) {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) failFile(Module::TextFile, Op::Read, path_, errno);
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) failFile(Module::TextFile, Op::Create, target, errno);
    const auto fail = [&](Op op, const std::string& path, int err) {
        ::close(out);
        ::unlink(target.c_str());
        failFile(Module::TextFile, op, path, err);
    };
    // Inside the kernel, from the source's first byte (its file offset is left alone).  A copy
    // that the kernel refuses (EXDEV, EINVAL, ENOSYS, EOPNOTSUPP: another file system, or one
    // or a kernel without it) or that fails goes on by read and write from where it stopped,
    // which names the file at fault; so does one that ends early, as it does for files whose
    // size the system does not know (those of /proc).
    off_t from = 0;
    for (;;) {
        const ssize_t n = ::copy_file_range(fd_, &from, out, nullptr, kKernelCopyBytes, 0);
        if (n > 0 || (n < 0 && errno == EINTR)) continue;
        break;
    }
    char buffer[kCopyBufferBytes];
    for (;;) {
        const std::int64_t n = readAt(buffer, sizeof buffer, from);
        if (n < 0) fail(Op::Read, path_, errno);
        if (n == 0) break;
        if (!writeAll(out, buffer, static_cast<std::size_t>(n))) fail(Op::Write, target, errno);
        from += static_cast<off_t>(n);
    }
    if (::close(out) != 0) {
        const int err = errno;
        ::unlink(target.c_str());
        failFile(Module::TextFile, Op::Close, target, err);
    }
}

}  // namespace korva
