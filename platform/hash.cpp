/*
 * Folds input into a 64-bit state word by word; value() finishes a copy, leaving the state
 * untouched. Changing a constant or step invalidates hashes already kept in files.
 */
#include "platform/hash.hpp"

#include <bit>
#include <cstring>

namespace korva {

namespace {

constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;

std::uint64_t loadLittle(const unsigned char* p) {
    std::uint64_t w = 0;
    // Shifting from p[7] down leaves p[0] lowest whatever the machine's byte order: 01 02 and six
    // zeros give 0x0201.
    for (int i = 7; i >= 0; --i) w = w << 8 | p[i];
    return w;
}

std::uint64_t mixWord(std::uint64_t state, std::uint64_t word) {
    state ^= word * 0xC2B2AE3D27D4EB4Full;
    state = std::rotl(state, 29) * kMultiplier;
    return state;
}

std::uint64_t finish(std::uint64_t h) {
    // Every step is reversible (both multipliers are odd), so different inputs stay different.
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

}  // namespace

void Hasher::add(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    length_ += n;
    while (pendingCount_ > 0 && pendingCount_ < 8 && n > 0) {
        pending_[pendingCount_++] = *p++;
        --n;
    }
    if (pendingCount_ == 8) {
        state_ = mixWord(state_, loadLittle(pending_));
        pendingCount_ = 0;
    }
    for (; n >= 8; p += 8, n -= 8) state_ = mixWord(state_, loadLittle(p));
    std::memcpy(pending_, p, n);
    pendingCount_ = n;
}

std::uint64_t Hasher::value() const {
    std::uint64_t h = state_;
    if (pendingCount_ > 0) {
        unsigned char last[8] = {};
        std::memcpy(last, pending_, pendingCount_);
        h = mixWord(h, loadLittle(last));
    }
    // The length separates tails that zero padding makes equal, such as "a" and "a" plus a zero
    // byte.
    return finish(h ^ length_ * kMultiplier);
}

}  // namespace korva
