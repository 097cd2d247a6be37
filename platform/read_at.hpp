// A file read at offsets of the caller's choosing (pread), for readers that share a file out in
// parts or come back to where they stopped, or copied whole into a new file.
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

    // Copies the whole file, from its first byte to its end as it is now, into a new file at
    // `target` with this file's permission bits (less the umask), not waiting for the disk.
    // The target is created exclusively and never through a link: a name already there, a
    // link included, is refused (Op::Create, EEXIST).  The bytes are copied inside the kernel
    // where it can, and read and written otherwise.  A failure is a RunError of Module::TextFile
    // naming the file at fault (Op::Read the source, Op::Create, Op::Write or Op::Close the
    // target), and a target that was created is removed again.
    void copyToNewFile(const std::string& target);

private:
    std::string path_;
    int fd_ = -1;
    bool regular_ = false;
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
    std::int64_t size_ = 0;
};

}  // namespace korva
