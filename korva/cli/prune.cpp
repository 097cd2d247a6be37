// korva prune: removes from the master file the records uploaded before a date (the year
// counts) that were downloaded at most a few times, after showing them and asking.

#include <cerrno>
#include <cstring>
#include <memory>

#include "common/master.hpp"
#include "korva/night/board_files.hpp"
#include "korva/store/dates.hpp"
#include "korva/night/durable.hpp"
#include "korva/store/history.hpp"
#include "korva/store/names.hpp"
#include "korva/night/messages.hpp"
#include "korva/night/run_log.hpp"
#include "korva/cli/log_options.hpp"
#include "korva/cli/output.hpp"
#include "korva/cli/master_entries.hpp"
#include "korva/store/queries.hpp"
#include "korva/night/run_steps.hpp"
#include "korva/cli/statistics.hpp"
#include "korva/night/status.hpp"
#include "platform/lock.hpp"

#include "korva/cli/options.hpp"

namespace korva::cli {

namespace {

struct PruneOptions {
    std::string uploadedBefore;
    std::int64_t maxDownloads = 0;
    int idleDays = 0;  // 0: no --idle-days
    bool dryRun = false;
    bool yes = false;
    std::string printPaths;
    std::string databasePath;
    std::string runLog;  // the step log: empty for korva.log beside the master, "-" for stderr
};

bool confirmed(Context& context, std::size_t count) {
    context.io.err << (count == 1 ? std::string("Remove this record")
                                  : "Remove these " + std::to_string(count) + " records")
                   << " from the master file? [y/N] " << std::flush;
    std::string answer;
    if (!std::getline(*context.io.in, answer)) return false;
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "YES" || answer == "Yes";
}

// The delete step's rule for its copy: "dlmast.bac" must not be the master file itself or a
// link, FIFO, directory or device, or the copy would be written over the master or through the
// link.  Checked before any file is changed.
void refuseBackupName(const std::string& masterPath) {
    try {
        checkBackupName(masterPath, kReportBackupName);
    } catch (const RunError& error) {
        throw failureFor(error);  // refused as access denied: 73
    }
}

void recordInHistory(const std::string& path, const std::vector<MasterEntry>& pruned, const std::string& started,
                     const Clock& clock, const std::string& target) {
    history::Database db(path, history::Database::Mode::Existing);
    history::Database::Transaction t(db);
    const std::int64_t run = db.insertRun(
        {.kind = "prune", .started = started, .finished = isoLocalTime(clock.now()), .state = history::RunState::Done});
    // The master as the prune leaves it: the next night sees no change made by another program.
    if (const std::optional<Fingerprint> fp = fingerprintOf(target)) db.recordMaster(run, target, fp->size, fp->hash);
    history::Statement s(db.handle(),
                         "INSERT INTO pruned (run_id, name, downloads, upload_date) VALUES (?1, ?2, ?3, ?4)");
    for (const MasterEntry& e : pruned) {
        s.bind(1, run).bindBlob(2, e.stored).bind(3, e.downloads).bind(4, e.uploadText);
        s.run();
    }
    t.commit();
}

void runPrune(const PruneOptions& o, Context& context) {
    const std::string started = isoLocalTime(context.clock.now());
    const Board board = readBoard();
    context.runLog = std::make_unique<RunLog>(o.runLog, board, context.messages);
    const std::string dbPath = historyPath(board, o.databasePath);
    // A dry run only looks, as the other read-only commands do; a real one holds the lock from
    // before it reads the master file until the new one is in place.
    const std::string target = masterTarget(board);
    FileLock lock;
    if (!o.dryRun) {
        lockMaster(lock, board.masterPath, context.messages, {target, dbPath, kReportBackupName});
        if (pathInfo(dbPath)) clearHistorySideFiles(dbPath, context.messages);
    }

    const std::optional<std::string> file = readWholeFile(target);
    if (!file) throw Failure{kNoInput, board.masterPath + ": " + std::strerror(ENOENT)};
    const std::string& bytes = *file;
    const std::vector<MasterEntry> master = decodeMaster(board.masterPath, bytes);
    const auto history = HistoryReader::openIfPresent(dbPath);
    // A night committed in the history but not yet in the master file is completed by the next
    // nightly run, which would put the pruned records back.
    if (history && history->interruptedRuns() > 0) {
        throw Failure{kDataError, dbPath +
                                      ": a nightly run was cut short before it finished; run korva nightly "
                                      "to complete it, then prune"};
    }
    CountsByName recent;
    if (o.idleDays > 0) {
        if (!history) throw Failure{kNoInput, dbPath + ": --idle-days needs the download history, and there is none"};
        const Day today = dayOf(context.clock.today());
        recent = history->downloadsBetween(today - std::chrono::days(o.idleDays - 1), today);
    }

    const Day before = *parseIsoDay(o.uploadedBefore);
    std::vector<MasterEntry> pruned;
    std::string kept;
    for (std::size_t i = 0; i < master.size(); ++i) {
        const MasterEntry& e = master[i];
        // A record without a valid upload date is never taken: nothing says it is old.
        const bool selected = e.uploaded && *e.uploaded < before && e.downloads <= o.maxDownloads &&
                              (o.idleDays == 0 || !recent.contains(e.name));
        if (selected) pruned.push_back(e);
        else kept.append(bytes, i * kMasterRecordSize, kMasterRecordSize);
    }

    // With --print-paths the paths are the data on standard output; the listing goes with the
    // messages.
    std::ostream& listing = o.printPaths.empty() ? context.io.out : context.io.err;
    Table table{.columns = {{"name", "Name"}, {"downloads", "Downloads"}, {"uploaded", "Uploaded"}}, .rows = {}};
    for (const MasterEntry& e : pruned) table.rows.push_back({e.name, e.downloads, isoDay(*e.uploaded)});
    if (!pruned.empty()) listing << render(table, Format::Text);
    listing << plural(static_cast<std::int64_t>(pruned.size()), "record matches", "records match") << " (of "
            << master.size() << " in " << board.masterPath << ")\n"
            << std::flush;
    if (pruned.empty()) return;

    auto printPaths = [&] {
        if (o.printPaths.empty()) return;
        const std::string dir = o.printPaths.back() == '/' ? o.printPaths : o.printPaths + "/";
        for (const MasterEntry& e : pruned) {
            // The paths may be handed to a remover: a name that would lead outside DIR (a
            // slash, "." or "..") or split its line (a control character) is never printed as a
            // path, only reported.
            const bool plain = !e.name.empty() && e.name != "." && e.name != ".." &&
                               e.name.find('/') == std::string::npos && escapeControls(e.name) == e.name;
            if (plain) context.io.out << dir << e.name << '\n';
            else context.messages.error("no path printed for " + e.name + ": not a file name within " + o.printPaths);
        }
    };
    if (o.dryRun) {
        printPaths();
        return;
    }
    if (!o.yes) {
        if (context.io.in == nullptr || !context.io.inIsTerminal) {
            throw Failure{kUsage, "not a terminal, so nothing can be confirmed: give --yes to prune, or --dry-run"};
        }
        if (!confirmed(context, pruned.size())) {
            context.messages.error("nothing pruned");
            return;
        }
    }

    // The copy first, as the delete step keeps it: until the next prune, dlmast.bac holds the
    // master file as it was, pruned records included.
    refuseBackupName(target);
    replaceFile(kReportBackupName, bytes);
    replaceFile(target, kept);
    // The master file is replaced before the history learns of it: a run cut short between the
    // two loses only the record of what was pruned, never a record of the master file.
    if (history) recordInHistory(dbPath, pruned, started, context.clock, target);
    printPaths();
    context.messages.step("pruned " + plural(static_cast<std::int64_t>(pruned.size()), "record", "records") + " from " +
                          board.masterPath + "; " + std::to_string(master.size() - pruned.size()) +
                          " remain; the old master file is in " + kReportBackupName);
}

}  // namespace

void addPruneCommand(CLI::App& app, Context& context) {
    auto o = std::make_shared<PruneOptions>();
    CLI::App* cmd = app.add_subcommand("prune", "Remove old, little-downloaded master records");
    cmd->add_option("--uploaded-before", o->uploadedBefore, "Records uploaded before this day (the year counts)")
        ->check(isoDateValidator())
        ->type_name("DATE")
        ->required();
    cmd->add_option("--max-downloads", o->maxDownloads, "With at most K downloads")
        ->check(wholeNumber(-32768, 32767))
        ->type_name("K")
        ->capture_default_str();
    cmd->add_option("--idle-days", o->idleDays, "And no download in the last N days (by the history)")
        ->check(wholeNumber(1, 1000000))
        ->type_name("N");
    cmd->add_flag("--dry-run", o->dryRun, "Show the matching records; change nothing");
    cmd->add_flag("--yes", o->yes, "Do not ask for confirmation");
    cmd->add_option("--print-paths", o->printPaths, "Print the path under DIR of each pruned file")->type_name("DIR");
    addDatabaseOption(cmd, o->databasePath);
    addRunLogOption(*cmd, o->runLog);
    cmd->footer(
        "\nExamples:\n  korva prune --uploaded-before 1996-01-01 --dry-run\n"
        "  korva prune --uploaded-before 1996-01-01 --max-downloads 2 --idle-days 365 \\\n"
        "      --yes --print-paths /bbs/files");
    cmd->callback([o, &context] { context.action = [o, &context] { runPrune(*o, context); }; });
}

}  // namespace korva::cli
