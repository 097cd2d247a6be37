#include "korva/night/day_tally.hpp"

#include <algorithm>
#include <tuple>

namespace korva::cli {

namespace {

constexpr std::size_t kFirstSize = 1 << 12;

std::size_t slotOf(std::uint64_t head, std::uint32_t tail, std::uint32_t day, std::size_t mask) {
    std::uint64_t h = head * 0x9E3779B97F4A7C15ull ^
                      (static_cast<std::uint64_t>(tail) << 32 | day) * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    return static_cast<std::size_t>(h) & mask;
}

}  // namespace

DayTally::DayTally() : slots_(kFirstSize) {}

DayTally::Slot& DayTally::find(std::uint64_t head, std::uint32_t tail, std::uint8_t length, std::uint32_t day) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = slotOf(head, tail, day, mask);; i = (i + 1) & mask) {
        Slot& s = slots_[i];
        if (s.day == 0 || (s.day == day && s.head == head && s.tail == tail && s.length == length)) return s;
    }
}

void DayTally::grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& s : old) {
        if (s.day != 0) find(s.head, s.tail, s.length, s.day) = s;
    }
}

void DayTally::add(std::string_view name, std::uint32_t day, bool upload, std::int64_t bytes) {
    std::uint64_t head = 0;
    std::uint32_t tail = 0;
    const std::size_t n = std::min<std::size_t>(name.size(), 12);
    for (std::size_t k = 0; k < 8; ++k) head = head << 8 | (k < n ? static_cast<unsigned char>(name[k]) : 0);
    for (std::size_t k = 8; k < 12; ++k) tail = tail << 8 | (k < n ? static_cast<unsigned char>(name[k]) : 0);
    if (2 * (used_ + 1) > slots_.size()) grow();
    Slot& s = find(head, tail, static_cast<std::uint8_t>(n), day);
    if (s.day == 0) {
        s = {.head = head,
             .tail = tail,
             .length = static_cast<std::uint8_t>(n),
             .day = day,
             .downloads = 0,
             .uploads = 0,
             .bytes = 0};
        ++used_;
    }
    (upload ? s.uploads : s.downloads) += 1;
    s.bytes += bytes;
}

std::vector<DayTally::Row> DayTally::rows() const {
    // The used slots are copied out and sorted as values: sorting pointers into the table would
    // chase them all over it.
    std::vector<Slot> used;
    used.reserve(used_);
    for (const Slot& s : slots_)
        if (s.day != 0) used.push_back(s);
    std::sort(used.begin(), used.end(), [](const Slot& a, const Slot& b) {
        return std::tie(a.head, a.tail, a.length, a.day) < std::tie(b.head, b.tail, b.length, b.day);
    });
    std::vector<Row> out;
    out.reserve(used.size());
    for (const Slot& s : used) {
        Row row{.name = std::string(s.length, '\0'),
                .day = s.day,
                .downloads = s.downloads,
                .uploads = s.uploads,
                .bytes = s.bytes};
        for (std::size_t k = 0; k < s.length; ++k)
            row.name[k] = static_cast<char>(k < 8 ? s.head >> (8 * (7 - k)) : s.tail >> (8 * (11 - k)));
        out.push_back(std::move(row));
    }
    return out;
}

}  // namespace korva::cli
