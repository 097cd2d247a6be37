// Steps that nightly and backfill share: opening the history, reading the logs, recording what
// was read.
#pragma once

#include <chrono>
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
    // A dry run: the history read as it stands (Database::Mode::Snapshot); a new board's missing
    // or empty one read as an empty one in memory, nothing created.
    bool readOnly = false;
    std::chrono::system_clock::time_point now{};  // names a history set aside
};

struct OpenedHistory {
    std::unique_ptr<history::Database> db;
    // A new history started on a board where korva has run (--new-history): it starts at each
    // log's present end, since the master already holds what the logs say up to there.
    bool startsAtPresentEnd = false;
};

// Removes what lies beside the history where SQLite keeps its own files and holds nothing (a
// link, a FIFO; see history::guardSideFiles), saying each in the log; refuses what else is there
// that is not SQLite's (73, naming it) before anything is removed.  For the writers, under the
// master's lock, before the history is opened (openHistory does it for nightly and backfill).
void clearHistorySideFiles(const std::string& path, Messages& log);

// Opens the history.  A history that is missing, empty, damaged or not korva's is taken as new
// only on a board where korva has not run (see hasRun in run_steps.cpp); elsewhere it is an
// error naming `korva restore` and `--new-history`, and with --new-history the file is set aside
// (PATH.set-aside-STAMP) and a new history started.
OpenedHistory openHistory(const Board& board, const HistoryPlace& place, Messages& log);

// Reads every log of the night to its present end and logs "passed over N bytes of PATH" for each
// file: the night's sources as a new history starts them, with nothing counted.
void passOverLogs(Night& night, const std::vector<std::string>& callersLogs, const std::vector<std::string>& xferlogs,
                  history::Database& db, Messages& log);

// Reads the logs into the night (with their rotated files when `followRotated`) and logs what
// was read, skipped and cut; what was skipped for bad data is a warning.
void readLogs(Night& night, const std::vector<std::string>& callersLogs, const std::vector<std::string>& xferlogs,
              history::Database& db, Messages& log, bool followRotated = true);

// Stores the sources as read, the run's byte ranges of them, the logs' paths with their calls in
// progress, and forgets the sources no file holds any more.
void saveSources(history::Database& db, std::int64_t runId, const Night& night);

// The night's rows in the history, in the transaction the caller holds: with `withDays`, the files'
// days with their bytes (handed over from the night's tally, once); the callers, sources and
// hours, and the whole names of files.  Returns the number of file-days.
std::int64_t recordNight(history::Database& db, Night& night, bool withDays = true);

std::string plural(std::int64_t n, const char* one, const char* many);

}  // namespace korva::cli
