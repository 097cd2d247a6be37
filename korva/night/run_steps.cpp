#include "korva/night/run_steps.hpp"

#include "korva/night/board_files.hpp"
#include "korva/night/status.hpp"
#include "platform/durable.hpp"

namespace korva::cli {

std::string plural(std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::unique_ptr<history::Database> openHistory(const Board& board, const HistoryPlace& place, Messages& log) {
    const std::string path = place.path.empty() ? board.defaultDatabasePath() : place.path;
    const bool exists = pathInfo(path).has_value();
    if (place.readOnly && !exists) {
        return std::make_unique<history::Database>(":memory:", history::Database::Mode::CreateIfMissing);
    }
    if (!exists && hasBackupDirectory(board) && !place.newHistory) {
        throw Failure{kNoInput,
                      path + ": missing, though earlier runs left " + board.backupDirectory() +
                          " (korva has run here before); restore it, or start an empty history with --new-history"};
    }
    auto db = std::make_unique<history::Database>(
        path, exists ? history::Database::Mode::Existing : history::Database::Mode::CreateIfMissing);
    if (db->created()) log.step("created the history " + path);
    return db;
}

void readLogs(Night& night, const std::vector<std::string>& callersLogs, const std::vector<std::string>& xferlogs,
              history::Database& db, Messages& log) {
    std::vector<LogSpec> logs;
    for (const std::string& p : callersLogs) logs.push_back({kCallersLogKind, p});
    for (const std::string& p : xferlogs) logs.push_back({kXferlogKind, p});
    night.readLogs(logs, db, log);
    for (const SourceResult& s : night.sources()) {
        const LogRead& r = s.read;
        std::string text = "read " + r.source.path + ": ";
        if (!r.restartReason.empty()) text += "from its start (" + r.restartReason + "), ";
        else if (r.from > 0) text += "from byte " + std::to_string(r.from) + ", ";
        text += plural(r.source.offset - r.from, "new byte", "new bytes") + ", " + plural(r.lines, "line", "lines") +
                ", " + plural(s.transfers, "transfer", "transfers");
        text += " (" + std::to_string(r.bytesRead) + " bytes read)";
        log.step(text);
        if (s.aborted > 0)
            log.step("skipped in " + r.source.path + ": " + plural(s.aborted, "aborted transfer", "aborted transfers"));
        if (s.incomplete > 0 || s.deleted > 0 || s.unreadable > 0) {
            log.step("skipped in " + r.source.path + ": " +
                     plural(s.incomplete, "incomplete transfer", "incomplete transfers") + ", " +
                     plural(s.deleted, "deletion", "deletions") + ", " +
                     plural(s.unreadable, "line that is no transfer", "lines that are no transfers"));
        }
    }
    for (const auto& [cut, names] : night.collisions()) {
        std::string text = "names that are the same when cut to 12 characters, counted as " + cut + ":";
        for (const std::string& n : names) text += " " + n;
        log.step(text);
    }
}

void saveSources(history::Database& db, std::int64_t runId, const Night& night) {
    for (const SourceResult& s : night.sources()) {
        const std::int64_t id = db.saveSource(s.read.source);
        db.addSourceRead(runId, {.sourceId = id,
                                 .fromOffset = s.read.from,
                                 .toOffset = s.read.source.offset,
                                 .lines = s.read.lines,
                                 .transfers = s.transfers,
                                 .skipped = s.aborted + s.incomplete + s.deleted + s.unreadable});
    }
}

}  // namespace korva::cli

namespace korva::cli {

void recordNight(history::Database& db, const Night& night, std::span<const history::DayCount> counts) {
    db.addCounts(counts);
    db.addFileBytes(counts);
    db.addActivity(night.activity());
    db.addLongNames(night.longNames());
}

}  // namespace korva::cli
