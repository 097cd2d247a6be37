// The files a run writes beside the master file: the dated backup pairs, the master's pending
// replacement, and the history database's place.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "korva/night/board.hpp"
#include "korva/store/history.hpp"

namespace korva::cli {

// The master file's path after its symbolic links, so that replacing it keeps an operator's link.
std::string masterTarget(const Board& board);

// The new master written beside the old one before the night is committed in the history.
std::string pendingMasterPath(const std::string& masterTarget);

// A night's dated backup: the master (backups/dlmast-STAMP.mas) and the history
// (backups/korva-STAMP.db) as they stood before the night.  STAMP is YYYYMMDD-HHMMSS in local
// time, with "-N" behind it for a second pair within one second.
struct BackupPair {
    std::string stamp;
    std::string masterPath, historyPath;  // each empty when that half is missing
};

// The dated backups beside the master, oldest first.
std::vector<BackupPair> backupPairs(const Board& board);

// Writes the pair of the master's bytes and the history (a consistent copy, written beside its
// name and renamed), and removes all but the newest `keep` pairs, both halves together.  Neither
// half is flushed: the night's safety rests on the master file and the history.  Returns the
// pair written.
BackupPair backupNight(const Board& board, const std::string& masterBytes, history::Database& db,
                       std::chrono::system_clock::time_point now, int keep, std::vector<std::string>& removed);

// Makes the backups directory beside the master, and refuses it as refuseLinkedBackups does.
void makeBackupDirectory(const Board& board);

// Ends the run with status 73 when the backups directory is there as anything but a directory
// (a symbolic link, dangling or to a directory elsewhere; a file): the dated copies would be
// written, removed and read wherever it leads.  A missing one passes.
void refuseLinkedBackups(const Board& board);

// Ends the run with status 73 when a dated copy of the pair is not a file of its own name (a
// symbolic link): a restore would put whatever it leads to in place of the board's files.
void refuseLinkedCopies(const BackupPair& pair);

// Whether korva has run on this board: its dated copies lie in backups/.  (The lock file says
// nothing: the classic programs make it too.)
bool hasDatedBackups(const Board& board);
// Whether a dated copy of a history lies in backups/: nights before the newest had a history.
bool hasHistoryBackups(const Board& board);

// YYYYMMDD-HHMMSS of `now` in local time.
std::string localStamp(std::chrono::system_clock::time_point now);

}  // namespace korva::cli
