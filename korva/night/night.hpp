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

class LinePipe;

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

class Night {
public:
    // `today` (YYYY-MM-DD) dates a transfer whose line carries no readable date.
    explicit Night(std::string today);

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
    // A download-list line counted, with its transfer's bytes (on the line pipe's thread).
    void addLine(std::string_view listLine, std::int64_t bytes);
    // The call of the callers log that the next transfers belong to.
    void setCall(const CallersLogConverter::CallView& call);
    // A transfer line of the callers log: its bytes when it completed, std::nullopt when aborted.
    void readCallersLine(std::string_view line, std::optional<std::int64_t> completedBytes);
    void readCallersLog(const LogSpec& log, history::LogPath& path, bool followRotated, Messages& messages);
    void readXferlog(const LogSpec& log, history::LogPath& path, bool followRotated, Messages& messages);
    void readXferLine(std::string_view line, SourceResult& result, LinePipe& pipe);
    void place(const LogRead& read, std::size_t first, const LogSpec& log);

    std::string today_;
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
    DayTally days_;
    std::uint32_t fallbackDay_ = 0;
    std::map<std::string, std::string, std::less<>> cutNames_;  // xferlog: cut name -> first full name seen
    std::map<std::string, std::set<std::string>> collisions_;
    ActivityTally activity_;
    ActivityTally::CallerId callCaller_ = 0;  // the call's caller in activity_
    std::uint32_t callDay_ = 0;
    int callHour_ = -1;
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
