// korva restore: puts a night's dated backup pair back, the master file and the history as they
// stood before that night, so that the next nightly reads every log on from the restored
// positions and counts each transfer since once.
//
// The two files cannot be renamed at once; the history carries the step between them.  The
// master's copy is written at the master's pending name and flushed; the history's copy is
// written beside the history with a run 'restore' in state 'prepared' naming that pending file,
// its size and hash, and flushed; then the history is renamed over the old one, the pending file
// over the master, and the run marked done.  A run cut short before the history's rename leaves
// the old pair (and a pending file that the next run removes); one cut short after it leaves a
// history whose prepared run the next nightly (or restore) completes.

#include <optional>
#include <string>

#include "common/master.hpp"
#include "korva/cli/app.hpp"
#include "korva/cli/statistics.hpp"
#include "korva/night/board.hpp"
#include "korva/night/board_files.hpp"
#include "korva/night/durable.hpp"
#include "korva/night/run_steps.hpp"
#include "korva/night/status.hpp"
#include "korva/store/history.hpp"
#include "platform/replace.hpp"
#include "korva/night/run_log.hpp"
#include "korva/cli/log_options.hpp"

namespace korva::cli {

namespace {

struct RestoreOptions {
    std::string stamp;  // empty: the newest whole pair
    bool yes = false;
    std::string databasePath;
    std::string runLog;  // the step log: empty for korva.log beside the master, "-" for stderr
};

// The history's copy is made ready here, beside the history.
std::string restoringPath(const std::string& dbPath) { return dbPath + ".restoring"; }

void removeRestoring(const std::string& dbPath) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) removeName(restoringPath(dbPath) + suffix);
}

BackupPair choosePair(const Board& board, const std::string& stamp) {
    const std::vector<BackupPair> pairs = backupPairs(board);
    std::string known;
    for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
        const bool whole = !it->masterPath.empty() && !it->historyPath.empty();
        if (whole) known += (known.empty() ? "" : ", ") + it->stamp;
        if ((stamp.empty() || it->stamp == stamp) && whole) return *it;
    }
    const std::string where = board.backupDirectory();
    if (stamp.empty())
        throw Failure{kNoInput, where + ": no backup pair (dlmast-STAMP.mas with korva-STAMP.db) to restore"};
    throw Failure{kNoInput, where + ": no backup pair " + stamp +
                                (known.empty() ? std::string(" (there is none)") : " (there are: " + known + ")")};
}

bool confirmed(Context& context) {
    context.io.err << "Put this backup back? [y/N] " << std::flush;
    std::string answer;
    if (!std::getline(*context.io.in, answer)) return false;
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "YES" || answer == "Yes";
}

std::string records(std::int64_t bytes) {
    return plural(bytes / static_cast<std::int64_t>(kMasterRecordSize), "record", "records");
}

