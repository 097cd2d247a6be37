// A scratch file: an anonymous file in a directory (it has no name, so nothing can be put in its
// place and nothing is left behind when the process ends, however it ends), appended to and read
// back at offsets, for a working set that is not to stay in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace korva {

class ScratchFile {
public:
    ScratchFile() = default;
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // Opens a new empty scratch file in `directory`; a failure throws RunError.
    void open(const std::string& directory);
    // Appends the bytes; a failure or a short write throws RunError.
    void append(const void* data, std::size_t size);
    std::uint64_t size() const { return size_; }
    // Reads `size` bytes at `offset` (all of them before the end); a failure throws RunError.
    void readAt(void* out, std::size_t size, std::uint64_t offset);

private:
    int fd_ = -1;
    std::string directory_;
    std::uint64_t size_ = 0;
};

}  // namespace korva
