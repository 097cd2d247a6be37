/*
 * Resets the name index and enters names with their starting counts.
 */
#include "common/name_index.hpp"

namespace korva {

void NameIndex::clear() {
    slots_.fill(Slot{});
    noted_ = 0;
}

void NameIndex::add(const CountedString<12>& name, std::int16_t downloads) {
    const Key key = keyOf(name);
    // Advances even for a repeated name, so later numbers still match table positions.
    const int entry = noted_++;
    Slot& slot = slotFor(key);
    if (slot.rest != 0) return;  // the first entry of a name stays
    slot.head = key.head;
    slot.rest = key.rest | static_cast<std::uint64_t>(entry + 1) << kEntryShift | countBits(downloads);
}

}  // namespace korva
