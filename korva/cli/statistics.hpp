// The commands that answer questions about the downloads (top, trend, export, web) and the one
// that prunes the master file, each in its own file; addCommands registers them.
#pragma once

#include <string>

#include "korva/cli/app.hpp"
#include "korva/night/board.hpp"

namespace korva::cli {

void addTopCommand(CLI::App& app, Context& context);
void addTrendCommand(CLI::App& app, Context& context);
void addExportCommand(CLI::App& app, Context& context);
void addWebCommand(CLI::App& app, Context& context);
void addPruneCommand(CLI::App& app, Context& context);
void addRestoreCommand(CLI::App& app, Context& context);
// nightly's --web DIR: the page written after each night.  Added once nightly is registered.
void addNightlyWebOption(CLI::App& app, Context& context);

// The history's path: the --db option when given, else korva.db beside the master file.
std::string historyPath(const Board& board, const std::string& dbOption);

// Adds --db to a command.
void addDatabaseOption(CLI::App* command, std::string& path);

// Checks that an option's value is a date YYYY-MM-DD.
CLI::Validator isoDateValidator();

}  // namespace korva::cli
