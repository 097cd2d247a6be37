// korva nightly: the logs read from where the last run stopped, the night's download list, the
// master file, its dated backup, the history and the bulletin, in an order that a crash at any
// moment leaves the night counted once or not at all, in the master file and in the history:
//
//   1. the new master is written beside the old one (<master>.korva-pending) and synced;
//   2. the night is committed in the history with its run in state 'prepared', naming the
//      pending file and its size and hash;
//   3. the pending file is renamed over the master and the directory synced;
//   4. the bulletin is written from the new master, and the run is marked 'done'.
//
// The run is five phases, each a function below: recover (a night cut short), read (the logs),
// prepare (1), commit (2) and publish (3, 4).
//
// A later run (under the lock) completes a run left 'prepared': when the master does not yet hold
// the recorded content it renames the pending file, which must hold it; then it writes the
// bulletin and marks the run done.  A pending file without a prepared run is a night that was never committed and
// is removed.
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
#include "common/bulletin_file.hpp"
#include "korva/night/core.hpp"
#include "korva/night/durable.hpp"
#include "korva/store/history.hpp"
#include "korva/night/night.hpp"
#include "korva/night/run_log.hpp"
#include "korva/night/run_steps.hpp"
#include "korva/night/status.hpp"
#include "platform/clock.hpp"
#include "platform/replace.hpp"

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
    // Not synced: a run still 'prepared' after a power cut is completed by the next run,
    // which finds its master already in place.
    history::Database::Transaction t(*s.db, history::Database::Transaction::Sync::Deferred);
    s.db->finishRun(runId, history::RunState::Done, isoLocalTime(s.context.clock.now()));
    t.commit();
}

void afterNight(Setting& s) {
    for (const auto& step : s.context.afterNight) step(s.board, *s.db);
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
            .filesAdded = filesAdded};
}

// ---- the phases -------------------------------------------------------------------------------

// The board read, the master's lock taken (not for a dry run) and the history opened.
void begin(Setting& s) {
    s.board = readBoard();
    s.context.runLog = std::make_unique<RunLog>(s.options.runLog, s.board, s.log);
    s.target = masterTarget(s.board);
    s.pending = pendingMasterPath(s.target);
    if (!s.options.dryRun) lockMaster(s.lock, s.board.masterPath, s.log);
    s.db = cli::openHistory(
        s.board, {.path = s.options.databasePath, .newHistory = s.options.newHistory, .readOnly = s.options.dryRun},
        s.log);
}

// Recover: completes the runs left 'prepared' and removes what a run cut short before its commit
// left behind.
void recover(Setting& s) {
    for (const history::Run& r : s.db->preparedRuns()) {
        if (r.masterPath.empty()) {
            markDone(s, r.id);
            continue;
        }
        const history::Run& recorded = r;
        const Fingerprint want{.size = recorded.masterSize, .hash = recorded.masterHash};
        if (fingerprintOf(recorded.masterPath) == std::optional(want)) {
            s.log.step("run " + std::to_string(r.id) + " of " + r.started +
                       " was cut short after replacing the master file; finishing it");
        } else if (fingerprintOf(recorded.pendingPath) == std::optional(want)) {
            PendingReplacement left(recorded.masterPath, recorded.pendingPath);
            onOutput([&] { left.commit(); });
            s.log.step("run " + std::to_string(r.id) + " of " + r.started +
                       " was cut short after its commit; its master file is now in place");
        } else {
            throw Failure{kDataError, "run " + std::to_string(r.id) + " of " + r.started +
                                          " is committed in the history, but neither " + recorded.masterPath + " nor " +
                                          recorded.pendingPath +
                                          " holds its master file; the master was changed by hand"};
        }
        // The rest of the interrupted night: its bulletin and the steps after it.
        writeBulletin(s);
        afterNight(s);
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
        out << count << "  " << r.fileName.view() << '\n';
    }
    s.log.step("dry run: no file changed");
}

// A night that read lines but no transfers: only the history learns how far the logs were read.
void recordReadOnly(Setting& s, const Night& night) {
    history::Database::Transaction t(*s.db);
    saveSources(*s.db, s.db->insertRun(runRecord(s, night, history::RunState::Done, 0)), night);
    t.commit();
}

