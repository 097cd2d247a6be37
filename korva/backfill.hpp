// korva backfill: an old log read into the history only, so that trends start in the past.
#pragma once

#include <string>
#include <vector>

#include "korva/app.hpp"

namespace korva::cli {

struct BackfillOptions {
    std::vector<std::string> callersLogs;
    std::vector<std::string> xferlogs;
    std::string databasePath;  // empty: korva.db beside the master file
};

void runBackfill(const BackfillOptions& options, Context& context);

}  // namespace korva::cli
