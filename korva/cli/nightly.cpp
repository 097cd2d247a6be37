// korva nightly: the logs read from where the last run stopped, the night's download list, the
// master file, its dated backup pair, the history and the bulletin, in an order that a crash at
// any moment leaves the night counted once or not at all, in the master file and in the history:
//
//   1. the new master is written beside the old one (<master>.korva-pending) and synced;
//   2. the night is committed in the history with its run in state 'prepared', naming the
//      pending file, its size and hash, the master as the night read it and the night's own
//      counts; the commit is checkpointed into korva.db itself and flushed;
//   3. the pending file is renamed over the master and the directory synced;
//   4. the run is marked 'done' (flushed): master and history agree;
//   5. the bulletin and the web page are written from the new master, and the run is marked
//      published.  One that cannot be written ends the run with status 73 and is written again
//      by the next night.
//
// The run is five phases, each a function below: recover (a night cut short), read (the logs),
// prepare (1), commit (2) and publish (3-5).
//
// A later run (under the lock) completes a run left 'prepared'.  Its pending file still there
// means it was never renamed: the night's own counts are added to the master as it is now (which
// another program may have changed since), never the old pending file put over it.  Its pending
// file gone means it was renamed: the run is marked done, nothing added.  A pending file without
// a prepared run is a night that was never committed and is removed.
#include "korva/cli/nightly.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <map>
#include <set>

#include "common/bulletin_table.hpp"
#include "common/master.hpp"
#include "korva/night/board.hpp"
#include "korva/night/board_files.hpp"
#include "korva/night/board_guard.hpp"
#include "common/bulletin_file.hpp"
#include "korva/night/core.hpp"
#include "korva/night/durable.hpp"
#include "korva/store/error.hpp"
#include "korva/store/history.hpp"
#include "korva/store/names.hpp"
#include "korva/cli/output.hpp"
#include "korva/night/night.hpp"
#include "korva/night/run_log.hpp"
#include "korva/night/run_steps.hpp"
#include "korva/night/status.hpp"
#include "platform/clock.hpp"
#include "platform/replace.hpp"

#include "korva/cli/options.hpp"

