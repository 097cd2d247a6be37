// The run's step log: nightly, backfill, prune and restore append their steps to korva.log beside
// the master file (or the file that --log names; "-" keeps them on standard error), so that a
// run that goes well prints nothing and cron mails only the nights that failed or warned.  On a
// terminal the steps are shown as well.
#pragma once

#include <string>

#include "korva/night/board.hpp"
#include "korva/night/messages.hpp"
#include "platform/files.hpp"

namespace korva::cli {

class RunLog {
public:
    // Sends `messages`' steps to the log that `option` names (empty: korva.log beside the
    // board's master file; "-": standard error, as before).  A log that cannot be opened is a
    // warning, and the steps stay on standard error.
    RunLog(const std::string& option, const Board& board, Messages& messages);
    ~RunLog();
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;

private:
    Messages& messages_;
    TextWriter file_;
};

}  // namespace korva::cli
