// The file table's index of names: which entry holds a given name, found in a few steps instead
// of a search through up to 2800 entries for every line of the download list, and the counts of
// those entries while the list is counted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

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
    // Notes `name` as the name of entry size(), whose count is `downloads`; there must be room
    // (size() < kCapacity).
    void add(const CountedString<12>& name, std::int16_t downloads);
    // The first noted entry whose name equals `name`, or -1.
    int find(const CountedString<12>& name) const {
        const Slot& slot = slotFor(keyOf(name));
        return slot.rest == 0 ? -1 : entryOf(slot);
    }
    // Adds `increment` to the count kept for the first entry named `name`, saturating at the
    // limits of 16 bits; false, and nothing changed, when no noted entry has that name.
    bool addToCount(const CountedString<12>& name, std::int16_t increment) {
        Slot& slot = slotFor(keyOf(name));
        if (slot.rest == 0) return false;
        slot.rest = (slot.rest & ~kCountBits) | countBits(saturatingAdd(countOf(slot), increment));
        return true;
    }
    // Calls f(entry, count) for every entry whose name the index holds, with the count kept.
    template <typename F>
    void forEachCount(F f) const {
        for (const Slot& slot : slots_)
            if (slot.rest != 0) f(entryOf(slot), countOf(slot));
    }

private:
    // A name's characters and its length packed into two words, the bytes behind the length
    // left out: characters 1-8 in `head`; 9-12 in the low 32 bits of `rest`, the length in the 4
    // bits above them.  Two names are equal exactly when their keys are.
    struct Key {
        std::uint64_t head = 0, rest = 0;
    };
    static Key keyOf(const CountedString<12>& name) {
        const std::size_t length = name.size();
        Key key;
        key.head = scan::prefixWord<8>(name.chars.data(), length < 8 ? length : 8);
        key.rest = scan::prefixWord<4>(name.chars.data() + 8, length > 8 ? length - 8 : 0) |
                   static_cast<std::uint64_t>(length) << 32;
        return key;
    }

    // A slot holds the whole key, the entry + 1 in bits 36-47 of `rest` (0 marks a free slot:
    // the entry + 1 of a slot in use is never 0) and the entry's count in bits 48-63.  A lookup
    // is then one 16-byte load and two compares, and a line is counted in the slot itself: the
    // lookup never goes to the table, whose 60 KB would otherwise have to stay in the cache
    // beside the index while a list of a million lines streams through it.
    struct Slot {
        std::uint64_t head = 0, rest = 0;
    };
    static constexpr int kEntryShift = 36, kCountShift = 48;
    static constexpr std::uint64_t kKeyBits = (std::uint64_t{1} << kEntryShift) - 1;
    static constexpr std::uint64_t kCountBits = ~std::uint64_t{0} << kCountShift;
    static_assert(kCapacity < (1 << (kCountShift - kEntryShift)), "entry + 1 fits in its bits");
    static int entryOf(const Slot& s) { return static_cast<int>((s.rest >> kEntryShift) & 0xFFF) - 1; }
    static std::int16_t countOf(const Slot& s) {
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(s.rest >> kCountShift));
    }
    static std::uint64_t countBits(std::int16_t count) {
        return static_cast<std::uint64_t>(static_cast<std::uint16_t>(count)) << kCountShift;
    }

    // Open addressing with linear probing over 8192 slots (under 35% full with 2800 names, so a
    // probe sequence stays short, mostly within one cache line).  The slot is the top 13 bits of
    // a multiplicative hash: the second word is multiplied by a large odd constant and folded
    // into the first, and the result multiplied by another (2^64 divided by the golden ratio).
    // A product's top bits depend on every bit of the factor, so every character reaches them,
    // and names that differ in one character only, as F000123.ZIP and F000124.ZIP do, land in
    // unrelated slots.
    static constexpr int kSlotBits = 13;
    static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
    static std::size_t home(const Key& k) {
        const std::uint64_t h = (k.head ^ (k.rest * 0xC2B2AE3D27D4EB4Full)) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(h >> (64 - kSlotBits));
    }
    // The slot that holds the key, or the free slot where it would go.
    const Slot& slotFor(const Key& key) const {
        for (std::size_t s = home(key);; s = (s + 1) & (kSlots - 1)) {
            const Slot& slot = slots_[s];
            if (slot.rest == 0 || (slot.head == key.head && (slot.rest & kKeyBits) == key.rest)) return slot;
        }
    }
    Slot& slotFor(const Key& key) { return const_cast<Slot&>(std::as_const(*this).slotFor(key)); }

    std::array<Slot, kSlots> slots_{};
    int noted_ = 0;
};

}  // namespace korva
