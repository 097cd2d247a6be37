/*
 * Registers the nightly and backfill commands against one shared app and context.
 */
#include "korva/app.hpp"

namespace korva::cli {

void addCommands(CLI::App& app, Context& context) {
    addNightlyCommand(app, context);
    addBackfillCommand(app, context);
}

}  // namespace korva::cli
