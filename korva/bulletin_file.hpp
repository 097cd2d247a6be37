// The bulletin file as `bulletin /B` writes it: the files above the threshold, most downloaded
// first, 51 of them in 17 rows of three, with their ANSI colours.
#pragma once

#include <string>
#include <vector>

#include "common/config.hpp"
#include "common/master.hpp"
#include "platform/clock.hpp"

namespace korva::cli {

// The bulletin's bytes for the master file's records on `today`.
std::string bulletinText(const Config& config, const std::vector<MasterRecord>& master, Date today);

}  // namespace korva::cli
