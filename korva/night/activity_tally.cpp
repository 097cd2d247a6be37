/*
 * Adds up log events in memory and turns them into sorted history rows at the end. A name becomes
 * a number through caller(), and that number, the day and the source are packed into one integer
 * key that finds the caller's counts in a hash table. Day counts live in a separate vector with
 * its own index. Both lookups remember their last answer, so a repeat skips the search. rows()
 * reads both halves, so threads feeding them must have finished first.
 */
#include "korva/night/activity_tally.hpp"

#include <algorithm>
#include <bit>

namespace korva::cli {

std::string isoOfDayNumber(std::uint32_t v) {
    std::string day = "0000-00-00";
    // Fills the digits from the right, stepping over the dashes at 4 and 7: 20261222 puts 2 at
    // index 9, 2 at 8, 2 at 6 and 1 at 5. Digits beyond the eighth are dropped.
    for (const int at : {9, 8, 6, 5, 3, 2, 1, 0}) {
        day[static_cast<std::size_t>(at)] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    return day;
}

namespace {

const char* sourceName(ActivityTally::Source s) {
    return s == ActivityTally::Source::Bbs ? history::kBbsSource : history::kFtpSource;
}

}  // namespace

ActivityTally::CallerId ActivityTally::caller(std::string_view name) {
    if (lastCaller_ != kNoCaller && callerNames_[lastCaller_] == name) return lastCaller_;
    auto it = callerIds_.find(name);
    if (it == callerIds_.end()) {
        // The new number is the name's index in callerNames_, taken before the append below; the
        // two must grow together, or numbers would lead to the wrong names.
        it = callerIds_.emplace(std::string(name), static_cast<CallerId>(callerNames_.size())).first;
        callerNames_.emplace_back(name);
    }
    lastCaller_ = it->second;
    return lastCaller_;
}

// The slot a key's search begins at: the key's bits spread by a multiplication, the top ones taken.
std::size_t ActivityTally::callerDaySlot(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> callerDayShift_);
}

void ActivityTally::growCallerDaySlots() {
    const std::size_t size = callerDaySlots_.empty() ? 64 : callerDaySlots_.size() * 2;
    // With 64 slots the shift is 58, which leaves the top 6 bits as a slot from 0 to 63. This and
    // the wrap by size - 1 need a power of two.
    callerDayShift_ = static_cast<unsigned>(64 - std::countr_zero(size));
    callerDaySlots_.assign(size, 0);
    for (std::size_t i = 0; i < callerDays_.size(); ++i) {
        std::size_t at = callerDaySlot(callerDays_[i].key);
        while (callerDaySlots_[at] != 0) at = (at + 1) & (size - 1);
        callerDaySlots_[at] = static_cast<std::uint32_t>(i + 1);
    }
}

ActivityTally::CallerCounts& ActivityTally::callerDay(CallerId caller, std::uint32_t day, Source source) {
    // The day has to fit in 31 bits or it would run into the caller's: 20261222 from Ftp gives
    // 40522445 in the low half.
    const std::uint64_t key = static_cast<std::uint64_t>(caller) << 32 | static_cast<std::uint64_t>(day) << 1 |
                              static_cast<std::uint64_t>(source);
    if (key == lastKey_) return *lastCounts_;
    // Growing before the search keeps an empty slot in the table, which ends the loop below for an
    // absent key. The first call gets 64 slots; with 48 entries held the table doubles, as 49 * 4
    // exceeds 64 * 3.
    if ((callerDays_.size() + 1) * 4 > callerDaySlots_.size() * 3) growCallerDaySlots();
    const std::size_t mask = callerDaySlots_.size() - 1;
    std::size_t at = callerDaySlot(key);
    while (callerDaySlots_[at] != 0 && callerDays_[callerDaySlots_[at] - 1].key != key) at = (at + 1) & mask;
    if (callerDaySlots_[at] == 0) {
        callerDays_.push_back({.key = key, .counts = {}});
        callerDaySlots_[at] = static_cast<std::uint32_t>(callerDays_.size());
    }
    lastKey_ = key;
    lastCounts_ = &callerDays_[callerDaySlots_[at] - 1].counts;
    return *lastCounts_;
}

ActivityTally::DayCounts& ActivityTally::dayCounts(std::uint32_t day) {
    if (day != lastDay_) {
        const auto [it, added] = dayIndex_.try_emplace(day, static_cast<std::uint32_t>(days_.size()));
        if (added) days_.push_back({.day = day});
        lastDay_ = day;
        // Kept as an index because push_back may move the elements; the returned reference
        // likewise holds only until another day is added.
        lastDayIndex_ = it->second;
    }
    return days_[lastDayIndex_];
}

void ActivityTally::callOfCaller(CallerId caller, std::uint32_t day) { ++callerDay(caller, day, Source::Bbs).calls; }

void ActivityTally::callOfDay(std::uint32_t day, int hour) {
    DayCounts& d = dayCounts(day);
    ++sourceDay(d, Source::Bbs).calls;
    // A call without a known hour still counts for its day, so the hours may add up to less.
    if (hour >= 0 && hour < 24) ++hourOf(d, hour).calls;
}

void ActivityTally::transferOfCaller(const Transfer& t) {
    if (t.aborted) {
        // Seen, and counted only as an aborted transfer of its day.
        callerDay(t.caller, t.day, t.source);
        return;
    }
    CallerCounts& c = callerDay(t.caller, t.day, t.source);
    if (t.upload) {
        ++c.uploads;
        c.bytesUp += t.bytes;
    } else {
        ++c.downloads;
        c.bytesDown += t.bytes;
    }
}

void ActivityTally::transferOfDay(const Transfer& t) {
    DayCounts& d = dayCounts(t.day);
    // Marks the source as seen before the aborted check, so a day with only aborted transfers
    // still gets a source row.
    SourceCounts& s = sourceDay(d, t.source);
    if (t.aborted) {
        ++s.aborted;
        return;
    }
    ++s.transfers;
    s.bytes += t.bytes;
    if (t.hour >= 0 && t.hour < 24) ++hourOf(d, t.hour).transfers;
}

history::Activity ActivityTally::rows() const {
    history::Activity out;
    // Callers by name (unsigned bytes), then day and source.
    std::vector<std::uint32_t> order(callerNames_.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [this](std::uint32_t a, std::uint32_t b) {
        return std::lexicographical_compare(
            callerNames_[a].begin(), callerNames_[a].end(), callerNames_[b].begin(), callerNames_[b].end(),
            [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
    });
    std::vector<std::uint32_t> rankOf(order.size());
    // Inverts order: if Max, Zoe and Amy are 0, 1 and 2, order is {2, 0, 1} and rankOf is {1, 2,
    // 0}.
    for (std::uint32_t r = 0; r < order.size(); ++r) rankOf[order[r]] = r;
    std::vector<std::pair<std::uint64_t, const CallerCounts*>> days;
    days.reserve(callerDays_.size());
    for (const CallerDay& d : callerDays_) {
        // With the rank in place of the caller's number, one integer comparison sorts by name,
        // then day, then Bbs before Ftp.
        const std::uint64_t ranked = static_cast<std::uint64_t>(rankOf[d.key >> 32]) << 32 | (d.key & 0xFFFFFFFFu);
        days.emplace_back(ranked, &d.counts);
    }
    std::sort(days.begin(), days.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    out.callers.reserve(days.size());
    for (const auto& [key, c] : days) {
        // The high half is now a rank, so order leads back to the caller's number.
        out.callers.push_back({.caller = callerNames_[order[key >> 32]],
                               .day = isoOfDayNumber(static_cast<std::uint32_t>(key & 0xFFFFFFFFu) >> 1),
                               .source = sourceName(static_cast<Source>(key & 1)),
                               .downloads = c->downloads,
                               .uploads = c->uploads,
                               .bytesDown = c->bytesDown,
                               .bytesUp = c->bytesUp,
                               .calls = c->calls});
    }
    std::vector<const DayCounts*> byDay(days_.size());
    for (std::size_t i = 0; i < days_.size(); ++i) byDay[i] = &days_[i];
    std::sort(byDay.begin(), byDay.end(), [](const DayCounts* a, const DayCounts* b) { return a->day < b->day; });
    for (const DayCounts* d : byDay) {
        const std::string iso = isoOfDayNumber(d->day);
        for (const Source source : {Source::Bbs, Source::Ftp}) {
            if ((d->sourcesSeen >> static_cast<unsigned>(source) & 1u) == 0) continue;
            const SourceCounts& s = d->sources[static_cast<std::size_t>(source)];
            out.sources.push_back({.day = iso,
                                   .source = sourceName(source),
                                   .transfers = s.transfers,
                                   .aborted = s.aborted,
                                   .bytes = s.bytes,
                                   .calls = s.calls});
        }
    }
    for (const DayCounts* d : byDay) {
        const std::string iso = isoOfDayNumber(d->day);
        for (int hour = 0; hour < 24; ++hour) {
            if ((d->hoursSeen >> static_cast<unsigned>(hour) & 1u) == 0) continue;
            const HourCounts& h = d->hours[static_cast<std::size_t>(hour)];
            out.hours.push_back({.day = iso, .hour = hour, .calls = h.calls, .transfers = h.transfers});
        }
    }
    return out;
}

}  // namespace korva::cli
