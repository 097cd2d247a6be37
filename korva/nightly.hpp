// korva nightly: the whole nightly cycle in one run, each transfer counted once.
#pragma once

#include <string>
#include <vector>

#include "korva/app.hpp"

namespace korva::cli {

struct NightlyOptions {
    std::vector<std::string> callersLogs;
    std::vector<std::string> xferlogs;
    bool dryRun = false;
    int keepBackups = 14;
    std::string databasePath;  // empty: korva.db beside the master file
    bool newHistory = false;   // start a new history although korva has run here before
};

void runNightly(const NightlyOptions& options, Context& context);

}  // namespace korva::cli
