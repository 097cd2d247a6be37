// The board korva runs on: korva.cfg in the current directory and the paths derived from it.
#pragma once

#include <string>

#include "common/config.hpp"

namespace korva::cli {

struct Board {
    Config config;           // the title cut to 30 characters; paths whole
    std::string masterPath;  // korva.cfg's master path, or dlmast.mas when that line is empty
    std::string directory;   // the master file's directory ("." when it has none)

    // korva.db beside the master file.
    std::string defaultDatabasePath() const;
    // The backups directory beside the master file.
    std::string backupDirectory() const;
    // korva.log, the runs' step log, beside the master file.
    std::string runLogPath() const;
};

// Reads korva.cfg of the current directory; a missing file ends the run with status 66, a fifth
// line that is not a number with 65.
Board readBoard();

}  // namespace korva::cli
