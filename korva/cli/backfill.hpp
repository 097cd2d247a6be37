// korva backfill: old logs read into the history only, so that trends start in the past.  The
// master file is not touched: the transfers of old logs are in it already.  A log (or the part
// of one) that a run has read before is not read again.
#pragma once

#include <string>
#include <vector>

#include "korva/cli/app.hpp"
#include "korva/cli/log_options.hpp"

namespace korva::cli {

struct BackfillOptions : LogOptions {};

void runBackfill(const BackfillOptions& options, Context& context);

}  // namespace korva::cli
