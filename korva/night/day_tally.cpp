#include "korva/night/day_tally.hpp"

#include <algorithm>
#include <bit>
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

// The name's first 8 and last 4 bytes as numbers that order as the bytes do.
std::uint64_t orderedHead(const history::DayRow& r) {
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(headOf(r));
    return headOf(r);
}

std::uint32_t orderedTail(const history::DayRow& r) {
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap32(tailOf(r));
    return tailOf(r);
}

bool sameKey(const history::DayRow& a, const history::DayRow& b) {
    return a.day == b.day && a.nameLength == b.nameLength && headOf(a) == headOf(b) && tailOf(a) == tailOf(b);
}

bool before(const history::DayRow& a, const history::DayRow& b) {
    const std::uint64_t ha = orderedHead(a), hb = orderedHead(b);
    if (ha != hb) return ha < hb;
    const std::uint32_t ta = orderedTail(a), tb = orderedTail(b);
    if (ta != tb) return ta < tb;
    return a.nameLength != b.nameLength ? a.nameLength < b.nameLength : a.day < b.day;
}

// Rows read from the scratch file at a time.
constexpr std::size_t kBlockRows = 2048;

}  // namespace

DayTally::DayTally(std::size_t maxSlots, std::string scratchDirectory)
    : slots_(std::min(kFirstSize, maxSlots)), maxSlots_(maxSlots), scratchDirectory_(std::move(scratchDirectory)) {}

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
    if (4 * (used_ + 1) > 3 * slots_.size()) {
        if (slots_.size() < maxSlots_) grow();
        else spill();
    }
    history::DayRow& s = find(key);
    if (s.day == 0) {
        s = key;
        ++used_;
    }
    (upload ? s.uploads : s.downloads) += 1;
}

std::size_t DayTally::sortInPlace() {
    const auto end = std::remove_if(slots_.begin(), slots_.end(), [](const history::DayRow& s) { return s.day == 0; });
    std::sort(slots_.begin(), end, before);
    return static_cast<std::size_t>(end - slots_.begin());
}

void DayTally::spill() {
    if (!scratch_.isOpen()) scratch_.open(scratchDirectory_);
    const std::size_t n = sortInPlace();
    runs_.push_back({.offset = scratch_.size(), .count = n, .block = {}, .at = nullptr, .end = nullptr});
    scratch_.append(slots_.data(), n * sizeof(history::DayRow));
    std::fill(slots_.begin(), slots_.end(), history::DayRow{});
    used_ = 0;
}

history::DayRowSource& DayTally::sortedRows() {
    if (!sorted_) {
        const std::size_t n = sortInPlace();
        // The table's rows are the last run, taken where they are.
        Run own;
        own.at = slots_.data();
        own.end = slots_.data() + n;
        runs_.push_back(std::move(own));
        sorted_ = true;
    }
    return merge_;
}

bool DayTally::Merge::head(Run& run) {
    if (run.at != run.end) return true;
    if (run.count == 0) return false;
    const std::size_t n = std::min(run.count, kBlockRows);
    run.block.resize(n);
    tally_.scratch_.readAt(run.block.data(), n * sizeof(history::DayRow), run.offset);
    run.offset += n * sizeof(history::DayRow);
    run.count -= n;
    run.at = run.block.data();
    run.end = run.at + n;
    return true;
}

const history::DayRow* DayTally::Merge::next() {
    std::vector<Run>& runs = tally_.runs_;
    // The least key at the heads of the runs (there are few), with its counts from every run.
    Run* least = nullptr;
    for (Run& run : runs)
        if (head(run) && (least == nullptr || before(*run.at, *least->at))) least = &run;
    if (least == nullptr) return nullptr;
    row_ = *least->at++;
    for (Run& run : runs) {
        if (&run == least || !head(run) || !sameKey(*run.at, row_)) continue;
        row_.downloads += run.at->downloads;
        row_.uploads += run.at->uploads;
        ++run.at;
    }
    return &row_;
}

}  // namespace korva::cli
