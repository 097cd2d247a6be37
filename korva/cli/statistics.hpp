// The commands that answer questions about the downloads (top, trend, export, web) and the one
// that prunes the master file, each in its own file; addCommands registers them.
#pragma once

#include <string>

#include "korva/cli/app.hpp"
#include "korva/night/board.hpp"
#include "korva/store/dates.hpp"
#include "korva/store/queries.hpp"

namespace korva::cli {

void addTopCommand(CLI::App& app, Context& context);
void addTrendCommand(CLI::App& app, Context& context);
void addExportCommand(CLI::App& app, Context& context);
void addWebCommand(CLI::App& app, Context& context);
void addPruneCommand(CLI::App& app, Context& context);
void addCallersCommand(CLI::App& app, Context& context);
void addSummaryCommand(CLI::App& app, Context& context);
void addRestoreCommand(CLI::App& app, Context& context);
// nightly's --web DIR: the page written after each night.  Added once nightly is registered.
void addNightlyWebOption(CLI::App& app, Context& context);
// nightly's --callers-bulletin PATH: the callers bulletin written after each night.
void addNightlyCallersBulletinOption(CLI::App& app, Context& context);

// The history's path: the --db option when given, else korva.db beside the master file.
std::string historyPath(const Board& board, const std::string& dbOption);

// Adds --db to a command.
void addDatabaseOption(CLI::App* command, std::string& path);

// Checks that an option's value is a date YYYY-MM-DD.
CLI::Validator isoDateValidator();

// The callers ranked: the highest first by the key, a caller without a ratio (no downloads)
// after all with one, ties by name.
enum class CallerSort { Downloads, Uploads, Bytes, Ratio };
struct RankedCaller {
    std::string name;  // UTF-8
    HistoryReader::CallerTotals totals;
    std::optional<double> ratio;  // uploads / downloads
};
std::vector<RankedCaller> rankCallers(std::vector<HistoryReader::CallerTotals> callers, CallerSort sort,
                                      std::size_t limit);

// A window of whole days as top has it: --days N (today and the N-1 days before it), or --since
// DATE with --until DATE (default today), both ends included.
struct WindowOptions {
    int days = 0;  // 0: no --days
    std::string since, until;
    bool given() const { return days > 0 || !since.empty(); }
};
void addWindowOptions(CLI::App* command, WindowOptions& window);
struct Window {
    Day from, to;
    // The window of the same length that ends the day before this one.
    Window before() const;
};
// The window given, or `defaultDays` ending today when none was.
Window resolveWindow(const WindowOptions& window, Day today, int defaultDays);

}  // namespace korva::cli
