#include "common/name_index.hpp"

#include <algorithm>

#include "platform/bytescan.hpp"

namespace korva {

static_assert(std::has_single_bit(std::size_t{8192}), "slots are chosen by masking the hash");

NameIndex::Key NameIndex::keyOf(const CountedString<12>& name) {
    // Characters 1-8 in the low word, 9-12 and the length (in the top byte) in the high one.
    const std::size_t length = name.size();
    Key key;
    key.low = scan::prefixWord<8>(name.chars.data(), std::min<std::size_t>(length, 8));
    key.high = scan::prefixWord<4>(name.chars.data() + 8, length > 8 ? length - 8 : 0) |
               static_cast<std::uint64_t>(length) << 56;
    return key;
}

std::size_t NameIndex::slotOf(const Key& key) {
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

void NameIndex::clear() {
    slots_.fill(0);
    noted_ = 0;
}

void NameIndex::add(const CountedString<12>& name) {
    const Key key = keyOf(name);
    const int entry = noted_++;
    keys_[static_cast<std::size_t>(entry)] = key;
    for (std::size_t slot = slotOf(key);; slot = (slot + 1) & (kSlots - 1)) {
        const std::int16_t held = slots_[slot];
        if (held == 0) {
            slots_[slot] = static_cast<std::int16_t>(entry + 1);
            return;
        }
        if (keys_[static_cast<std::size_t>(held - 1)] == key) return;  // the first entry of a name stays
    }
}

int NameIndex::find(const CountedString<12>& name) const {
    const Key key = keyOf(name);
    for (std::size_t slot = slotOf(key);; slot = (slot + 1) & (kSlots - 1)) {
        const std::int16_t held = slots_[slot];
        if (held == 0) return -1;
        if (keys_[static_cast<std::size_t>(held - 1)] == key) return held - 1;
    }
}

}  // namespace korva
