// One run's transfers: the logs read from where the last run stopped, turned into download-list
// lines, and what those lines add to the master file and to the history.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "korva/night/activity_tally.hpp"
#include "korva/night/core.hpp"
#include "korva/night/day_tally.hpp"
#include "korva/store/history.hpp"
#include "korva/night/log_reader.hpp"
#include "korva/night/messages.hpp"
#include "platform/files.hpp"

namespace korva::cli {

template <typename Batch>
class BatchPipeline;

constexpr const char* kCallersLogKind = "callers-log";
constexpr const char* kXferlogKind = "xferlog";

struct LogSpec {
    std::string kind;  // kCallersLogKind or kXferlogKind
    std::string path;
};

// What was read of one file of a log.
struct SourceResult {
    std::string kind;
    FileRead read;
    std::int64_t transfers = 0;
    std::int64_t aborted = 0;     // callers log: transfers marked "Aborted"
    std::int64_t incomplete = 0;  // xferlog: transfers not completed
    std::int64_t deleted = 0;     // xferlog: deletions
    std::int64_t unreadable = 0;  // xferlog: lines that are not transfer lines
    std::int64_t badDates = 0;    // lines skipped for an impossible date (a call's transfers with its date line)
};

// How many threads a night reads its logs with beside its own: workers that take lines apart
// (the xferlog's, and the download-list lines of both logs), and parts of the day tally, each
// counted on a thread of its own.  The night's results do not depend on them.
struct NightThreads {
    std::size_t workers = 1;
    std::size_t tallyParts = 1;
    // As many as the machine's processors make worth while: at most 6 workers and 3 parts.
    static NightThreads forMachine();
};

class Night {
public:
    // `today` (YYYY-MM-DD) dates a transfer whose line carries no readable date.
    explicit Night(std::string today, NightThreads threads = NightThreads::forMachine());
    ~Night();
    Night(const Night&) = delete;
    Night& operator=(const Night&) = delete;

    // Reads each log from where `db`'s sources say the last run stopped, with its rotated files
    // when `followRotated` (a night; a backfill reads the files it is given).  A file named twice
    // (or a log named with one of its rotated files) is read once.
    void readLogs(const std::vector<LogSpec>& logs, history::Database& db, Messages& messages,
                  bool followRotated = true);

    // True when no log has a byte that the history has not read.
    bool nothingNew() const;
    const std::vector<SourceResult>& sources() const { return sources_; }
    // The board's logs after the night's reads, the logs' paths with their calls in progress,
    // the logs that were absent, and the sources no file holds any more.
    const KnownLogs& known() const { return *known_; }
    const std::vector<history::LogPath>& logPaths() const { return logPaths_; }
    const std::vector<std::string>& absentLogs() const { return absent_; }
    // Logs that are not there, nor any file rotated from them, and were never read.
    const std::vector<std::string>& missingLogs() const { return missing_; }
    std::size_t logsNamed() const { return logPaths_.size(); }
    const std::vector<std::int64_t>& forgotten() const { return forgotten_; }
    // FTP names and users that held a comma or a control byte, made "_" in the list.
    std::int64_t fieldsReplaced() const { return fieldsReplaced_; }
    // Writes the night's download list (its lines as the converter writes them, each with CR LF)
    // to `path` while the logs are read; the file is created with the first line.  Call before
    // readLogs.  finishList() flushes and closes it; listCreated() tells whether it exists.
    void writeListTo(std::string path) { listPath_ = std::move(path); }
    void finishList();
    bool listCreated() const { return listCreated_; }
    std::int64_t transfers() const { return downloads_ + uploads_; }
    std::int64_t downloads() const { return downloads_; }
    std::int64_t uploads() const { return uploads_; }
    std::int64_t linesRead() const;
    // Names that were cut to the master's 12 characters and then collided: cut name -> full names.
    const std::map<std::string, std::set<std::string>>& collisions() const { return collisions_; }

