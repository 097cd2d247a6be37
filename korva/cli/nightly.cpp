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
// A later run (under the lock) completes a run left 'prepared': when the master does not yet hold
// the recorded content it renames the pending file, which must hold it; then it writes the
// bulletin and marks the run done.  A pending file without a prepared run is a night that was never committed and
// is removed.
#include "korva/cli/nightly.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>

#include "korva/night/board.hpp"
#include "korva/night/board_files.hpp"
#include "common/bulletin_file.hpp"
#include "korva/night/core.hpp"
#include "korva/night/durable.hpp"
#include "korva/store/history.hpp"
#include "korva/night/night.hpp"
#include "korva/night/run_steps.hpp"
#include "korva/cli/status.hpp"
#include "platform/clock.hpp"
#include "platform/replace.hpp"

namespace korva::cli {

namespace {

constexpr int kTopCount = 20;

using Clock = std::chrono::steady_clock;

std::string today() {
    const std::string stamp = isoLocalTime(std::chrono::system_clock::now());
    return stamp.substr(0, 10);
}

Date todayDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {.year = local.tm_year + 1900, .month = local.tm_mon + 1, .day = local.tm_mday};
}

std::vector<MasterRecord> decodeMaster(const std::string& bytes) {
    std::vector<MasterRecord> out;
    out.reserve(bytes.size() / kMasterRecordSize);
    for (std::size_t at = 0; at + kMasterRecordSize <= bytes.size(); at += kMasterRecordSize)
        out.push_back(MasterRecord::decode(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at));
    return out;
}

class NightlyRun {
public:
    NightlyRun(const NightlyOptions& options, Context& context)
        : options_(options), context_(context), log_(context.messages) {}

    void run() {
        started_ = Clock::now();
        startedAt_ = isoLocalTime(std::chrono::system_clock::now());
        board_ = readBoard();
        target_ = masterTarget(board_);
        pending_ = pendingMasterPath(target_);
        if (!options_.dryRun) takeLock();
        openHistory();
        if (!options_.dryRun) completeInterruptedRuns();
        const ListCleanup cleanup{*this};
        readLogs();
        if (night_.nothingNew()) {
            log_.step("nothing new since the last run; no file changed");
            return;
        }
        if (options_.dryRun) {
            showDryRun();
            return;
        }
        countTable();
        if (night_.transfers() == 0) {
            recordReadOnly();
            log_.step("no new transfers; the master file, download list and bulletin stay as they were");
            finished();
            return;
        }
        readOldMaster();
        writeDownloadList();
        backup();
        writePendingMaster();
        commitNight();
        replaceMaster();
        writeBulletin();
        for (const auto& step : context_.afterNight) step(board_, *db_);
        markDone(runId_);
        finished();
    }

private:
    void takeLock() { lockMaster(lock_, board_.masterPath, log_); }

    void openHistory() {
        db_ = cli::openHistory(board_, {.path = options_.databasePath, .newHistory = options_.newHistory,
                                        .readOnly = options_.dryRun}, log_);
    }

    void completeInterruptedRuns() {
        for (const history::Run& r : db_->preparedRuns()) {
            if (r.masterPath.empty()) {
                markDone(r.id);
                continue;
            }
            const history::Run& recorded = r;
            const Fingerprint want{.size = recorded.masterSize, .hash = recorded.masterHash};
            if (fingerprintOf(recorded.masterPath) == std::optional(want)) {
                log_.step("run " + std::to_string(r.id) + " of " + r.started +
                          " was cut short after replacing the master file; finishing it");
            } else if (fingerprintOf(recorded.pendingPath) == std::optional(want)) {
                renameSynced(recorded.pendingPath, recorded.masterPath);
                log_.step("run " + std::to_string(r.id) + " of " + r.started +
                          " was cut short after its commit; its master file is now in place");
            } else {
                throw Failure{kDataError, "run " + std::to_string(r.id) + " of " + r.started +
                                              " is committed in the history, but neither " + recorded.masterPath +
                                              " nor " + recorded.pendingPath +
                                              " holds its master file; the master was changed by hand"};
            }
            // The rest of the interrupted night: its bulletin and the steps after it.
            writeBulletin();
            for (const auto& step : context_.afterNight) step(board_, *db_);
            markDone(r.id);
        }
        if (!board_.config.downloadListPath.empty()) DeferredRemoval::removeLeftOver(board_.config.downloadListPath);
        if (::access(pending_.c_str(), F_OK) == 0) {
            if (::unlink(pending_.c_str()) != 0) throw Failure{kIoError, pending_ + ": cannot be removed"};
            syncDirectory(directoryOf(pending_));
            log_.step("removed " + pending_ + ", left by a run cut short before its commit");
        }
    }