// Prepare: the download list put in place, the old master backed up and the new master written
// beside it (<master>.korva-pending) and synced.
Prepared prepare(const Setting& s, const Night& night, NightList& list, DeferredRemoval& oldList) {
    Prepared p{.tables = night.tables(), .pendingPrint = {}, .filesAdded = 0};
    // The old master.
    std::string oldMaster;
    bool haveOldMaster = false;
    if (auto bytes = readWholeFile(s.target)) {
        if (bytes->size() % kMasterRecordSize != 0) {
            throw Failure{kDataError, s.board.masterPath + ": not a whole number of 22-byte records (" +
                                          std::to_string(bytes->size()) + " bytes); nothing was changed"};
        }
        oldMaster = std::move(*bytes);
        haveOldMaster = true;
    } else {
        s.log.step(s.board.masterPath + " not found: a new master file is started");
    }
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
    // The backup.
    if (!haveOldMaster) {
        makeBackupDirectory(s.board);
    } else {
        std::vector<std::string> removed;
        const std::string path = backupMaster(s.board, oldMaster, s.context.clock.now(), s.options.keepBackups,
                                              removed);
        s.log.step("backed up the master file to " + path +
                   (removed.empty() ? std::string()
                                    : ", removed " + plural(static_cast<std::int64_t>(removed.size()), "older backup",
                                                            "older backups")));
    }
    // The pending master.
    const std::string& target_ = s.target;
    const std::string& pending_ = s.pending;
    // Each part merged in turn, as bulletin runs one after the other would: the old master and
    // the first part into a file beside the pending one, that and the next part into another, the
    // last part into the pending master.
    const std::string steps[2] = {pending_ + ".part1", pending_ + ".part2"};
    std::string from = haveOldMaster ? target_ : std::string();
    for (std::size_t k = 0; k < p.tables.size(); ++k) {
        FileTable& table = p.tables[k];
        table.sortByName();
        const std::string& to = k + 1 == p.tables.size() ? pending_ : steps[k % 2];
        MasterFile out;
        out.create(to);
        if (!from.empty()) {
            MasterFile old;
            old.openExisting(from);
            mergeIntoMaster(&old, table, out);
            old.close();
        } else {
            mergeIntoMaster(nullptr, table, out);
        }
        out.close();
        if (from != target_ && !from.empty()) removeName(from);
        from = to;
    }
    // The new master keeps the old one's permission bits; the pending file and its name
    // outlast a power cut once the history names it.
    PendingReplacement pending(target_, pending_);
    std::optional<Fingerprint> fp;
    onOutput([&] { fp = pending.prepare(haveOldMaster); });
    if (!fp) throw Failure{kIoError, pending_ + ": vanished while being written"};
    p.pendingPrint = *fp;
    p.filesAdded = p.pendingPrint.size / static_cast<std::int64_t>(kMasterRecordSize) -
                   static_cast<std::int64_t>(oldMaster.size() / kMasterRecordSize);
    return p;
}

// Commit: the night in the history, its run 'prepared' and naming the pending file, its size and
// hash.  Returns the run's id.
std::int64_t commit(Setting& s, const Night& night, const Prepared& p) {
    history::Run run = runRecord(s, night, history::RunState::Prepared, p.filesAdded);
    run.masterPath = s.target;
    run.pendingPath = s.pending;
    run.masterSize = p.pendingPrint.size;
    run.masterHash = p.pendingPrint.hash;
    history::Database::Transaction t(*s.db);
    const std::int64_t runId = s.db->insertRun(run);
    saveSources(*s.db, runId, night);
    const std::vector<history::DayCount> counts = night.dayCounts();
    s.db->addCounts(counts);
    t.commit();
    s.log.step("recorded the night in the history: " +
               plural(static_cast<std::int64_t>(counts.size()), "file-day", "file-days"));
    return runId;
}

// Publish: the pending file renamed over the master, the bulletin and the steps after a night
// written, and the run marked done.
void publish(Setting& s, const Night& night, const Prepared& p, std::int64_t runId) {
    // The pending master that prepare() flushed and commit() recorded is put in place.
    PendingReplacement pending(s.target, s.pending);
    onOutput([&] { pending.commit(); });
    int files = 0;
    for (const FileTable& table : p.tables) files += table.size();
    s.log.step("counted " + plural(night.downloads(), "download", "downloads") + " and " +
               plural(night.uploads(), "upload", "uploads") + " of " +
               (p.tables.size() > 1 ? "more than 2800 files in " + std::to_string(p.tables.size()) + " parts"
                                    : plural(files, "file", "files")) +
               " (" + std::to_string(p.filesAdded) + " new) into " + s.board.masterPath);
    writeBulletin(s);
    afterNight(s);
    markDone(s, runId);
}

}  // namespace

void addNightlyCommand(CLI::App& app, Context& context) {
    auto options = std::make_shared<NightlyOptions>();
    CLI::App* cmd = app.add_subcommand("nightly", "Count the night's transfers: master, history, bulletin");
    cmd->get_formatter()->column_width(24);
    addLogOptions(*cmd, *options);
    cmd->add_flag("--dry-run", options->dryRun, "Show what would be counted; change no file");
    cmd->add_option("--keep-backups", options->keepBackups, "How many dated master backups to keep")
        ->check(CLI::Range(1, 100000).description(""))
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
              .db = {}};
    // A transfer whose line carries no readable date is dated today.
    Night night(isoLocalTime(context.clock.now()).substr(0, 10));
    begin(s);
    if (!options.dryRun) recover(s);
    NightList list(night);
    read(s, night, list);
    if (night.nothingNew()) {
        s.log.step("nothing new since the last run; no file changed");
        return;
    }
    if (options.dryRun) {
        showDryRun(s, night);
        return;
    }
    if (night.transfers() == 0) {
        recordReadOnly(s, night);
        s.log.step("no new transfers; the master file, download list and bulletin stay as they were");
        finished(s);
        return;
    }
    DeferredRemoval oldList;
    const Prepared prepared = prepare(s, night, list, oldList);
    const std::int64_t runId = commit(s, night, prepared);
    publish(s, night, prepared, runId);
    finished(s);
}

}  // namespace korva::cli
