// The night's calls and transfers per caller, day and source, per source and day, and per hour of
// each day, added up as the logs are read, beside the files' counts of the day tally.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "korva/store/history.hpp"

namespace korva::cli {

class ActivityTally {
public:
    enum class Source : std::uint8_t { Bbs, Ftp };

    // A call of the callers log (a date line) by `caller` on `day` (YYYYMMDD) in `hour` (0-23, or
    // -1 when the line gives none).
    void call(std::string_view caller, std::uint32_t day, int hour);

    struct Transfer {
        std::string_view caller;
        std::uint32_t day = 0;  // YYYYMMDD
        int hour = -1;          // 0-23, -1 when unknown
        Source source = Source::Bbs;
        bool upload = false;
        bool aborted = false;    // aborted or incomplete: counted only as such, and its caller seen
        std::int64_t bytes = 0;  // of a completed transfer
    };
    void transfer(const Transfer& t);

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
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

    CallerCounts& callerDay(std::string_view caller, std::uint32_t day, Source source);

    std::unordered_map<std::string, std::uint32_t, NameHash, std::equal_to<>> callerIds_;
    std::vector<std::string> callerNames_;
    // (caller index << 32 | day << 1 | source) -> counts
    std::unordered_map<std::uint64_t, CallerCounts> callerDays_;
    std::map<std::pair<std::uint32_t, Source>, SourceCounts> sourceDays_;
    std::map<std::pair<std::uint32_t, int>, HourCounts> hours_;
};

// YYYYMMDD as YYYY-MM-DD.
std::string isoOfDayNumber(std::uint32_t day);

}  // namespace korva::cli
