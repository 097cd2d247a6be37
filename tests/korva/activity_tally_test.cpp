// The activity tally's rows against a plain count in ordered maps, over calls and transfers of
// both sources, unknown hours, aborted transfers and callers and days that come back.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "korva/night/activity_tally.hpp"

namespace korva::test {
namespace {

using cli::ActivityTally;
using Source = ActivityTally::Source;

struct Event {
    bool call = false;
    std::string caller;
    std::uint32_t day = 0;
    int hour = -1;
    Source source = Source::Bbs;
    bool upload = false, aborted = false;
    std::int64_t bytes = 0;
};

struct Rows {
    std::vector<std::string> callers, sources, hours;
};

std::string sourceText(Source s) { return s == Source::Bbs ? "bbs" : "ftp"; }

Rows rowsOf(const history::Activity& a) {
    Rows r;
    for (const auto& c : a.callers)
        r.callers.push_back(c.caller + "," + c.day + "," + c.source + "," + std::to_string(c.downloads) + "," +
                            std::to_string(c.uploads) + "," + std::to_string(c.bytesDown) + "," +
                            std::to_string(c.bytesUp) + "," + std::to_string(c.calls));
    for (const auto& s : a.sources)
        r.sources.push_back(s.day + "," + s.source + "," + std::to_string(s.transfers) + "," +
                            std::to_string(s.aborted) + "," + std::to_string(s.bytes) + "," + std::to_string(s.calls));
    for (const auto& h : a.hours)
        r.hours.push_back(h.day + "," + std::to_string(h.hour) + "," + std::to_string(h.calls) + "," +
                          std::to_string(h.transfers));
    return r;
}

// The rows counted the plain way: one ordered map per table (names compared as unsigned bytes),
// an hour outside 0-23 unknown.
Rows plainCount(const std::vector<Event>& events) {
    struct UnsignedLess {
        bool operator()(const std::string& a, const std::string& b) const {
            return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
                return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
            });
        }
    };
    std::map<std::string, std::map<std::pair<std::uint32_t, Source>, std::array<std::int64_t, 5>>, UnsignedLess>
        callers;
    std::map<std::pair<std::uint32_t, Source>, std::array<std::int64_t, 4>> sources;
    std::map<std::pair<std::uint32_t, int>, std::array<std::int64_t, 2>> hours;
    for (const Event& e : events) {
        auto& c = callers[e.caller][{e.day, e.source}];
        auto& s = sources[{e.day, e.source}];
        if (e.call) {
            ++c[4];
            ++s[3];
            if (e.hour >= 0 && e.hour < 24) ++hours[{e.day, e.hour}][0];
            continue;
        }
        if (e.aborted) {
            ++s[1];
            continue;
        }
        ++s[0];
        s[2] += e.bytes;
        ++c[e.upload ? 1 : 0];
        c[e.upload ? 3 : 2] += e.bytes;
        if (e.hour >= 0 && e.hour < 24) ++hours[{e.day, e.hour}][1];
    }
    Rows r;
    const auto iso = [](std::uint32_t d) { return cli::isoOfDayNumber(d); };
    for (const auto& [name, days] : callers)
        for (const auto& [key, c] : days)
            r.callers.push_back(name + "," + iso(key.first) + "," + sourceText(key.second) + "," +
                                std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + "," +
                                std::to_string(c[3]) + "," + std::to_string(c[4]));
    for (const auto& [key, s] : sources)
        r.sources.push_back(iso(key.first) + "," + sourceText(key.second) + "," + std::to_string(s[0]) + "," +
                            std::to_string(s[1]) + "," + std::to_string(s[2]) + "," + std::to_string(s[3]));
    for (const auto& [key, h] : hours)
        r.hours.push_back(iso(key.first) + "," + std::to_string(key.second) + "," + std::to_string(h[0]) + "," +
                          std::to_string(h[1]));
    return r;
}

