#include "korva/cli/app.hpp"
#include "korva/cli/statistics.hpp"

namespace korva::cli {

void addCommands(CLI::App& app, Context& context) {
    addNightlyCommand(app, context);
    addBackfillCommand(app, context);
    addTopCommand(app, context);
    addTrendCommand(app, context);
    addExportCommand(app, context);
    addWebCommand(app, context);
    addPruneCommand(app, context);
    addNightlyWebOption(app, context);
}

}  // namespace korva::cli