    void readLogs() {
        // The night's list is written as the logs are read, beside its name; it replaces the
        // list once the night goes on, and is removed otherwise.
        if (!options_.dryRun && !board_.config.downloadListPath.empty()) {
            listTemporary_ = temporaryNameFor(board_.config.downloadListPath);
            night_.writeListTo(listTemporary_);
        }
        cli::readLogs(night_, options_.callersLogs, options_.xferlogs, *db_, log_);
        night_.finishList();
    }

    // Removes the night's list when the run ends without using it.
    struct ListCleanup {
        const NightlyRun& run;
        ~ListCleanup() {
            if (!run.listTemporary_.empty() && run.night_.listCreated() && !run.listPlaced_)
                ::unlink(run.listTemporary_.c_str());
        }
    };

    void showDryRun() {
        const FileTable& table = night_.table();
        const bool fits = !night_.tableFull();
        std::set<std::string> known;
        if (const auto bytes = readWholeFile(target_))
            for (const MasterRecord& r : decodeMaster(*bytes)) known.insert(r.fileName.str());
        std::vector<MasterRecord> entries(table.entries().begin(), table.entries().end());
        std::int64_t added = 0;
        for (const MasterRecord& r : entries) added += known.contains(r.fileName.str()) ? 0 : 1;
        std::ostream& out = context_.io.out;
        out << "would count " << plural(night_.downloads(), "download", "downloads") << " and "
            << plural(night_.uploads(), "upload", "uploads") << " of " << plural(table.size(), "file", "files") << " ("
            << added << " new)\n";
        if (!fits) out << "the night has more than 2800 different names: it would fail and change nothing\n";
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
        log_.step("dry run: no file changed");
    }

    void countTable() {
        table_ = night_.table();
        if (night_.tableFull()) {
            throw Failure{kDataError, "file table full (2800 files): the night's logs name more than 2800 different "
                                      "files; nothing was changed"};
        }
    }

    void readOldMaster() {
        if (auto bytes = readWholeFile(target_)) {
            if (bytes->size() % kMasterRecordSize != 0) {
                throw Failure{kDataError, board_.masterPath + ": not a whole number of 22-byte records (" +
                                              std::to_string(bytes->size()) + " bytes); nothing was changed"};
            }
            oldMaster_ = std::move(*bytes);
            haveOldMaster_ = true;
        } else {
            log_.step(board_.masterPath + " not found: a new master file is started");
        }
    }

    void writeDownloadList() {
        if (!night_.listCreated()) return;
        // Not synced: the list is what the night read, for the operator's other tools; it is
        // not part of the counts, and a power cut costs at most its copy of the night.
        oldList_.keepAside(board_.config.downloadListPath);
        putInPlace(listTemporary_, board_.config.downloadListPath, Durability::Unsynced);
        oldList_.start();
        listPlaced_ = true;
        log_.step("wrote the download list " + board_.config.downloadListPath + " (" +
                  plural(night_.transfers(), "line", "lines") + ")");
    }

    void backup() {
        if (!haveOldMaster_) {
            makeBackupDirectory(board_);
            return;
        }
        std::vector<std::string> removed;
        const std::string path =
            backupMaster(board_, oldMaster_, std::chrono::system_clock::now(), options_.keepBackups, removed);
        log_.step("backed up the master file to " + path +
                  (removed.empty() ? std::string() : ", removed " + plural(static_cast<std::int64_t>(removed.size()), "older backup", "older backups")));
    }

    void writePendingMaster() {
        table_.sortByName();
        {
            MasterFile out;
            out.create(pending_);
            if (haveOldMaster_) {
                MasterFile old;
                old.open(target_);
                mergeIntoMaster(&old, table_, out);
                old.close();
            } else {
                mergeIntoMaster(nullptr, table_, out);
            }
            out.close();
        }
        // The new master keeps the old one's permission bits.
        struct stat old {};
        if (haveOldMaster_ && ::stat(target_.c_str(), &old) == 0) ::chmod(pending_.c_str(), old.st_mode & 07777);
        syncFile(pending_);
        // The pending file's name too must outlast a power cut once the history names it.
        syncDirectory(directoryOf(pending_));
        const auto fp = fingerprintOf(pending_);
        if (!fp) throw Failure{kIoError, pending_ + ": vanished while being written"};
        pendingPrint_ = *fp;
        filesAdded_ = pendingPrint_.size / static_cast<std::int64_t>(kMasterRecordSize) -
                      static_cast<std::int64_t>(oldMaster_.size() / kMasterRecordSize);
    }

