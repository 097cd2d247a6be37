#include "korva/cli/statistics.hpp"

#include "korva/store/dates.hpp"

namespace korva::cli {

std::string historyPath(const Board& board, const std::string& dbOption) {
    return dbOption.empty() ? board.defaultDatabasePath() : dbOption;
}

void addDatabaseOption(CLI::App* command, std::string& path) {
    command->add_option("--db", path, "The history (default: korva.db beside the master)")->type_name("PATH");
}

CLI::Validator isoDateValidator() {
    return CLI::Validator(
        [](std::string& value) -> std::string {
            return parseIsoDay(value) ? std::string() : "not a date YYYY-MM-DD: " + value;
        },
        "");
}

}  // namespace korva::cli
