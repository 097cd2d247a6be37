/*
 * Backs SortedRuns with disk space: open() makes a nameless file, append() extends it and readAt()
 * fetches bytes at offsets noted earlier from size().
 */
#include "platform/scratch_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/error.hpp"
#include "platform/files.hpp"

namespace korva {

ScratchFile::~ScratchFile() {
    if (fd_ >= 0) ::close(fd_);
}

void ScratchFile::open(const std::string& directory) {
    directory_ = directory;
    fd_ = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // EISDIR comes from kernels that do not know O_TMPFILE and see only a directory opened for
    // writing.
    if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without anonymous files: a new name, taken away at once.
        std::string pattern = directory + "/.korva-scratch-XXXXXX";
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ >= 0) ::unlink(pattern.c_str());
    }
    if (fd_ < 0) failFile(Module::RecordFile, Op::Create, directory + " (a scratch file in it)", errno);
    size_ = 0;
}

void ScratchFile::append(const void* data, std::size_t size) {
    if (!writeAll(fd_, data, size))
        failFile(Module::RecordFile, Op::Write, directory_ + " (a scratch file in it)", errno);
    size_ += size;
}

void ScratchFile::readAt(void* out, std::size_t size, std::uint64_t offset) {
    auto* at = static_cast<char*>(out);
    while (size > 0) {
        // pread leaves the descriptor's position alone, so a later append still lands at the end.
        // Short reads continue: 60 of 100 bytes at offset 40 leave 40 at offset 100.
        const ssize_t got = ::pread(fd_, at, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        // Zero means end of file, which sets no errno, so 0 is reported instead of a stale value.
        if (got <= 0)
            failFile(Module::RecordFile, Op::Read, directory_ + " (a scratch file in it)", got < 0 ? errno : 0);
        at += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
}

}  // namespace korva
