// The log converter: turns the BBS's callers log into the download list that bulletin reads,
// one 64-character line per completed download or upload, shown on the screen as it is written.
#pragma once

#include <cstdint>
#include <string>

#include "common/callers_log.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"

namespace korva {

class LogConv {
public:
    explicit LogConv(Console& console);

    // One whole run: prompts, conversion, totals.
    void run();

private:
    // ---- main sequence
    void resetCounters();
    void prompts();
    void prepareScreen();
    void openFiles();
    void convertLog();
    void closeFiles();
    void showTotals();

    // ---- one line of the log
    void convertLine(std::size_t length);
    void writeOutLine(std::string_view outLine);
    void advanceScreenLine();

    Console& console_;
    // The paths as typed, whole.
    std::string logPath_;
    std::string listPath_;
    bool logOpened_ = false;
    TextReader log_;
    TextWriter list_;
    // The current line of the log: its first characters, as many as the reader stored, are the
    // line; the rest of the block is left from earlier lines.
    CallersLogConverter::LineBlock logLine_{};
    CallersLogConverter converter_;
    // Lines shown since the screen was last cleared.
    std::int16_t screenLines_ = 0;
};

}  // namespace korva
