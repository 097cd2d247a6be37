// The options that nightly and backfill share: the logs to read and the history.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace korva::cli {

struct LogOptions {
    std::vector<std::string> callersLogs;
    std::vector<std::string> xferlogs;
    std::string databasePath;  // empty: korva.db beside the master file
    bool newHistory = false;   // start a new history although korva has run here before
    std::string runLog;        // the step log: empty for korva.log beside the master, "-" for stderr
};

// Adds --log, the run's step log, to the subcommand.
inline void addRunLogOption(CLI::App& cmd, std::string& runLog) {
    cmd.add_option("--log", runLog,
                   "Append the run's steps to FILE (default: korva.log beside the master; - for stderr)")
        ->type_name("FILE");
}

// Adds --callers-log, --xferlog, --db and --new-history to the subcommand.
inline void addLogOptions(CLI::App& cmd, LogOptions& options) {
    cmd.add_option("--callers-log", options.callersLogs, "A callers log to read (repeatable)")->type_name("PATH");
    cmd.add_option("--xferlog", options.xferlogs, "An FTP transfer log to read (repeatable)")->type_name("PATH");
    cmd.add_option("--db", options.databasePath, "The history (default: korva.db beside the master)")
        ->type_name("PATH");
    cmd.add_flag("--new-history", options.newHistory, "Start an empty history although korva has run here");
    addRunLogOption(cmd, options.runLog);
}

// A usage error unless at least one log is named.
inline void requireALog(const LogOptions& options) {
    if (options.callersLogs.empty() && options.xferlogs.empty()) throw CLI::RequiredError("--callers-log or --xferlog");
}

}  // namespace korva::cli