void runRestore(const RestoreOptions& o, Context& context) {
    Messages& log = context.messages;
    const std::string started = isoLocalTime(context.clock.now());
    const Board board = readBoard();
    context.runLog = std::make_unique<RunLog>(o.runLog, board, context.messages);
    const std::string target = masterTarget(board);
    const std::string pending = pendingMasterPath(target);
    const std::string dbPath = historyPath(board, o.databasePath);
    // The pair is read from the backups directory only, and only from files of their own.
    refuseLinkedBackups(board);
    const BackupPair pair = choosePair(board, o.stamp);
    refuseLinkedCopies(pair);

    const std::optional<PathInfo> now = pathInfo(target);
    const std::optional<PathInfo> copy = pathInfo(pair.masterPath);
    std::ostream& out = context.io.out;
    out << "the backup " << pair.stamp << ": the master file and the history as they stood before that night\n"
        << "  " << pair.masterPath << " (" << records(copy ? copy->size : 0) << ") over " << board.masterPath << " ("
        << (now ? records(now->size) : std::string("missing")) << ")\n"
        << "  " << pair.historyPath << " over " << dbPath << "\n"
        << "the next korva nightly reads the logs on from where that night began\n"
        << std::flush;
    if (!o.yes) {
        if (context.io.in == nullptr || !context.io.inIsTerminal)
            throw Failure{kUsage, "not a terminal, so nothing can be confirmed: give --yes to restore"};
        if (!confirmed(context)) {
            log.error("nothing restored");
            return;
        }
    }

    FileLock lock;
    lockMaster(lock, board.masterPath, log, {target, pending, dbPath});
    clearHistorySideFiles(dbPath, log);
    removeRestoring(dbPath);
    PendingReplacement master(target, pending);
    if (master.leftOver() && !master.rollBack()) throw Failure{kIoError, pending + ": cannot be removed"};

    // The master's copy at the pending name, flushed.
    const std::optional<std::string> bytes = readWholeFile(pair.masterPath);
    if (!bytes) throw Failure{kNoInput, pair.masterPath + ": vanished"};
    if (bytes->size() % kMasterRecordSize != 0) {
        throw Failure{kDataError, pair.masterPath + ": not a whole number of 22-byte records; nothing was restored"};
    }
    std::optional<Fingerprint> print;
    try {
        if (!writeNewFile(pending, *bytes)) throw Failure{kCannotCreate, pending + ": appeared while it was written"};
        print = master.prepare(now.has_value());
    } catch (const RunError& error) {
        throw failureFor(error, FileRole::Output);
    }
    if (!print) throw Failure{kIoError, pending + ": vanished while being written"};

    // The history's copy beside the history, with the run that names the pending master.
    const std::optional<std::string> history = readWholeFile(pair.historyPath);
    if (!history) throw Failure{kNoInput, pair.historyPath + ": vanished"};
    std::int64_t runId = 0;
    try {
        if (!writeNewFile(restoringPath(dbPath), *history))
            throw Failure{kCannotCreate, restoringPath(dbPath) + ": appeared while it was written"};
        history::Database db(restoringPath(dbPath), history::Database::Mode::Existing);
        history::Database::Transaction t(db);
        runId = db.insertRun({.kind = "restore",
                              .started = started,
                              .state = history::RunState::Prepared,
                              .masterPath = target,
                              .pendingPath = pending,
                              .masterSize = print->size,
                              .masterHash = print->hash,
                              .published = false});
        t.commit();
        // One plain file, with no log beside it, to rename.
        db.exec("PRAGMA journal_mode=DELETE");
    } catch (const RunError& error) {
        removeRestoring(dbPath);
        throw failureFor(error, FileRole::Output);
    } catch (...) {
        removeRestoring(dbPath);
        throw;
    }
    syncFile(restoringPath(dbPath));

    // The history in place has its log moved into it first: a log left beside the new file
    // would be read as the new file's.
    std::string why;
    if (history::probe(dbPath, why) == history::Health::Sound) {
        history::Database old(dbPath, history::Database::Mode::Existing);
        old.checkpoint();
    }
    // Nor a journal: it would be played back into the new file as a transaction cut short.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) removeName(dbPath + suffix);
    renameSynced(restoringPath(dbPath), dbPath);
    // From here the history names the pending master: a run cut short now is completed by the
    // next one.
    try {
        master.commit();
    } catch (const RunError& error) {
        throw failureFor(error, FileRole::Output);
    }
    {
        history::Database db(dbPath, history::Database::Mode::Existing);
        history::Database::Transaction t(db);
        db.finishRun(runId, history::RunState::Done, isoLocalTime(context.clock.now()));
        t.commit();
    }
    log.step("restored the backup " + pair.stamp + ": " + board.masterPath + " and " + dbPath +
             " are as they stood before that night; the next korva nightly counts the logs on from there and "
             "writes the bulletin");
}

}  // namespace

void addRestoreCommand(CLI::App& app, Context& context) {
    auto o = std::make_shared<RestoreOptions>();
    CLI::App* cmd = app.add_subcommand("restore", "Put a night's backup of the master file and history back");
    cmd->add_option("STAMP", o->stamp, "The backup's YYYYMMDD-HHMMSS (default: the newest)")->type_name("STAMP");
    cmd->add_flag("--yes", o->yes, "Do not ask for confirmation");
    addDatabaseOption(cmd, o->databasePath);
    addRunLogOption(*cmd, o->runLog);
    cmd->footer("\nExamples:\n  korva restore\n  korva restore 20261221-043000 --yes");
    cmd->callback([o, &context] { context.action = [o, &context] { runRestore(*o, context); }; });
}

}  // namespace korva::cli
