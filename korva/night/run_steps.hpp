// Steps that nightly and backfill share: opening the history, reading the logs, recording what
// was read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "korva/night/board.hpp"
#include "korva/store/history.hpp"
#include "korva/night/messages.hpp"
#include "korva/night/night.hpp"

namespace korva::cli {

struct HistoryPlace {
    std::string path;  // empty: korva.db beside the master file
    bool newHistory = false;
    bool readOnly = false;  // a dry run: a missing database is read as an empty one, not created
};

// Opens the history.  A missing database is created only on a board's first run: when earlier
// runs left dated backups beside the master, it is an error unless a new history is asked for.
std::unique_ptr<history::Database> openHistory(const Board& board, const HistoryPlace& place, Messages& log);

// Reads the logs into the night (with their rotated files when `followRotated`) and logs what
// was read, skipped and cut; what was skipped for bad data is a warning.
void readLogs(Night& night, const std::vector<std::string>& callersLogs, const std::vector<std::string>& xferlogs,
              history::Database& db, Messages& log, bool followRotated = true);

// Stores the sources as read, the run's byte ranges of them, the logs' paths with their calls in
// progress, and forgets the sources no file holds any more.
void saveSources(history::Database& db, std::int64_t runId, const Night& night);

std::string plural(std::int64_t n, const char* one, const char* many);

}  // namespace korva::cli
