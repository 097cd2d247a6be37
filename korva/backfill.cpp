/*
 * Registers the backfill subcommand and postpones its work until parsing is over. Parsing fills a
 * shared options object, then the callback checks it and stores a closure in the context, which
 * the caller must invoke to reach runBackfill.
 */
#include "korva/backfill.hpp"

#include <memory>

#include "korva/status.hpp"

namespace korva::cli {

void addBackfillCommand(CLI::App& app, Context& context) {
    // Shared because the option bindings and both lambdas use it after this function returns.
    auto options = std::make_shared<BackfillOptions>();
    CLI::App* cmd = app.add_subcommand("backfill", "Read a whole old log into the history only");
    cmd->add_option("--callers-log", options->callersLogs, "A callers log to read (repeatable)")
        ->type_name("PATH");
    cmd->add_option("--xferlog", options->xferlogs, "An FTP transfer log to read (repeatable)")
        ->type_name("PATH");
    cmd->add_option("--db", options->databasePath, "The history database (default: korva.db beside the master)")
        ->type_name("PATH");
    cmd->footer("\nExample:\n  korva backfill --callers-log old/CALLERS.1996");
    cmd->callback([options, &context] {
        // RequiredError is a CLI11 ParseError, so it leaves through the parse call as a usage
        // error.
        if (options->callersLogs.empty() && options->xferlogs.empty()) {
            throw CLI::RequiredError("--callers-log or --xferlog");
        }
        context.action = [options, &context] { runBackfill(*options, context); };
    });
}

void runBackfill(const BackfillOptions&, Context&) {
    throw Failure{kIoError, "backfill: not built yet"};
}

}  // namespace korva::cli
