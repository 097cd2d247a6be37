#include "common/name_index.hpp"

namespace korva {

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

}  // namespace korva
