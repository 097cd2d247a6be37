// A file read at offsets of the caller's choosing (pread), for readers that share a file out in
// parts or come back to where they stopped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace korva {

class ReadAtFile {
public:
    ReadAtFile() = default;
    ~ReadAtFile() { release(); }
    ReadAtFile(const ReadAtFile&) = delete;
    ReadAtFile& operator=(const ReadAtFile&) = delete;

    // Opens `path` for reading and looks at what it is: 0, or the errno of the failure (nothing
    // is then held).
    int openForReading(const std::string& path);
    bool isOpen() const { return fd_ >= 0; }
    void release();

    bool regular() const { return regular_; }
    std::uint64_t device() const { return device_; }
    std::uint64_t inode() const { return inode_; }
    std::int64_t size() const { return size_; }

    // Reads up to `n` bytes at `offset`: how many (0 at the end), or -1 with errno set.
    std::int64_t readAt(char* out, std::size_t n, std::int64_t offset);

private:
    int fd_ = -1;
    bool regular_ = false;
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
    std::int64_t size_ = 0;
};

}  // namespace korva
