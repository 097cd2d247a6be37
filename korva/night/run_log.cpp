#include "korva/night/run_log.hpp"

#include "platform/error.hpp"

namespace korva::cli {

RunLog::RunLog(const std::string& option, const Board& board, Messages& messages) : messages_(messages) {
    if (option == "-") return;
    const std::string path = option.empty() ? board.runLogPath() : option;
    try {
        file_.openAppend(path);
    } catch (const RunError& e) {
        messages.warning(path + ": cannot be opened for the run's log (" + e.reportText() +
                         "); the steps go to standard error");
        return;
    }
    messages.logTo(
        [this](std::string_view line) {
            // A log that fails to take a line does not stop the run: the line is on no one's screen,
            // and the run's result is in the history.
            try {
                file_.write(line);
                file_.flush();
            } catch (const RunError&) {}
        },
        // An operator at a terminal sees the steps as well; cron has none.
        messages.terminal());
}

RunLog::~RunLog() {
    messages_.logTo(nullptr);
    try {
        if (file_.isOpen()) file_.close();
    } catch (const RunError&) {}
}

}  // namespace korva::cli
