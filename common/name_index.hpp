// The file table's index of names: which entry holds a given name, found in a few steps instead
// of a search through up to 2800 entries for every line of the download list.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/text.hpp"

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
    std::array<std::int16_t, kSlots> slots_{};
    std::array<Key, kCapacity> keys_{};  // the key of each noted entry
    int noted_ = 0;
};

}  // namespace korva
