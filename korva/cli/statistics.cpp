/*
 * Holds what the commands share for finding the history and choosing a span of days.
 * addWindowOptions fills a WindowOptions during parsing, and resolveWindow later turns it into a
 * Window with both ends included.
 */
#include "korva/cli/statistics.hpp"

#include "korva/store/dates.hpp"

#include "korva/cli/options.hpp"

namespace korva::cli {

std::string historyPath(const Board& board, const std::string& dbOption) {
    return dbOption.empty() ? board.defaultDatabasePath() : dbOption;
}

void addDatabaseOption(CLI::App* command, std::string& path) {
    command->add_option("--db", path, "The history (default: korva.db beside the master)")->type_name("PATH");
}

CLI::Validator isoDateValidator() { return isoDate(); }

void addWindowOptions(CLI::App* cmd, WindowOptions& w) {
    CLI::Option* days = cmd->add_option("--days", w.days, "The last N days, today included")
                            ->check(wholeNumber(1, 1000000))
                            ->type_name("N");
    CLI::Option* since =
        cmd->add_option("--since", w.since, "From this day on")->check(isoDateValidator())->type_name("DATE");
    // Needs --since, so an end never comes without a start.
    cmd->add_option("--until", w.until, "Up to this day, included (default: today)")
        ->check(isoDateValidator())
        ->type_name("DATE")
        ->needs(since);
    days->excludes(since);
}

Window Window::before() const {
    // Both ends count, hence the extra day: the 10th to the 16th is 7 days, and the window before
    // it runs from the 3rd to the 9th.
    const auto length = to - from + std::chrono::days(1);
    return {.from = from - length, .to = from - std::chrono::days(1)};
}

Window resolveWindow(const WindowOptions& w, Day today, int defaultDays) {
    // The dates are dereferenced unchecked, relying on isoDateValidator having accepted them
    // during parsing.
    if (!w.since.empty()) return {.from = *parseIsoDay(w.since), .to = w.until.empty() ? today : *parseIsoDay(w.until)};
    const int n = w.days > 0 ? w.days : defaultDays;
    // Today is one of the n days, so n = 1 is today alone.
    return {.from = today - std::chrono::days(n - 1), .to = today};
}

}  // namespace korva::cli
