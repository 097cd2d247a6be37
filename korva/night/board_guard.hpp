// The files that korva keeps on a board (the master file, its lock and pending file, the copies
// that korva and the classic programs make of it, the history and SQLite's files beside it) may
// never be written as anything else: a download list, a bulletin, an export or a web page whose
// path leads to one of them would garble it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "korva/night/board.hpp"

namespace korva::cli {

// The board's own files, for `historyPath` as the history: the master file, its lock, its pending
// file, the history and its -wal, -shm, -journal and .new files, the classic programs' copies.
std::vector<std::string> boardFiles(const Board& board, const std::string& historyPath);

// Ends the run with status 73 before anything is written when `path` (an output, `what` saying
// which: "the download list", "--output") leads to one of the board's own files, or into the
// backups directory.  An empty path (standard output, none) passes.
void refuseBoardFileAsOutput(const Board& board, const std::string& historyPath, const std::string& path,
                             std::string_view what);

}  // namespace korva::cli
