// A 64-bit hash of bytes, for recognising a file's contents again (not for security).  The
// bytes are taken eight at a time as little-endian words, so the value is the same on every
// machine and is kept in files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korva {

class Hasher {
public:
    void add(std::string_view bytes);
    // The hash of everything added so far (adding may go on afterwards).
    std::uint64_t value() const;

private:
    std::uint64_t state_ = 0x243F6A8885A308D3ull;
    std::uint64_t length_ = 0;
    unsigned char pending_[8] = {};
    std::size_t pendingCount_ = 0;
};

inline std::uint64_t hashBytes(std::string_view bytes) {
    Hasher h;
    h.add(bytes);
    return h.value();
}

}  // namespace korva
