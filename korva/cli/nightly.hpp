// korva nightly: the whole nightly cycle in one run, each transfer counted once.
#pragma once

#include <string>
#include <vector>

#include "korva/cli/app.hpp"
#include "korva/cli/log_options.hpp"

namespace korva::cli {

struct NightlyOptions : LogOptions {
    bool dryRun = false;
    int keepBackups = 14;
};

void runNightly(const NightlyOptions& options, Context& context);

}  // namespace korva::cli
