#include "korva/night/run_steps.hpp"

#include <cerrno>
#include <map>

#include "korva/night/board_files.hpp"
#include "korva/night/durable.hpp"
#include "korva/night/status.hpp"
#include "korva/night/durable.hpp"
#include "platform/durable.hpp"
#include "platform/replace.hpp"

namespace korva::cli {

std::string plural(std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

namespace {

// A first night builds its history as korva.db.new and puts it in place with its commit, and
// replaces the master only after that: korva.db.new beside no history is that night cut short
// when the board has no more than the night's own backup pair, which holds the master as it
// still is and a history with nothing in it (the pair is made before the pending master).
// (Only a new board builds its history so; a new history where korva has run is made at once.)
bool firstNightCutShort(const Board& board, bool interruptedBuild) {
    if (!interruptedBuild) return false;
    const std::vector<BackupPair> pairs = backupPairs(board);
    if (pairs.size() > 1) return false;
    if (pairs.empty()) return true;
    const BackupPair& pair = pairs.front();
    if (!pair.historyPath.empty() && history::holdsRuns(pair.historyPath)) return false;
    if (pair.masterPath.empty()) return true;
    return readWholeFile(pair.masterPath).value_or(std::string()) ==
           readWholeFile(masterTarget(board)).value_or(std::string());
}

// Whether korva has run on this board, so that a history that is not there whole is a lost one:
// its dated copies lie in backups/, or a night left its pending master.  One case is the first
// night cut short, and is done again from its start: a pending master with no history beside it
// (none, or only the korva.db.new that a first night builds) and no dated copy of a history,
// or a first night cut short before that (above).
bool hasRun(const Board& board, history::Health health, bool interruptedBuild) {
    const bool pending = nameKind(pendingMasterPath(masterTarget(board))) != NameKind::Missing;
    if (health == history::Health::Missing && pending && !hasHistoryBackups(board)) return false;
    if (firstNightCutShort(board, interruptedBuild)) return false;
    return pending || hasDatedBackups(board);
}

std::string lostMessage(const std::string& path, const std::string& what, const Board& board) {
    return path + ": " + what + ", though korva has run here (" + board.backupDirectory() +
           " holds its dated copies); put the newest copy back with `korva restore`, or start an empty "
           "history at the logs' present end with `korva nightly --new-history` (korva backfill can then "
           "fill in the past)";
}

// Renames the history that is not one (and its log, or the log alone of a history that is
// gone) out of the way of a new one.
void setAside(const std::string& path, std::chrono::system_clock::time_point now, Messages& log) {
    const std::string aside = path + ".set-aside-" + localStamp(now);
    if (nameKind(path) != NameKind::Missing) renameSynced(path, aside);
    if (nameKind(path + "-wal") != NameKind::Missing) renameSynced(path + "-wal", aside + "-wal");
    removeName(path + "-shm");
    removeName(path + "-journal");
    log.step("set " + path + " aside as " + aside);
}

}  // namespace

void clearHistorySideFiles(const std::string& path, Messages& log) {
    for (const std::string& removed : history::guardSideFiles(path, true))
        log.step("removed " + removed + "; nothing was written through it");
}

OpenedHistory openHistory(const Board& board, const HistoryPlace& place, Messages& log) {
    using history::Health;
    const std::string path = place.path.empty() ? board.defaultDatabasePath() : place.path;
    std::string why;
    const Health health = history::probe(path, why);
    const bool interruptedBuild = health == Health::Missing && nameKind(path + ".new") != NameKind::Missing;
    OpenedHistory opened;
    if (health == Health::Sound || health == Health::Newer) {
        // A dry run reads it as it stands: nothing written, migrated or made beside it.
        if (place.readOnly) {
            opened.db = std::make_unique<history::Database>(path, history::Database::Mode::Snapshot);
            return opened;
        }
        clearHistorySideFiles(path, log);
        opened.db = std::make_unique<history::Database>(path, history::Database::Mode::Existing);
        if (place.newHistory) log.step(path + " is a sound history; --new-history changes nothing");
        return opened;
    }
    const bool ran = hasRun(board, health, interruptedBuild);
    const bool newBoard = !ran && (health == Health::Missing || health == Health::Empty);
    // A dry run on a new board reads against an empty history in memory, as its first night would
    // read against the one it makes, and makes none.
    if (place.readOnly && newBoard) {
        opened.db = std::make_unique<history::Database>(":memory:", history::Database::Mode::CreateIfMissing);
        return opened;
    }
    if (!newBoard) {
        if (!place.newHistory || place.readOnly) {
            if (health == Health::Missing) throw Failure{kNoInput, lostMessage(path, "missing", board)};
            const std::string what = health == Health::Empty     ? "empty"
                                     : health == Health::Foreign ? "not a korva history (it has no korva schema)"
                                                                 : "damaged (" + why + ")";
            if (!ran) {
                throw Failure{kDataError, path + ": " + what +
                                              "; put a history back with `korva restore`, or set it aside with "
                                              "`korva nightly --new-history`"};
            }
            throw Failure{kDataError, lostMessage(path, what, board)};
        }
        if (health != Health::Missing || nameKind(path + "-wal") != NameKind::Missing) setAside(path, place.now, log);
        opened.startsAtPresentEnd = true;
    }
    if (!place.readOnly) clearHistorySideFiles(path, log);
    // A new board's history is built beside its name and put in place by the night's commit; one
    // started where korva has run (it counts nothing that night) is made at once.
    const bool build = nameKind(path) == NameKind::Missing && !opened.startsAtPresentEnd;
    opened.db = std::make_unique<history::Database>(
        path, build ? history::Database::Mode::Build : history::Database::Mode::CreateIfMissing);
    if (interruptedBuild) log.step("removed " + path + ".new, a history whose making was cut short; made again");
    if (opened.db->created()) log.step("created the history " + path);
    return opened;
}

void passOverLogs(Night& night, const std::vector<std::string>& callersLogs, const std::vector<std::string>& xferlogs,
                  history::Database& db, Messages& log) {
    std::vector<LogSpec> logs;
    for (const std::string& p : callersLogs) logs.push_back({kCallersLogKind, p});
    for (const std::string& p : xferlogs) logs.push_back({kXferlogKind, p});
    // The night's reader asks every log of each source (its rotated siblings too) for its
    // present end; nothing it reads is counted.
    night.readLogs(logs, db, log);
    for (const SourceResult& s : night.sources())
        log.step("passed over " + plural(s.read.to, "byte", "bytes") + " of " + s.read.path);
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

namespace korva::cli {

std::int64_t recordNight(history::Database& db, Night& night, bool withDays) {
    const std::int64_t days = withDays ? night.recordDays(db) : 0;
    db.addActivity(night.activity());
    db.addLongNames(night.longNames());
    return days;
}

}  // namespace korva::cli
