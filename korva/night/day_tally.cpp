#include "korva/night/day_tally.hpp"

#include <algorithm>
#include <cstring>

namespace korva::cli {

namespace {

constexpr std::size_t kFirstSize = 1 << 12;

std::uint64_t headOf(const history::DayRow& r) {
    std::uint64_t v = 0;
    std::memcpy(&v, r.name.data(), 8);
    return v;
}

std::uint32_t tailOf(const history::DayRow& r) {
    std::uint32_t v = 0;
    std::memcpy(&v, r.name.data() + 8, 4);
    return v;
}

std::size_t slotOf(const history::DayRow& r, std::size_t mask) {
    std::uint64_t h = headOf(r) * 0x9E3779B97F4A7C15ull ^
                      (static_cast<std::uint64_t>(tailOf(r)) << 32 | r.day) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    return static_cast<std::size_t>(h) & mask;
}

bool sameKey(const history::DayRow& a, const history::DayRow& b) {
    return a.day == b.day && a.nameLength == b.nameLength && headOf(a) == headOf(b) && tailOf(a) == tailOf(b);
}

}  // namespace

DayTally::DayTally() : slots_(kFirstSize) {}

history::DayRow& DayTally::find(const history::DayRow& key) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = slotOf(key, mask);; i = (i + 1) & mask) {
        history::DayRow& s = slots_[i];
        if (s.day == 0 || sameKey(s, key)) return s;
    }
}

void DayTally::grow() {
    std::vector<history::DayRow> old(slots_.size() * 2);
    old.swap(slots_);
    for (const history::DayRow& s : old) {
        if (s.day != 0) find(s) = s;
    }
}

void DayTally::add(std::string_view name, std::uint32_t day, bool upload) {
    history::DayRow key;
    key.nameLength = static_cast<std::uint8_t>(std::min(name.size(), key.name.size()));
    std::memcpy(key.name.data(), name.data(), key.nameLength);
    key.day = day;
    if (4 * (used_ + 1) > 3 * slots_.size()) grow();
    history::DayRow& s = find(key);
    if (s.day == 0) {
        s = key;
        ++used_;
    }
    (upload ? s.uploads : s.downloads) += 1;
}

std::span<const history::DayRow> DayTally::sortRows() {
    if (!sorted_) {
        // The used slots moved to the front and sorted where they are.
        const auto end = std::remove_if(slots_.begin(), slots_.end(),
                                        [](const history::DayRow& s) { return s.day == 0; });
        std::sort(slots_.begin(), end, [](const history::DayRow& a, const history::DayRow& b) {
            const int byName = std::memcmp(a.name.data(), b.name.data(), a.name.size());
            if (byName != 0) return byName < 0;
            return a.nameLength != b.nameLength ? a.nameLength < b.nameLength : a.day < b.day;
        });
        sorted_ = true;
    }
    return {slots_.data(), used_};
}

}  // namespace korva::cli