namespace korva::cli {

namespace {

constexpr int kTopCount = 20;

using Steady = std::chrono::steady_clock;

std::vector<MasterRecord> decodeMaster(const std::string& bytes) {
    return decodeMasterRecords({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// What the phases share: the board, the master's paths, the lock and the history of the run.
// Runs a step on a pending master, its failure translated as a failure to write it.
template <typename Step>
void onOutput(Step step) {
    try {
        step();
    } catch (const RunError& error) {
        throw failureFor(error, FileRole::Output);
    }
}

struct Setting {
    const NightlyOptions& options;
    Context& context;
    Messages& log;
    Steady::time_point started;
    std::string startedAt;
    Board board;
    std::string target, pending;
    FileLock lock;
    std::unique_ptr<history::Database> db;
    bool startsAtPresentEnd = false;     // a new history on a board where korva has run
    std::optional<Failure> unpublished;  // the bulletin or web page that could not be written
};

// The night's download list, written beside its name while the logs are read: it replaces the
// list once the night goes on, and is removed when the run ends without using it.
struct NightList {
    std::string temporary;
    bool placed = false;
    const Night& night;
    explicit NightList(const Night& n) : night(n) {}
    NightList(const NightList&) = delete;
    NightList& operator=(const NightList&) = delete;
    ~NightList() {
        if (!temporary.empty() && night.listCreated() && !placed) removeName(temporary);
    }
};

// What prepare leaves for commit and publish.
struct Prepared {
    std::vector<FileTable> tables;  // the night's parts, in list order
    Fingerprint pendingPrint;
    std::optional<Fingerprint> readPrint;  // the master as the night read it
    std::int64_t filesAdded = 0;
};

// ---- publish's steps, which recover repeats for a night cut short -----------------------------

void writeBulletin(const Setting& s) {
    const std::string& path = s.board.config.bulletinPath;
    if (path.empty()) {
        // bulletin would write it on its standard output; korva's is for data.
        s.log.step("korva.cfg names no bulletin file; no bulletin written");
        return;
    }
    // As bulletin /B: the master's files above the threshold, most downloaded first,
    // written as bulletin writes the file (beside it and renamed; a device as it is).
    FileTable table;
    if (const auto bytes = readWholeFile(s.target))
        loadBulletinTable(table, decodeMaster(*bytes), s.board.config.minDownloads);
    table.sortByDownloads();
    const std::string text = bulletinText(s.board.config.bbsTitle, table, s.context.clock.today());
    // Not synced: the bulletin is made from the master file, and a run cut short before its
    // run is marked done writes it again.  A link is followed (an operator's link to the
    // BBS's directory keeps working); a device (a printer, say) is written as it is.
    replaceFile(path, text, Durability::Unsynced);
    s.log.step("wrote the bulletin " + path);
}

void markDone(Setting& s, std::int64_t runId) {
    // Flushed: a power cut after it must not leave the run 'prepared' for a master that other
    // programs may change before the next night.
    history::Database::Transaction t(*s.db);
    s.db->finishRun(runId, history::RunState::Done, isoLocalTime(s.context.clock.now()));
    t.commit();
}

void afterNight(Setting& s) {
    for (const auto& step : s.context.afterNight) step(s.board, *s.db);
}

// The bulletin and the steps after a night, for every night that is done but not yet published.
// A file that cannot be written is said in the log and ends the run with status 73 once the rest
// is done; the night stays counted, and the next night writes the file again.
void publishBoard(Setting& s) {
    std::optional<Failure> failed;
    const auto attempt = [&](const auto& step) {
        std::optional<Failure> f;
        try {
            step();
        } catch (const Failure& e) {
            f = e;
        } catch (const RunError& e) {
            f = failureFor(e, FileRole::Output);
        }
        if (!f) return;
        s.log.step(f->message + "; written again by the next night");
        if (!failed) failed = Failure{kCannotCreate, f->message};
    };
    attempt([&] { writeBulletin(s); });
    attempt([&] { afterNight(s); });
    if (failed) {
        s.unpublished = failed;
        return;
    }
    history::Database::Transaction t(*s.db, history::Database::Transaction::Sync::Deferred);
    s.db->markPublished();
    t.commit();
}

// Puts the pending master in place once the history's record of it is in korva.db itself: a
// lost -wal file can then never take from the history a night that the master holds.
// The pending file put over the master, the history checkpointed first (a lost -wal can then
// never take from the history a night the master holds).
void putOverMaster(Setting& s, const std::string& pendingPath) {
    PendingReplacement pending(s.target, pendingPath);
    onOutput([&] { pending.commit(); });
}

void renameOverMaster(Setting& s, const std::string& pendingPath) {
    s.db->checkpoint();
    putOverMaster(s, pendingPath);
}

void finished(const Setting& s) {
    const double seconds = std::chrono::duration<double>(Steady::now() - s.started).count();
    char text[64];
    std::snprintf(text, sizeof text, "done in %.2f s", seconds);
    s.log.step(text);
}

history::Run runRecord(const Setting& s, const Night& night, history::RunState state, std::int64_t filesAdded) {
    return {.kind = "nightly",
            .started = s.startedAt,
            .finished = state == history::RunState::Done ? isoLocalTime(s.context.clock.now()) : "",
            .state = state,
            .linesRead = night.linesRead(),
            .transfers = night.transfers(),
            .downloads = night.downloads(),
            .uploads = night.uploads(),
            .filesAdded = filesAdded,
            .published = state == history::RunState::Done};
}

// The night's own counts as master records, as the history keeps them: one record per name, the
// first part's with the counts of every part added (merging the parts one after the other into a
// master gives what merging these records gives).
std::string encodeTables(const std::vector<FileTable>& tables) {
    std::map<std::string, MasterRecord> byName;
    std::vector<std::string> order;
    for (const FileTable& table : tables) {
        for (const MasterRecord& r : table.entries()) {
            const auto [at, added] = byName.emplace(r.fileName.str(), r);
            if (added) order.push_back(r.fileName.str());
            else
                at->second.downloads = static_cast<std::int16_t>(
                    std::clamp(at->second.downloads + r.downloads, -32768, 32767));
        }
    }
    std::string out;
    out.reserve(order.size() * kMasterRecordSize);
    for (const std::string& name : order) {
        const MasterRecord::Bytes b = byName.at(name).encode();
        out.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
    return out;
}

// Records as tables of at most the table's capacity each, in their order.
std::vector<FileTable> tablesOf(const std::vector<MasterRecord>& records) {
    std::vector<FileTable> tables(1);
    for (const MasterRecord& r : records) {
        if (!tables.back().add(r)) {
            tables.emplace_back();
            tables.back().add(r);
        }
    }
    return tables;
}

// The master's bytes, which must be whole records; std::nullopt when there is none.
std::optional<std::string> readMaster(const Setting& s) {
    std::optional<std::string> bytes = readWholeFile(s.target);
    if (bytes && bytes->size() % kMasterRecordSize != 0) {
        throw Failure{kDataError, s.board.masterPath + ": not a whole number of 22-byte records (" +
                                      std::to_string(bytes->size()) + " bytes); nothing was changed"};
    }
    return bytes;
}

// Writes the master (when there is one) merged with the tables at `path` and flushes it, with the
// permission bits of `model`; returns its fingerprint.  Several tables are merged one after the
// other, as bulletin runs in a row would merge them: the master and the first into a file beside
// `path`, that and the next into another, the last into `path`.
Fingerprint writeMerged(const Setting& s, bool haveOldMaster, std::vector<FileTable>& tables, const std::string& path,
                        const std::string& model) {
    const std::string steps[2] = {path + ".part1", path + ".part2"};
    std::string from = haveOldMaster ? s.target : std::string();
    for (std::size_t k = 0; k < tables.size(); ++k) {
        FileTable& table = tables[k];
        table.sortByName();
        const std::string& to = k + 1 == tables.size() ? path : steps[k % 2];
        if (&to != &path) removeName(to);
        MasterFile out;
        out.createNew(to);
        if (!from.empty()) {
            MasterFile old;
            old.openExisting(from);
            mergeIntoMaster(&old, table, out);
            old.close();
        } else {
            mergeIntoMaster(nullptr, table, out);
        }
        out.close();
        if (from != s.target && !from.empty()) removeName(from);
        from = to;
    }
    PendingReplacement written(model, path);
    std::optional<Fingerprint> fp;
    onOutput([&] { fp = written.prepare(haveOldMaster || model != s.target); });
    if (!fp) throw Failure{kIoError, path + ": vanished while being written"};
    return *fp;
}

// ---- the phases -------------------------------------------------------------------------------

// The board read, the master's lock taken (not for a dry run) and the history opened.
void begin(Setting& s) {
    s.board = readBoard();
    s.context.runLog = std::make_unique<RunLog>(s.options.runLog, s.board, s.log);
    s.target = masterTarget(s.board);
    s.pending = pendingMasterPath(s.target);
    // The night's outputs may not be the board's own files (a list written over the master file
    // would garble it): refused before anything changes.
    const std::string history = s.options.databasePath.empty() ? s.board.defaultDatabasePath() : s.options.databasePath;
    refuseBoardFileAsOutput(s.board, history, s.board.config.downloadListPath, "the download list");
    refuseBoardFileAsOutput(s.board, history, s.board.config.bulletinPath, "the bulletin");
    if (!s.options.dryRun) {
        refuseLinkedBackups(s.board);
        lockMaster(s.lock, s.board.masterPath, s.log,
                   {s.target, s.pending, history, s.board.config.downloadListPath, s.board.config.bulletinPath});
    }
    OpenedHistory opened = cli::openHistory(s.board,
                                            {.path = s.options.databasePath,
                                             .newHistory = s.options.newHistory,
                                             .readOnly = s.options.dryRun,
                                             .now = s.context.clock.now()},
                                            s.log);
    s.db = std::move(opened.db);
    s.startsAtPresentEnd = opened.startsAtPresentEnd;
}

// A night left prepared whose pending file is still there was never renamed: its own counts are
// added to the master as it is now.  The merge is written beside the pending file and renamed
// over it, so that the pending name stays until the master holds the night.
void completeFromOwnCounts(Setting& s, const history::Run& r, bool cutShort = true) {
    const std::string run = "run " + std::to_string(r.id) + " of " + r.started;
    const std::optional<std::string> master = readMaster(s);
    const std::optional<Fingerprint> now = fingerprintOf(s.target);
    const std::optional<Fingerprint> read = r.hasRead
                                                ? std::optional(Fingerprint{.size = r.readSize, .hash = r.readHash})
                                                : std::nullopt;
    if (now != read)
        s.log.step(s.board.masterPath + " changed since " + run + " read it; its counts are added to it as it stands");
    std::vector<FileTable> tables = tablesOf(decodeMaster(r.ownCounts));
    const std::string redo = r.pendingPath + ".redo";
    removeName(redo);
    const Fingerprint fp = writeMerged(s, master.has_value(), tables, redo, r.pendingPath);
    PendingReplacement over(r.pendingPath, redo);
    onOutput([&] { over.commit(); });
    {
        history::Database::Transaction t(*s.db);
        s.db->recordMaster(r.id, s.target, fp.size, fp.hash);
        t.commit();
    }
    renameOverMaster(s, r.pendingPath);
    if (cutShort) s.log.step(run + " was cut short after its commit; its counts are now in the master file");
}

// Recover: completes the runs left 'prepared' and removes what a run cut short before its commit
// left behind.
void recover(Setting& s) {
    for (const history::Run& r : s.db->preparedRuns()) {
        const std::string run = "run " + std::to_string(r.id) + " of " + r.started;
        if (r.masterPath.empty()) {
            markDone(s, r.id);
            continue;
        }
        if (nameKind(r.pendingPath) == NameKind::Missing) {
            // Renamed: the master holds the run's work; whatever changed it since is another
            // program's, counted on as it stands.
            s.log.step(run + " was cut short after replacing the master file; finishing it");
        } else if (r.hasOwnCounts && r.kind == "nightly") {
            completeFromOwnCounts(s, r);
        } else {
            // A run whose result is the whole file (a restore, a night of an older korva): its
            // pending file is put in place when it holds what the run recorded.
            const Fingerprint want{.size = r.masterSize, .hash = r.masterHash};
            if (fingerprintOf(r.pendingPath) != std::optional(want)) {
                throw Failure{kDataError, run + " is committed in the history, but " + r.pendingPath +
                                              " does not hold its master file; put the newest backup back "
                                              "with `korva restore`"};
            }
            renameOverMaster(s, r.pendingPath);
            s.log.step(run + " was cut short after its commit; its master file is now in place");
        }
        markDone(s, r.id);
    }
    const std::string& pending_ = s.pending;
    if (!s.board.config.downloadListPath.empty()) DeferredRemoval::removeLeftOver(s.board.config.downloadListPath);
    // The steps of a night of several parts that was cut short.
    for (const char* part : {".part1", ".part2"}) removeName(pending_ + part);
    PendingReplacement left(s.target, pending_);
    if (left.leftOver()) {
        bool removed = false;
        onOutput([&] { removed = left.rollBack(); });
        if (!removed) throw Failure{kIoError, pending_ + ": cannot be removed"};
        s.log.step("removed " + pending_ + ", left by a run cut short before its commit");
    }
    removeName(pending_ + ".redo");
    // A restore cut short before it renamed its copy of the history.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) removeName(s.db->path() + ".restoring" + suffix);
}

// Says in the log when the master is not as the last run that wrote it left it (a bulletin,
// report or /D run, an edit): the night counts on from it as it stands.
void noteChangedMaster(Setting& s) {
    const std::optional<history::Run> last = s.db->lastMasterRecord();
    if (!last) return;
    const std::optional<Fingerprint> now = fingerprintOf(s.target);
    if (now == std::optional(Fingerprint{.size = last->masterSize, .hash = last->masterHash})) return;
    s.log.step(s.board.masterPath +
               " changed since the last night (by another program or by hand); counted on as it stands");
}

// Read: the logs from where the last run stopped into the night, its list written beside its name.
void read(const Setting& s, Night& night, NightList& list) {
    if (!s.options.dryRun && !s.board.config.downloadListPath.empty()) {
        list.temporary = temporaryNameFor(s.board.config.downloadListPath);
        night.writeListTo(list.temporary);
    }
    cli::readLogs(night, s.options.callersLogs, s.options.xferlogs, *s.db, s.log);
    night.finishList();
}

// A dry run that read the history alone, as a file no run had open, when a run began meanwhile:
// what it read may be torn.  Status 75, as a lock held: it can be run again.
void refuseChangedHistory(const Setting& s) {
    if (!s.db->changedSinceOpened()) return;
    throw Failure{kLockBusy, s.db->path() +
                                 ": changed by a run that began while the dry run read it; nothing was changed (run "
                                 "the dry run again)"};
}

// What a dry run shows: the night's counts and its most downloaded files.
void showDryRun(const Setting& s, const Night& night) {
    const std::vector<FileTable> tables = night.tables();
    std::set<std::string> known;
    if (const auto bytes = readWholeFile(s.target))
        for (const MasterRecord& r : decodeMaster(*bytes)) known.insert(r.fileName.str());
    // The night's files, their counts added over the parts.
    std::map<std::string, MasterRecord> files;
    for (const FileTable& table : tables) {
        for (const MasterRecord& r : table.entries()) {
            const auto [at, added] = files.emplace(r.fileName.str(), r);
            if (!added) at->second.downloads += r.downloads;
        }
    }
    std::vector<MasterRecord> entries;
    std::int64_t added = 0;
    for (const auto& [name, r] : files) {
        entries.push_back(r);
        added += known.contains(name) ? 0 : 1;
    }
    std::ostream& out = s.context.io.out;
    out << "would count " << plural(night.downloads(), "download", "downloads") << " and "
        << plural(night.uploads(), "upload", "uploads") << " of "
        << plural(static_cast<std::int64_t>(entries.size()), "file", "files") << " (" << added << " new)\n";
    if (tables.size() > 1)
        out << "the night has more than 2800 different names: it would be counted in " << tables.size() << " parts\n";
    std::stable_sort(entries.begin(), entries.end(), [](const MasterRecord& a, const MasterRecord& b) {
        return a.downloads != b.downloads ? a.downloads > b.downloads
                                          : compareText(a.fileName.view(), b.fileName.view()) < 0;
    });
    if (entries.size() > static_cast<std::size_t>(kTopCount)) entries.resize(kTopCount);
    out << "new downloads  file\n";
    for (const MasterRecord& r : entries) {
        char count[16];
        std::snprintf(count, sizeof count, "%13d", r.downloads);
        // The name as the statistics show it, escaped, in the record's twelve columns.
        const std::string name = escapeControls(displayName(r.fileName.view()));
        out << count << "  " << name << std::string(kListNameWidth - std::min(kListNameWidth, displayWidth(name)), ' ')
            << '\n';
    }
    s.log.step("dry run: no file changed");
}

// A night that read lines but no transfers: only the history learns how far the logs were read.
void recordReadOnly(Setting& s, Night& night) {
    history::Database::Transaction t(*s.db);
    history::Run run = runRecord(s, night, history::RunState::Done, 0);
    // The master as the night leaves it, for the next night's look at it.
    if (const std::optional<Fingerprint> fp = fingerprintOf(s.target)) {
        run.masterPath = s.target;
        run.masterSize = fp->size;
        run.masterHash = fp->hash;
    }
    saveSources(*s.db, s.db->insertRun(run), night);
    // Calls without transfers, and aborted transfers, are still the board's activity.
    recordNight(*s.db, night, false);
    t.commit();
}

// Prepare: the download list put in place, the old master backed up and the new master written
// beside it (<master>.korva-pending) and synced.
Prepared prepare(Setting& s, const Night& night, NightList& list, DeferredRemoval& oldList) {
    Prepared p{.tables = night.tables(), .pendingPrint = {}, .readPrint = {}, .filesAdded = 0};
    // The old master.
    const std::optional<std::string> oldMaster = readMaster(s);
    if (!oldMaster) s.log.step(s.board.masterPath + " not found: a new master file is started");
    else p.readPrint = fingerprintOf(s.target);
    // The download list.
    if (night.listCreated()) {
        // Not synced: the list is what the night read, for the operator's other tools; it is
        // not part of the counts, and a power cut costs at most its copy of the night.
        oldList.keepAside(s.board.config.downloadListPath);
        putInPlace(list.temporary, s.board.config.downloadListPath, Durability::Unsynced);
        oldList.start();
        list.placed = true;
        s.log.step("wrote the download list " + s.board.config.downloadListPath + " (" +
                   plural(night.transfers(), "line", "lines") + ")");
    }
    // The backup pair; a board without a master yet has its copy empty (no records), so that
    // every night that changed the master leaves a pair, and the pairs say that korva has run.
    std::vector<std::string> removed;
    const BackupPair pair = backupNight(s.board, oldMaster.value_or(std::string()), *s.db, s.context.clock.now(),
                                        s.options.keepBackups, removed);
    s.log.step("backed up the master file and the history as " + pair.stamp + " (" + pair.masterPath + ", " +
               pair.historyPath + ")" +
               (removed.empty() ? std::string()
                                : ", removed " + plural(static_cast<std::int64_t>(removed.size()), "older backup file",
                                                        "older backup files")));
    // The pending master; the new master keeps the old one's permission bits, and the pending
    // file and its name outlast a power cut once the history names it.
    p.pendingPrint = writeMerged(s, oldMaster.has_value(), p.tables, s.pending, s.target);
    p.filesAdded = p.pendingPrint.size / static_cast<std::int64_t>(kMasterRecordSize) -
                   static_cast<std::int64_t>(oldMaster ? oldMaster->size() / kMasterRecordSize : 0);
    return p;
}

// Commit: the night in the history, its run 'prepared' and naming the pending file, its size and
// hash.  Returns the run's id.
std::int64_t commit(Setting& s, Night& night, const Prepared& p) {
    history::Run run = runRecord(s, night, history::RunState::Prepared, p.filesAdded);
    run.masterPath = s.target;
    run.pendingPath = s.pending;
    run.masterSize = p.pendingPrint.size;
    run.masterHash = p.pendingPrint.hash;
    if (p.readPrint) {
        run.hasRead = true;
        run.readSize = p.readPrint->size;
        run.readHash = p.readPrint->hash;
    }
    run.ownCounts = encodeTables(p.tables);
    run.hasOwnCounts = true;
    run.published = false;
    history::Database::Transaction t(*s.db);
    const std::int64_t runId = s.db->insertRun(run);
    saveSources(*s.db, runId, night);
    const std::int64_t days = recordNight(*s.db, night);
    t.commit();
    s.log.step("recorded the night in the history: " + plural(days, "file-day", "file-days"));
    return runId;
}

// Publish: the pending file renamed over the master, the run marked done, and the bulletin and
// the steps after a night written.
void publish(Setting& s, const Night& night, const Prepared& p, std::int64_t runId) {
    // The pending master that prepare() flushed and commit() recorded is put in place, when the
    // master is still the one the night read (a hand edit does not wait for the lock); else the
    // night's counts are added to the master as it now is.  The history is checkpointed before
    // the master is looked at, so that nothing but the rename lies between the look and the
    // rename: an edit then is lost only when it falls in that instant.
    s.db->checkpoint();
    if (fingerprintOf(s.target) == p.readPrint) {
        putOverMaster(s, s.pending);
    } else {
        history::Run run{.id = runId, .kind = "nightly", .started = s.startedAt, .pendingPath = s.pending};
        run.ownCounts = encodeTables(p.tables);
        run.hasOwnCounts = true;
        run.hasRead = p.readPrint.has_value();
        if (p.readPrint) {
            run.readSize = p.readPrint->size;
            run.readHash = p.readPrint->hash;
        }
        completeFromOwnCounts(s, run, false);
    }
    markDone(s, runId);
    int files = 0;
    for (const FileTable& table : p.tables) files += table.size();
    s.log.step("counted " + plural(night.downloads(), "download", "downloads") + " and " +
               plural(night.uploads(), "upload", "uploads") + " of " +
               (p.tables.size() > 1 ? "more than 2800 files in " + std::to_string(p.tables.size()) + " parts"
                                    : plural(files, "file", "files")) +
               " (" + std::to_string(p.filesAdded) + " new) into " + s.board.masterPath);
    publishBoard(s);
}

// A new history on a board where korva has run: every log is read to its present end and the
// sources recorded there; nothing is counted into the master or the history.
void startAtPresentEnd(Setting& s, Night& night) {
    passOverLogs(night, s.options.callersLogs, s.options.xferlogs, *s.db, s.log);
    recordReadOnly(s, night);
    s.log.step("started the history at the logs' present end; nothing counted into " + s.board.masterPath +
               " (korva backfill can fill in the past)");
}

// Ends the run: a bulletin or web page that could not be written makes its status 73.
void end(Setting& s) {
    finished(s);
    if (s.unpublished) throw *s.unpublished;
}

}  // namespace

void addNightlyCommand(CLI::App& app, Context& context) {
    auto options = std::make_shared<NightlyOptions>();
    CLI::App* cmd = app.add_subcommand("nightly", "Count the night's transfers: master, history, bulletin");
    cmd->get_formatter()->column_width(24);
    addLogOptions(*cmd, *options);
    cmd->add_flag("--dry-run", options->dryRun, "Show what would be counted; change no file");
    cmd->add_option("--keep-backups", options->keepBackups, "How many dated master backups to keep")
        ->check(wholeNumber(1, 100000))
        ->type_name("N")
        ->capture_default_str();
    cmd->footer("\nExample:\n  korva nightly --callers-log CALLERS.LOG --xferlog /var/log/xferlog\n");
    cmd->callback([options, &context] {
        requireALog(*options);
        context.action = [options, &context] { runNightly(*options, context); };
    });
}

void runNightly(const NightlyOptions& options, Context& context) {
    Setting s{.options = options,
              .context = context,
              .log = context.messages,
              .started = Steady::now(),
              .startedAt = isoLocalTime(context.clock.now()),
              .board = {},
              .target = {},
              .pending = {},
              .lock = {},
              .db = {},
              .startsAtPresentEnd = false,
              .unpublished = {}};
    // A transfer whose line carries no readable date is dated today.
    Night night(isoLocalTime(context.clock.now()).substr(0, 10));
    begin(s);
    if (!options.dryRun) {
        recover(s);
        noteChangedMaster(s);
    }
    if (s.startsAtPresentEnd) {
        startAtPresentEnd(s, night);
        end(s);
        return;
    }
    NightList list(night);
    try {
        read(s, night, list);
    } catch (const store::StoreError&) {
        if (options.dryRun) refuseChangedHistory(s);
        throw;
    }
    if (options.dryRun) refuseChangedHistory(s);
    // A bulletin or web page that an earlier night could not write is written now, when this
    // night does not write them anyway.
    const bool republish = !options.dryRun && s.db->hasUnpublishedRuns();
    if (night.nothingNew()) {
        // A history made new by this run is kept, empty, as a created one.
        if (!options.dryRun) s.db->finishBuilding();
        s.log.step("nothing new since the last run; no file changed");
        if (republish) publishBoard(s);
        if (s.unpublished) throw *s.unpublished;
        return;
    }
    if (options.dryRun) {
        showDryRun(s, night);
        return;
    }
    if (night.transfers() == 0) {
        recordReadOnly(s, night);
        s.log.step("no new transfers; the master file, download list and bulletin stay as they were");
        if (republish) publishBoard(s);
        end(s);
        return;
    }
    DeferredRemoval oldList;
    const Prepared prepared = prepare(s, night, list, oldList);
    const std::int64_t runId = commit(s, night, prepared);
    publish(s, night, prepared, runId);
    end(s);
}

}  // namespace korva::cli