    // The night's lines counted in file tables as bulletin's default sequence counts them, line
    // by line as they are read: a part of the lines in list order per table, each part as many
    // lines as the table holds the names of, so that the parts merged into the master one after
    // the other give what as many bulletin runs in a row would give.
    std::vector<FileTable> tables() const;
    // Adds the night's rows to the history: per file name (as the master stores it) and day, in
    // name and day order, handed over as the tally holds them.  Returns how many there were.
    // Once only: the tally is sorted for it.
    std::int64_t recordDays(history::Database& db);
    // The night's callers, sources and hours.
    history::Activity activity() const { return activity_.rows(); }
    // The whole names that xferlog transfers gave for the files' 12-byte names.
    std::vector<history::LongName> longNames() const;

private:
    struct Batch;
    using Pipeline = BatchPipeline<Batch>;
    // The counts of an xferlog file's lines that are no transfer, or none counted.
    struct LineCounts {
        std::int64_t transfers = 0, aborted = 0, incomplete = 0, deleted = 0, unreadable = 0, badDates = 0;
    };
    // A call of the callers log as the activity tally counts it: its caller without the blanks
    // around the name, its day and hour (-1: none).
    struct CallState {
        std::string caller;
        std::uint32_t day = 0;
        int hour = -1;
    };

    // The night's threads for one log: its batches prepared by `prepare` (which, for a batch of
    // the xferlog's lines, takes them apart first), then counted.
    std::unique_ptr<Pipeline> startPipeline(bool xferlog);
    // On a worker: a batch's lines taken apart into list lines, activity and counts.
    void takeApartCallersLog(Batch& b) const;
    void takeApartXferlog(Batch& b) const;
    void readXferLine(std::string_view line, Batch& b) const;
    // On a worker: each list line of the batch taken apart as bulletin takes it, its day and its
    // part of the day tally.
    void takeApartList(Batch& b) const;
    // The stages, each on its own thread, in the batches' order: the download list written and
    // counted into the file tables; the activity tally's callers, and its days; one part of the
    // day tally.
    void countList(const Batch& b);
    void countCallers(const Batch& b);
    void countActivityDays(const Batch& b);
    void countDays(const Batch& b, std::size_t part);
    // The call of the callers log that the next transfers belong to.
    CallState callStateOf(const CallersLogConverter::CallView& call) const;
    // A call (a date line) or a transfer line of the callers log into the batch's activity: its
    // bytes when it completed, std::nullopt when aborted.
    static void addCall(Batch& b, const CallState& call);
    static void addCallersTransfer(Batch& b, const CallState& call, std::string_view line,
                                   std::optional<std::int64_t> completedBytes);
    void readCallersLog(const LogSpec& log, history::LogPath& path, bool followRotated, Messages& messages);
    void readXferlog(const LogSpec& log, history::LogPath& path, bool followRotated, Messages& messages);
    // The counts made on the list's stage added to the results of the log's files from `first` on.
    void takeLineCounts(std::size_t first);
    void place(const LogRead& read, std::size_t first, const LogSpec& log);

    std::string today_;
    NightThreads threads_;
    std::vector<SourceResult> sources_;
    std::unique_ptr<KnownLogs> known_;
    std::optional<history::LogPath> lastPath_;  // the log's path being read, as the last run left it
    std::vector<history::LogPath> logPaths_;
    std::vector<std::string> absent_, missing_;
    std::vector<std::int64_t> forgotten_;
    std::int64_t fieldsReplaced_ = 0;
    std::string listPath_;
    TextWriter list_;
    bool listCreated_ = false;
    std::int64_t downloads_ = 0, uploads_ = 0;
    std::vector<FileTable> parts_;  // the full tables before table_
    FileTable table_;
    DayTallies days_;
    std::vector<LineCounts> lineCounts_;  // by source: counted on the list's stage
    std::uint32_t fallbackDay_ = 0;
    std::map<std::string, std::string, std::less<>> cutNames_;  // xferlog: cut name -> first full name seen
    std::map<std::string, std::set<std::string>> collisions_;
    ActivityTally activity_;
    std::map<std::string, std::set<std::string>> longNames_;  // master name -> whole names
};

// The day of a download-list line's date field (MM-DD-YYYY) as the number YYYYMMDD, or 0 when
// the field holds no date.
std::uint32_t dayOfListLine(std::string_view line);
// The same of a date MM-DD-YYYY.
std::uint32_t dayOfUsDate(std::string_view date);
// A caller's name or a file name as the download list can carry it: "_" for a comma (which
// would shift the fields behind it) and for a control byte.
std::string listSafe(std::string_view text);

}  // namespace korva::cli
