// The night's calls and transfers per caller, day and source, per source and day, and per hour of
// each day, added up as the logs are read, beside the files' counts of the day tally.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "korva/store/history.hpp"

namespace korva::cli {

class ActivityTally {
public:
    enum class Source : std::uint8_t { Bbs, Ftp };
    // A caller's number in this tally, given to a name when it is first seen.
    using CallerId = std::uint32_t;

    ActivityTally() = default;
    // The tally keeps a pointer into its own table: a copy would point into the original's, and
    // a tally moved from would still point into the one it was moved to.
    ActivityTally(const ActivityTally&) = delete;
    ActivityTally& operator=(const ActivityTally&) = delete;

    // The number of the caller `name`.  The name asked for last is answered without a hash: a
    // call's transfers and an FTP user's runs of lines ask for one name many times in a row.
    CallerId caller(std::string_view name);

    // A call of the callers log (a date line) by `caller` on `day` (YYYYMMDD) in `hour` (0-23; any
    // other, such as -1, when the line gives none).
    void call(CallerId caller, std::uint32_t day, int hour) {
        callOfCaller(caller, day);
        callOfDay(day, hour);
    }

    struct Transfer {
        CallerId caller = 0;
        std::uint32_t day = 0;  // YYYYMMDD
        int hour = -1;          // 0-23; any other when unknown
        Source source = Source::Bbs;
        bool upload = false;
        bool aborted = false;    // aborted or incomplete: counted only as such, and its caller seen
        std::int64_t bytes = 0;  // of a completed transfer
    };
    void transfer(const Transfer& t) {
        transferOfCaller(t);
        transferOfDay(t);
    }
    // The two halves of each, the callers' counts and the days' (by source and hour): they touch
    // no member in common, so that one thread may count the one half while another counts the
    // other (caller() belongs to the callers' half).
    void callOfCaller(CallerId caller, std::uint32_t day);
    void callOfDay(std::uint32_t day, int hour);
    void transferOfCaller(const Transfer& t);
    void transferOfDay(const Transfer& t);

    // The rows, callers in name order (bytes compared unsigned) and each caller's days in order.
    history::Activity rows() const;

private:
    struct CallerCounts {
        std::int64_t downloads = 0, uploads = 0, bytesDown = 0, bytesUp = 0, calls = 0;
    };
    struct SourceCounts {
        std::int64_t transfers = 0, aborted = 0, bytes = 0, calls = 0;
    };
    struct HourCounts {
        std::int64_t calls = 0, transfers = 0;
    };
    // One day's counts per source and per hour; the bits tell which of them the day has seen,
    // since only those are rows.
    struct DayCounts {
        std::uint32_t day = 0;         // YYYYMMDD
        std::uint32_t hoursSeen = 0;   // bit h: hour h
        std::uint8_t sourcesSeen = 0;  // bit s: source s
        std::array<SourceCounts, 2> sources{};
        std::array<HourCounts, 24> hours{};
    };
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    static constexpr CallerId kNoCaller = ~CallerId{0};
    static constexpr std::uint64_t kNoKey = ~std::uint64_t{0};
    static constexpr std::uint32_t kNoDay = ~std::uint32_t{0};

    CallerCounts& callerDay(CallerId caller, std::uint32_t day, Source source);
    std::size_t callerDaySlot(std::uint64_t key) const;
    void growCallerDaySlots();
    DayCounts& dayCounts(std::uint32_t day);
    SourceCounts& sourceDay(DayCounts& d, Source source) {
        d.sourcesSeen |= static_cast<std::uint8_t>(1u << static_cast<unsigned>(source));
        return d.sources[static_cast<std::size_t>(source)];
    }
    static HourCounts& hourOf(DayCounts& d, int hour) {
        d.hoursSeen |= 1u << static_cast<unsigned>(hour);
        return d.hours[static_cast<std::size_t>(hour)];
    }

    std::unordered_map<std::string, CallerId, NameHash, std::equal_to<>> callerIds_;
    std::vector<std::string> callerNames_;
    CallerId lastCaller_ = kNoCaller;
    // The callers' days in the order first seen, each with its key (caller << 32 | day << 1 |
    // source), found through an open-addressed table of their positions + 1 (0: empty) kept at
    // most three quarters full; the last key's counts at hand.  A deque keeps the counts where
    // they are as it grows and never copies them.
    struct CallerDay {
        std::uint64_t key = 0;
        CallerCounts counts;
    };
    std::deque<CallerDay> callerDays_;
    std::vector<std::uint32_t> callerDaySlots_;
    unsigned callerDayShift_ = 64;  // 64 - log2 of the table's size
    std::uint64_t lastKey_ = kNoKey;
    CallerCounts* lastCounts_ = nullptr;
    // The days in the order first seen, found by the day; the last one at hand.
    std::vector<DayCounts> days_;
    std::unordered_map<std::uint32_t, std::uint32_t> dayIndex_;
    std::uint32_t lastDay_ = kNoDay;
    std::uint32_t lastDayIndex_ = 0;
};

// YYYYMMDD as YYYY-MM-DD.
std::string isoOfDayNumber(std::uint32_t day);

}  // namespace korva::cli
