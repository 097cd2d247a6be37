#include "korva/night/activity_tally.hpp"

#include <algorithm>
#include <tuple>

namespace korva::cli {

std::string isoOfDayNumber(std::uint32_t v) {
    std::string day = "0000-00-00";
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

ActivityTally::CallerCounts& ActivityTally::callerDay(std::string_view caller, std::uint32_t day, Source source) {
    auto it = callerIds_.find(caller);
    if (it == callerIds_.end()) {
        it = callerIds_.emplace(std::string(caller), static_cast<std::uint32_t>(callerNames_.size())).first;
        callerNames_.emplace_back(caller);
    }
    const std::uint64_t key = static_cast<std::uint64_t>(it->second) << 32 | static_cast<std::uint64_t>(day) << 1 |
                              static_cast<std::uint64_t>(source);
    return callerDays_[key];
}

void ActivityTally::call(std::string_view caller, std::uint32_t day, int hour) {
    ++callerDay(caller, day, Source::Bbs).calls;
    ++sourceDays_[{day, Source::Bbs}].calls;
    if (hour >= 0) ++hours_[{day, hour}].calls;
}

void ActivityTally::transfer(const Transfer& t) {
    CallerCounts& c = callerDay(t.caller, t.day, t.source);
    SourceCounts& s = sourceDays_[{t.day, t.source}];
    if (t.aborted) {
        ++s.aborted;
        return;
    }
    ++s.transfers;
    s.bytes += t.bytes;
    if (t.upload) {
        ++c.uploads;
        c.bytesUp += t.bytes;
    } else {
        ++c.downloads;
        c.bytesDown += t.bytes;
    }
    if (t.hour >= 0) ++hours_[{t.day, t.hour}].transfers;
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
    for (std::uint32_t r = 0; r < order.size(); ++r) rankOf[order[r]] = r;
    std::vector<std::pair<std::uint64_t, const CallerCounts*>> days;
    days.reserve(callerDays_.size());
    for (const auto& [key, counts] : callerDays_) {
        const std::uint64_t ranked = static_cast<std::uint64_t>(rankOf[key >> 32]) << 32 | (key & 0xFFFFFFFFu);
        days.emplace_back(ranked, &counts);
    }
    std::sort(days.begin(), days.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    out.callers.reserve(days.size());
    for (const auto& [key, c] : days) {
        out.callers.push_back({.caller = callerNames_[order[key >> 32]],
                               .day = isoOfDayNumber(static_cast<std::uint32_t>(key & 0xFFFFFFFFu) >> 1),
                               .source = sourceName(static_cast<Source>(key & 1)),
                               .downloads = c->downloads,
                               .uploads = c->uploads,
                               .bytesDown = c->bytesDown,
                               .bytesUp = c->bytesUp,
                               .calls = c->calls});
    }
    for (const auto& [key, s] : sourceDays_) {
        out.sources.push_back({.day = isoOfDayNumber(key.first),
                               .source = sourceName(key.second),
                               .transfers = s.transfers,
                               .aborted = s.aborted,
                               .bytes = s.bytes,
                               .calls = s.calls});
    }
    for (const auto& [key, h] : hours_)
        out.hours.push_back(
            {.day = isoOfDayNumber(key.first), .hour = key.second, .calls = h.calls, .transfers = h.transfers});
    return out;
}

}  // namespace korva::cli
