// The read side of the statistics: the master file's records and the history's counts, as the
// commands that only look use them.  Nothing here takes the master file's lock or writes: the
// master file and the database are read as they stand.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korva/store/dates.hpp"
#include "korva/store/history.hpp"

struct sqlite3;

namespace korva::cli {

// The downloads of each file (by UTF-8 name) within a window of days.
using CountsByName = std::map<std::string, std::int64_t>;

// A day's downloads of one file.
struct DayDownloads {
    Day day;
    std::int64_t downloads = 0;
};

// The history database opened for reading only (history::Database::Mode::ReadOnly: nothing is
// made beside it).  Each question is answered from one commit: one asked of the file alone while
// a night began to write it (what was read may be torn) is asked again of the history opened anew.
class HistoryReader {
public:
    // Opens an existing history; a missing one throws a StoreError of kind Missing, one that is
    // not a history (or of a newer schema) one of kind Damaged.
    explicit HistoryReader(const std::string& path);
    // The history at `path`, or nullptr when there is no such file.
    static std::unique_ptr<HistoryReader> openIfPresent(const std::string& path);
    ~HistoryReader();
    HistoryReader(const HistoryReader&) = delete;
    HistoryReader& operator=(const HistoryReader&) = delete;

    // The files the history knows: id by UTF-8 name.  Names that differ only in their padding
    // are one file for the statistics; the first id is kept and the others listed with it.
    const std::map<std::string, std::vector<std::int64_t>>& files();

    // Downloads per file from `from` to `to`, both included; files without any are left out.
    CountsByName downloadsBetween(Day from, Day to);
    // Two windows that end on the same day in one pass: the downloads of [from1, to] and of
    // [from2, to], with from2 >= from1.
    std::pair<CountsByName, CountsByName> downloadsInTwoWindows(Day from1, Day from2, Day to);

    // The ids of a file by its UTF-8 name: looked up by its stored bytes (as given, and padded
    // to 12 with blanks as the master record holds it) before all names are read.
    std::vector<std::int64_t> idsOf(const std::string& name);

    // One file's days with downloads, in order, from `from` on (all when std::nullopt).
    std::vector<DayDownloads> daysOf(const std::string& name, std::optional<Day> from) {
        return daysOf(idsOf(name), from);
    }
    std::vector<DayDownloads> daysOf(const std::vector<std::int64_t>& ids, std::optional<Day> from);

    struct Summary {
        std::optional<Day> firstDownload, lastDownload;
        std::int64_t recent = 0;  // downloads from `recentFrom` on
    };
    // For each file: its first and last day with a download and its downloads since recentFrom.
    std::map<std::string, Summary> summaries(Day recentFrom);

    // All files' downloads per day from `from` to `to` (days without any left out).
    std::map<Day, std::int64_t> downloadsPerDay(Day from, Day to);
    // The first day the history records, if any.
    std::optional<Day> firstRecordedDay();

    // True when the history has the tables of callers, sources and hours (a history of an
    // older schema opened read-only has none, and answers as one without activity).
    bool hasActivity();

    // Each caller's totals within [from, to] (all days when std::nullopt), for every caller with
    // a call or a transfer in it.  Names are the stored bytes.
    struct CallerTotals {
        std::string caller;
        std::int64_t downloads = 0, uploads = 0, bytesDown = 0, bytesUp = 0, calls = 0;
        std::string lastSeen;  // YYYY-MM-DD
    };
    std::vector<CallerTotals> callerTotals(std::optional<Day> from, std::optional<Day> to);

    // One source's totals within a window.
    struct SourceTotals {
        std::int64_t downloads = 0, uploads = 0, aborted = 0, bytes = 0, calls = 0, callers = 0;
    };
    struct WindowTotals {
        std::map<std::string, SourceTotals> bySource;  // kBbsSource, kFtpSource
        // Downloads and uploads as the files count them; callers distinct over both sources.
        SourceTotals all;
        std::optional<Day> busiestDay;  // the most transfers (the first of a tie)
        std::int64_t busiestDayTransfers = 0;
        std::vector<std::int64_t> hourCalls = std::vector<std::int64_t>(24),
                                  hourTransfers = std::vector<std::int64_t>(24);
    };
    WindowTotals windowTotals(Day from, Day to);

    // The whole names the history knows for files: by the file's UTF-8 name, its one whole
    // name (files with several whole names keep their key and are left out).
    std::map<std::string, std::string> longNames();
    // The file's UTF-8 key name whose one whole name, or one of whose whole names, is `name`
    // (compared as given); std::nullopt when none.
    std::optional<std::string> keyOfLongName(const std::string& name);

    // Runs that committed a night but were cut short before they finished it.
    std::int64_t interruptedRuns();

private:
    // The answer of `question`, which reads through db_ and holds no statement past its return;
    // asked again after a writer's change (see above).  Questions are never nested: the history
    // may be opened anew between two of them.
    template <class Question>
    auto ask(Question&& question) -> decltype(question());

    std::string path_;
    std::unique_ptr<history::Database> database_;
    sqlite3* db_ = nullptr;
    std::optional<std::map<std::string, std::vector<std::int64_t>>> files_;
    std::optional<bool> hasActivity_;
};

// Files ranked by a count: the highest first, ties by name (byte order of the UTF-8 names,
// which is the code page 437 order for the ASCII names of a file area).
struct Ranked {
    std::string name;
    std::int64_t count = 0;
};
std::vector<Ranked> rank(const CountsByName& counts, std::size_t limit);

}  // namespace korva::cli
