// The index of the file table's names for the download list's lookup: which entry holds a name.
//
// A name of up to 12 characters and its length are packed into two 64-bit words (characters 1-8;
// characters 9-12 and the length), and each slot of the index holds those two words and the
// entry's position beside the length.  A probe is then one 16-byte load and two compares: the
// name is never looked up in the table itself, which matters when a list of a million lines asks
// for a name on every line.
//
// Open addressing with linear probing over 8192 slots (the table holds at most 2800 names, so at
// most a third of the slots are in use and a probe sequence is short).  The slot of a key is the
// top 13 bits of a multiplicative hash of its two words: multiplying by an odd constant carries
// every character into the top bits, so names that differ in one character only, as F000123.ZIP
// and F000124.ZIP do, still land far apart.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "common/text.hpp"

namespace korva {

class NameSlots {
public:
    static constexpr int kSlotBits = 13;
    static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;

    // A name packed as two words; the characters behind the length count as zero bytes.
    struct Key {
        std::uint64_t head = 0;  // characters 1-8
        std::uint64_t rest = 0;  // characters 9-12 in the low 32 bits, the length above them
        bool operator==(const Key&) const = default;
    };

    // The key of 12 characters at `chars`, all of them part of the name (a name from the
    // download list, which is blank-filled to 12).
    static Key keyOfTwelve(const char* chars) {
        Key k;
        std::uint32_t tail = 0;
        std::memcpy(&k.head, chars, 8);
        std::memcpy(&tail, chars + 8, 4);
        k.rest = tail | std::uint64_t{12} << 32;
        return k;
    }
    static Key keyOf(const CountedString<12>& name) {
        const std::size_t length = name.size();
        if (length == 12) return keyOfTwelve(name.chars.data());
        char chars[12] = {};
        std::memcpy(chars, name.chars.data(), length);
        Key k = keyOfTwelve(chars);
        k.rest = (k.rest & 0xFFFFFFFFu) | static_cast<std::uint64_t>(length) << 32;
        return k;
    }

    NameSlots() { clear(); }
    void clear() { slots_.fill(Slot{}); }

    // The entry that holds the name, or -1.
    int find(const Key& key) const {
        for (std::size_t s = slotOf(key);; s = (s + 1) & (kSlots - 1)) {
            const Slot& slot = slots_[s];
            if (slot.rest == 0) return -1;
            if (slot.head == key.head && (slot.rest & kKeyBits) == key.rest) return entryOf(slot);
        }
    }

    // The entry that holds the name; when none does, `entry` is recorded for it and -1 returned.
    // The first entry recorded for a name stays: later ones of the same name are not indexed.
    int findOrAdd(const Key& key, int entry) {
        for (std::size_t s = slotOf(key);; s = (s + 1) & (kSlots - 1)) {
            Slot& slot = slots_[s];
            if (slot.rest == 0) {
                slot.head = key.head;
                slot.rest = key.rest | static_cast<std::uint64_t>(entry + 1) << kEntryShift;
                return -1;
            }
            if (slot.head == key.head && (slot.rest & kKeyBits) == key.rest) return entryOf(slot);
        }
    }

private:
    // A slot: the key, and in the top 16 bits of `rest` the entry + 1 (0 marks a free slot: the
    // position of a slot in use is never 0).
    struct Slot {
        std::uint64_t head = 0, rest = 0;
    };
    static constexpr int kEntryShift = 48;
    static constexpr std::uint64_t kKeyBits = (std::uint64_t{1} << kEntryShift) - 1;

    static int entryOf(const Slot& s) { return static_cast<int>(s.rest >> kEntryShift) - 1; }
    static std::size_t slotOf(const Key& k) {
        const std::uint64_t h = (k.head ^ (k.rest * 0xC2B2AE3D27D4EB4Full)) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(h >> (64 - kSlotBits));
    }

    std::array<Slot, kSlots> slots_{};
};

}  // namespace korva
