// The one list of korva's subcommands.  Each subcommand's file (nightly.cpp, top.cpp, ...) has the
// function that adds it, with its options, to the app; this table adds them in the order the help
// lists them.  An entry may also extend a subcommand added before it (nightly's --web).
#include "korva/cli/app.hpp"
#include "korva/cli/statistics.hpp"

namespace korva::cli {

namespace {

struct CommandEntry {
    const char* name;
    void (*add)(CLI::App& app, Context& context);
};

constexpr CommandEntry kCommands[] = {
    {"nightly", addNightlyCommand},
    {"backfill", addBackfillCommand},
    {"top", addTopCommand},
    {"trend", addTrendCommand},
    {"callers", addCallersCommand},
    {"summary", addSummaryCommand},
    {"export", addExportCommand},
    {"web", addWebCommand},
    {"prune", addPruneCommand},
    {"restore", addRestoreCommand},
    {"nightly --web", addNightlyWebOption},
    {"nightly --callers-bulletin", addNightlyCallersBulletinOption},
};

}  // namespace

void addCommands(CLI::App& app, Context& context) {
    for (const CommandEntry& entry : kCommands) entry.add(app, context);
}

}  // namespace korva::cli