Rows tallied(const std::vector<Event>& events) {
    ActivityTally tally;
    for (const Event& e : events) {
        if (e.call) tally.call(tally.caller(e.caller), e.day, e.hour);
        else
            tally.transfer({.caller = tally.caller(e.caller),
                            .day = e.day,
                            .hour = e.hour,
                            .source = e.source,
                            .upload = e.upload,
                            .aborted = e.aborted,
                            .bytes = e.bytes});
    }
    return rowsOf(tally.rows());
}

void expectSameRows(const std::vector<Event>& events) {
    const Rows got = tallied(events), want = plainCount(events);
    EXPECT_EQ(got.callers, want.callers);
    EXPECT_EQ(got.sources, want.sources);
    EXPECT_EQ(got.hours, want.hours);
}

TEST(ActivityTallyTest, RowsAreThoseOfAPlainCount) {
    const std::vector<Event> events = {
        // A call and its transfers; the next call by another caller on the same day.
        {.call = true, .caller = "ELLEN MARSH", .day = 20261220, .hour = 21},
        {.caller = "ELLEN MARSH", .day = 20261220, .hour = 21, .bytes = 1000},
        {.caller = "ELLEN MARSH", .day = 20261220, .hour = 21, .upload = true, .bytes = 300},
        {.call = true, .caller = "TOBIAS", .day = 20261220, .hour = -1},
        {.caller = "TOBIAS", .day = 20261220, .hour = -1, .aborted = true},
        // An FTP user only seen aborting, on a later day, then an earlier day come back.
        {.caller = "ev_il", .day = 20261222, .hour = 3, .source = Source::Ftp, .aborted = true},
        {.caller = "ellen", .day = 20261221, .hour = 23, .source = Source::Ftp, .upload = true, .bytes = 7},
        {.caller = "ELLEN MARSH", .day = 20261220, .hour = 0, .source = Source::Ftp, .bytes = 5},
        {.call = true, .caller = "ELLEN MARSH", .day = 20261220, .hour = 21},
        // Names ordered by unsigned bytes, a name and its prefix, an empty name.
        {.caller = "\xC3\x85SA", .day = 20261221, .hour = 1, .source = Source::Ftp, .bytes = 9},
        {.caller = "ELLEN", .day = 20261221, .hour = 1, .bytes = 2},
        {.call = true, .caller = "", .day = 20261221, .hour = 12},
        // Days across a year end and a call with no hour on a day of its own.
        {.call = true, .caller = "TOBIAS", .day = 20270101, .hour = -1},
        {.caller = "TOBIAS", .day = 20251231, .hour = 23, .source = Source::Ftp, .bytes = 1},
    };
    expectSameRows(events);
}

TEST(ActivityTallyTest, ALongMixOfCallersDaysAndSourcesCountsAsAPlainCount) {
    // Runs of one caller and one day broken at odd points, so that each shortcut is taken and left.
    const std::vector<std::string> names = {"anonymous", "ELLEN MARSH", "ellen", "TOBIAS FENWICK", "t"};
    std::vector<Event> events;
    std::uint32_t state = 12345;
    const auto next = [&state](std::uint32_t n) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % n;
    };
    for (int i = 0; i < 5000; ++i) {
        const bool call = next(5) == 0;
        events.push_back({.call = call,
                          .caller = names[next(names.size())],
                          .day = 20260101 + next(3) * 100 + next(4),
                          .hour = static_cast<int>(next(26)) - 1,
                          .source = call || next(2) == 0 ? Source::Bbs : Source::Ftp,
                          .upload = next(3) == 0,
                          .aborted = next(7) == 0,
                          .bytes = next(100000)});
        // (An hour of 24 is out of range: unknown.)  A run of the same event's caller and day.
        for (std::uint32_t k = next(4); k > 0; --k) {
            Event same = events.back();
            same.call = false;
            same.bytes = next(1000);
            events.push_back(same);
        }
    }
    expectSameRows(events);
}

}  // namespace
}  // namespace korva::test
