// The files a run writes beside the master file: the dated backups, the master's pending
// replacement, and the history database's place.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "korva/night/board.hpp"

namespace korva::cli {

// The master file's path after its symbolic links, so that replacing it keeps an operator's link.
std::string masterTarget(const Board& board);

// The new master written beside the old one before the night is committed in the history.
std::string pendingMasterPath(const std::string& masterTarget);

// Copies the master file to backups/dlmast-YYYYMMDD-HHMMSS.mas (local time) beside it and removes all but the newest `keep` of those backups.  Returns the copy's path.
std::string backupMaster(const Board& board, const std::string& masterBytes, std::chrono::system_clock::time_point now,
                         int keep, std::vector<std::string>& removed);

// Makes the backups directory beside the master (every nightly run does, with or without a
// master file to copy, so that its presence shows that korva has run on this board).
void makeBackupDirectory(const Board& board);

// Whether earlier runs left their backups directory beside the master (so the history is not new).
bool hasBackupDirectory(const Board& board);

}  // namespace korva::cli
