/*
 * Declares the nightly subcommand to CLI11 and ties its flags to one NightlyOptions. Parsing only
 * fills the options and leaves a closure in context.action; the command's own work starts when
 * that closure is called.
 */
#include "korva/nightly.hpp"

#include <memory>

#include "korva/status.hpp"

namespace korva::cli {

void addNightlyCommand(CLI::App& app, Context& context) {
    // Shared, because CLI11 writes to these fields during parsing, after this function has
    // returned; the callback's copy of the pointer keeps them alive.
    auto options = std::make_shared<NightlyOptions>();
    CLI::App* cmd = app.add_subcommand("nightly", "Count the night's transfers into the master file, "
                                                  "the history and the bulletin");
    cmd->add_option("--callers-log", options->callersLogs, "A callers log to read (repeatable)")
        ->type_name("PATH");
    cmd->add_option("--xferlog", options->xferlogs, "An FTP transfer log to read (repeatable)")
        ->type_name("PATH");
    cmd->add_flag("--dry-run", options->dryRun, "Show what would be counted; change no file");
    cmd->add_option("--keep-backups", options->keepBackups, "How many dated master backups to keep")
        ->check(CLI::Range(1, 100000))
        ->capture_default_str();
    cmd->add_option("--db", options->databasePath, "The history database (default: korva.db beside the master)")
        ->type_name("PATH");
    cmd->add_flag("--new-history", options->newHistory,
                  "Start a new, empty history although earlier runs left backups here");
    cmd->footer("\nExample:\n  korva nightly --callers-log CALLERS.LOG --xferlog /var/log/xferlog");
    // The context is held by reference, so it must outlive both the parse and the stored action.
    cmd->callback([options, &context] { context.action = [options, &context] { runNightly(*options, context); }; });
}

void runNightly(const NightlyOptions&, Context&) {
    throw Failure{kIoError, "nightly: not built yet"};
}

}  // namespace korva::cli
