/*
 * Adds the backfill subcommand and carries out its run. Parsing only fills the options, checks
 * that a log is named and stores the action. When the action runs, the lock is taken before the
 * history is opened, and the logs are read into a Night before anything of it is recorded. A run
 * that finds nothing new returns before the transaction.
 */
#include "korva/cli/backfill.hpp"

#include <chrono>
#include <cstdio>
#include <memory>

#include "korva/night/board.hpp"
#include "korva/night/durable.hpp"
#include "korva/night/night.hpp"
#include "korva/night/run_log.hpp"
#include "korva/night/run_steps.hpp"
#include "korva/night/status.hpp"

namespace korva::cli {

namespace {}  // namespace

void addBackfillCommand(CLI::App& app, Context& context) {
    // Shared, because the callback and the action copy this pointer and use the options after this
    // function has returned.
    auto options = std::make_shared<BackfillOptions>();
    CLI::App* cmd = app.add_subcommand("backfill", "Read whole old logs into the history only");
    cmd->get_formatter()->column_width(24);
    addLogOptions(*cmd, *options);
    cmd->footer("\nExample:\n  korva backfill --callers-log old/CALLERS.1996 --xferlog /var/log/xferlog.1\n");
    cmd->callback([options, &context] {
        requireALog(*options);
        context.action = [options, &context] { runBackfill(*options, context); };
    });
}

void runBackfill(const BackfillOptions& options, Context& context) {
    Messages& log = context.messages;
    // The steady clock times the run, since context.clock may be fixed to a date and the system's
    // time can be set back.
    const auto started = std::chrono::steady_clock::now();
    const std::string startedAt = isoLocalTime(context.clock.now());
    const Board board = readBoard();
    context.runLog = std::make_unique<RunLog>(options.runLog, board, log);
    // One writer of the board's history at a time: the nightly run's lock.
    FileLock lock;
    lockMaster(lock, board.masterPath, log,
               {options.databasePath.empty() ? board.defaultDatabasePath() : options.databasePath});
    // Backfill reads whole logs into the history only: a new history it starts (--new-history)
    // takes the logs from their start, and the next night goes on from where they end.
    auto db = openHistory(board,
                          {.path = options.databasePath, .newHistory = options.newHistory, .now = context.clock.now()},
                          log)
                  .db;
    // The first ten characters are the date, YYYY-MM-DD; a transfer whose line has no readable
    // date is counted on it, even from an old log.
    Night night(startedAt.substr(0, 10));
    readLogs(night, options.callersLogs, options.xferlogs, *db, log, /*followRotated=*/false);
    if (night.nothingNew()) {
        db->finishBuilding();
        log.step("nothing new: the logs have been read before; the history stays as it was");
        return;
    }
    std::int64_t days = 0;
    {
        // The run, the read positions and the counts share one transaction: positions saved
        // without their counts would make the next run skip lines that were never counted.
        history::Database::Transaction t(*db);
        // Inserted first, as saveSources needs its id, and as Done at once: no pending master file
        // is left for a later nightly run to complete.
        const std::int64_t run = db->insertRun({.kind = "backfill",
                                                .started = startedAt,
                                                .finished = isoLocalTime(context.clock.now()),
                                                .state = history::RunState::Done,
                                                .linesRead = night.linesRead(),
                                                .transfers = night.transfers(),
                                                .downloads = night.downloads(),
                                                .uploads = night.uploads(),
                                                .filesAdded = 0});
        saveSources(*db, run, night);
        days = recordNight(*db, night);
        t.commit();
    }
    log.step("recorded " + plural(night.downloads(), "download", "downloads") + " and " +
             plural(night.uploads(), "upload", "uploads") + " on " + plural(days, "file-day", "file-days") +
             " in the history; the master file is unchanged");
    char text[64];
    std::snprintf(text, sizeof text, "done in %.2f s",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    log.step(text);
}

}  // namespace korva::cli
