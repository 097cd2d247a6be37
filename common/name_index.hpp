// The file table's index of names: which entry holds a given name, found in a few steps instead
// of a search through up to 2800 entries for every line of the download list.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "common/text.hpp"
#include "platform/bytescan.hpp"

namespace korva {

// Entries are noted in table order, 0, 1, 2, ...; a name noted again is not indexed a second
// time, so a lookup gives the first entry of the name, as a search from the table's start would.
class NameIndex {
public:
    static constexpr int kCapacity = 2800;

    void clear();
    // How many entries are noted.
    int size() const { return noted_; }
    // Notes `name` as the name of entry size(); there must be room (size() < kCapacity).
    void add(const CountedString<12>& name);
    // The first noted entry whose name equals `name`, or -1.
    int find(const CountedString<12>& name) const;

private:
    // A name's characters and its length packed into two words, the bytes behind the length
    // left out: two names are equal exactly when their keys are, and a key is hashed and
    // compared with a few word operations.
    struct Key {
        std::uint64_t low = 0, high = 0;
        bool operator==(const Key&) const = default;
    };
    static Key keyOf(const CountedString<12>& name);
    static std::size_t slotOf(const Key& key);

    // Open addressing with linear probing over 8192 slots (under 35% full with 2800 names, so
    // a probe sequence stays short).  A slot holds entry + 1; 0 marks a free slot.
    static constexpr std::size_t kSlots = 8192;
    static_assert(std::has_single_bit(kSlots), "slots are chosen by masking the hash");
    std::array<std::int16_t, kSlots> slots_{};
    std::array<Key, kCapacity> keys_{};  // the key of each noted entry
    int noted_ = 0;
};

// The lookup runs once for every line of the download list: it is inlined where it is used.

inline NameIndex::Key NameIndex::keyOf(const CountedString<12>& name) {
    // Characters 1-8 in the low word, 9-12 and the length (in the top byte) in the high one.
    const std::size_t length = name.size();
    Key key;
    key.low = scan::prefixWord<8>(name.chars.data(), std::min<std::size_t>(length, 8));
    key.high = scan::prefixWord<4>(name.chars.data() + 8, length > 8 ? length - 8 : 0) |
               static_cast<std::uint64_t>(length) << 56;
    return key;
}

inline std::size_t NameIndex::slotOf(const Key& key) {
    // Each word is multiplied by a large odd constant (the first is 2^64 divided by the golden
    // ratio), so that every character changes the high bits of the product; a multiplication
    // between two xor-shifts, as in the finishing step of the SplitMix64 generator, then brings
    // the high bits down into the low ones that choose the slot.  Names that differ in one late
    // character land in unrelated slots, not in neighbouring ones.
    std::uint64_t h = key.low * 0x9E3779B97F4A7C15ull ^ key.high * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<std::size_t>(h) & (kSlots - 1);
}

inline int NameIndex::find(const CountedString<12>& name) const {
    const Key key = keyOf(name);
    for (std::size_t slot = slotOf(key);; slot = (slot + 1) & (kSlots - 1)) {
        const std::int16_t held = slots_[slot];
        if (held == 0) return -1;
        if (keys_[static_cast<std::size_t>(held - 1)] == key) return held - 1;
    }
}

}  // namespace korva
