#include "korva/night/run_steps.hpp"

#include <cerrno>
#include <map>

#include "korva/night/board_files.hpp"
#include "korva/night/durable.hpp"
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
              history::Database& db, Messages& log, bool followRotated) {
    std::vector<LogSpec> logs;
    for (const std::string& p : callersLogs) logs.push_back({kCallersLogKind, p});
    for (const std::string& p : xferlogs) logs.push_back({kXferlogKind, p});
    night.readLogs(logs, db, log, followRotated);
    // A log that is not there and never was is a typo when no log of the run is there.
    if (!night.missingLogs().empty() && night.missingLogs().size() == night.logsNamed())
        throw failureFor(fileError(Module::TextFile, Op::OpenRead, night.missingLogs().front(), ENOENT), FileRole::Log);
    for (const std::string& path : night.missingLogs())
        log.warning(path + ": not there, nor any file rotated from it; nothing read from it");
    for (const std::string& path : night.absentLogs())
        log.step(path + " is not there (rotated away); its rotated files are read");
    std::int64_t badDates = 0, longLines = 0;
    for (const SourceResult& s : night.sources()) {
        const FileRead& r = s.read;
        badDates += s.badDates;
        longLines += r.longLines;
        std::string text = "read " + r.path + (r.compression == "plain" ? "" : " (" + r.compression + ")") + ": ";
        switch (r.how) {
            case FileRead::How::PassedOver:
                log.step(text + "read to its end before; passed over");
                continue;
            case FileRead::How::AlreadyRead:
                log.step(text + "read under another name this run; passed over");
                continue;
            case FileRead::How::Older:
                log.step(text + "older than the logs read before; passed over");
                continue;
            case FileRead::How::New:
                text += "a new log" + (r.why.empty() ? std::string() : " (" + r.why + ")") + ", read from its start, ";
                break;
            case FileRead::How::Continued:
                if (r.from > 0) text += "from byte " + std::to_string(r.from) + ", ";
                break;
        }
        text += plural(r.to - r.from, "new byte", "new bytes") + ", " + plural(r.lines, "line", "lines") + ", " +
                plural(s.transfers, "transfer", "transfers");
        text += " (" + std::to_string(r.bytesRead) + " bytes read)";
        log.step(text);
        if (s.aborted > 0)
            log.step("skipped in " + r.path + ": " + plural(s.aborted, "aborted transfer", "aborted transfers"));
        if (s.incomplete > 0 || s.deleted > 0 || s.unreadable > 0) {
            log.step("skipped in " + r.path + ": " +
                     plural(s.incomplete, "incomplete transfer", "incomplete transfers") + ", " +
                     plural(s.deleted, "deletion", "deletions") + ", " +
                     plural(s.unreadable, "line that is no transfer", "lines that are no transfers"));
        }
    }
    if (badDates > 0)
        log.warning(plural(badDates, "bad line", "bad lines") +
                    " skipped: a date that is no calendar day or a year outside 1980-2079 (a call's transfers "
                    "with its date line)");
    if (longLines > 0)
        log.warning(plural(longLines, "line", "lines") + " longer than 64 KiB: counted by their first 64 KiB");
    if (night.fieldsReplaced() > 0)
        log.warning(plural(night.fieldsReplaced(), "FTP name or user", "FTP names or users") +
                    " held a comma or a control byte, written as \"_\" in the download list and the master file");
    for (const auto& [cut, names] : night.collisions()) {
        std::string text = "names that are the same when cut to 12 characters, counted as " + cut + ":";
        for (const std::string& n : names) text += " " + n;
        log.step(text);
    }
}

void saveSources(history::Database& db, std::int64_t runId, const Night& night) {
    const KnownLogs& known = night.known();
    std::vector<std::int64_t> ids(known.entries().size(), 0);
    for (std::size_t i = 0; i < known.entries().size(); ++i)
        if (known.touched(i)) ids[i] = db.saveSource(known.entries()[i]);
    // What this run read of each source, its files' reads added up.
    std::map<std::size_t, history::SourceRead> reads;
    for (const SourceResult& s : night.sources()) {
        const FileRead& r = s.read;
        if (r.entry == FileRead::kNoEntry || !known.touched(r.entry)) continue;
        if (r.how != FileRead::How::New && r.how != FileRead::How::Continued) continue;
        auto [at, added] = reads.emplace(r.entry, history::SourceRead{.sourceId = ids[r.entry], .fromOffset = r.from});
        history::SourceRead& read = at->second;
        read.fromOffset = std::min(read.fromOffset, r.from);
        read.toOffset = std::max(read.toOffset, r.to);
        read.lines += r.lines;
        read.transfers += s.transfers;
        read.skipped += s.aborted + s.incomplete + s.deleted + s.unreadable + s.badDates;
    }
    for (const auto& [entry, read] : reads) db.addSourceRead(runId, read);
    for (const std::int64_t id : night.forgotten()) db.forgetSource(id);
    for (const history::LogPath& p : night.logPaths()) db.saveLogPath(p);
}

}  // namespace korva::cli