    history::Run runRecord(history::RunState state) const {
        return {.kind = "nightly",
                .started = startedAt_,
                .finished = state == history::RunState::Done ? isoLocalTime(std::chrono::system_clock::now()) : "",
                .state = state,
                .linesRead = night_.linesRead(),
                .transfers = night_.transfers(),
                .downloads = night_.downloads(),
                .uploads = night_.uploads(),
                .filesAdded = filesAdded_};
    }

    void recordReadOnly() {
        history::Database::Transaction t(*db_);
        saveSources(*db_, db_->insertRun(runRecord(history::RunState::Done)), night_);
        t.commit();
    }

    void commitNight() {
        history::Run run = runRecord(history::RunState::Prepared);
        run.masterPath = target_;
        run.pendingPath = pending_;
        run.masterSize = pendingPrint_.size;
        run.masterHash = pendingPrint_.hash;
        history::Database::Transaction t(*db_);
        runId_ = db_->insertRun(run);
        saveSources(*db_, runId_, night_);
        const std::vector<history::DayCount> counts = night_.dayCounts();
        db_->addCounts(counts);
        t.commit();
        log_.step("recorded the night in the history: " + plural(static_cast<std::int64_t>(counts.size()), "file-day", "file-days"));
    }

    void replaceMaster() {
        renameSynced(pending_, target_);
        log_.step("counted " + plural(night_.downloads(), "download", "downloads") + " and " +
                  plural(night_.uploads(), "upload", "uploads") + " of " + plural(table_.size(), "file", "files") + " (" +
                  std::to_string(filesAdded_) + " new) into " + board_.masterPath);
    }

    void markDone(std::int64_t runId) {
        // Not synced: a run still 'prepared' after a power cut is completed by the next run,
        // which finds its master already in place.
        history::Database::Transaction t(*db_, history::Database::Transaction::Sync::Deferred);
        db_->finishRun(runId, history::RunState::Done, isoLocalTime(std::chrono::system_clock::now()));
        t.commit();
    }

    void writeBulletin() {
        const std::string& path = board_.config.bulletinPath;
        if (path.empty()) {
            // bulletin would write it on its standard output; korva's is for data.
            log_.step("korva.cfg names no bulletin file; no bulletin written");
            return;
        }
        // As bulletin /B: the master's files above the threshold, most downloaded first,
        // written as bulletin writes the file (beside it and renamed; a device as it is).
        FileTable table;
        if (const auto bytes = readWholeFile(target_)) {
            for (const MasterRecord& r : decodeMaster(*bytes))
                if (r.downloads > board_.config.minDownloads) table.addLoaded(r);
        }
        table.sortByDownloads();
        const std::string text = bulletinText(board_.config.bbsTitle, table, todayDate());
        // Not synced: the bulletin is made from the master file, and a run cut short before its
        // run is marked done writes it again.  A link is followed (an operator's link to the
        // BBS's directory keeps working); a device (a printer, say) is written as it is.
        replaceFile(path, text, Durability::Unsynced);
        log_.step("wrote the bulletin " + path);
    }

    void finished() {
        const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
        char text[64];
        std::snprintf(text, sizeof text, "done in %.2f s", seconds);
        log_.step(text);
    }

    const NightlyOptions& options_;
    Context& context_;
    Messages& log_;
    Clock::time_point started_;
    std::string startedAt_;
    Board board_;
    std::string target_, pending_;
    FileLock lock_;
    std::unique_ptr<history::Database> db_;
    Night night_{today()};
    FileTable table_;
    std::string oldMaster_;
    bool haveOldMaster_ = false;
    Fingerprint pendingPrint_;
    std::int64_t filesAdded_ = 0;
    std::int64_t runId_ = 0;
    std::string listTemporary_;
    bool listPlaced_ = false;
    DeferredRemoval oldList_;
};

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

void runNightly(const NightlyOptions& options, Context& context) { NightlyRun(options, context).run(); }

}  // namespace korva::cli
