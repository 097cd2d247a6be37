// The log converter: turns the BBS's callers log into the download list that bulletin reads,
// one 64-character line per completed download or upload, shown on the screen as it is written.
#pragma once

#include <array>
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
    void convertAndSend();
    void convertLines();
    void closeFiles();
    void showTotals();

    // ---- one line of the log
    // A line of the log, with 64 readable bytes from its start on.
    void convertLine(std::string_view line);
    void advanceScreenLine();
    // Copies the shown lines that are still in the list's buffer into screenText_.
    void keepShownLines();
    // Brings the screen up to date with the lines shown since it last was.
    void showLines();
    // Keeps the lines shown as they are when list block `block` is sent, and puts them back
    // (to be drawn on a cleared screen) when that block's write has failed.
    void keepScreenFor(std::uint64_t block);
    void showAsWhenSent(std::uint64_t block);

    // Converted lines shown before the screen is cleared.
    static constexpr int kLinesPerScreen = 21;

    Console& console_;
    // The paths as typed, whole.
    std::string logPath_;
    std::string listPath_;
    bool logOpened_ = false;
    TextReader log_;
    TextWriter list_;
    // Where the reader copies a line of the log that it cannot leave in place: its first
    // characters, as many as the reader stored, are the line; the rest of the block is left
    // from earlier lines.
    CallersLogConverter::LineBlock logLine_{};
    CallersLogConverter converter_;
    // Lines shown since the screen was last cleared, their text, how many of them the screen
    // model holds, and whether the screen has been cleared since it was last brought up to date.
    std::int16_t screenLines_ = 0;
    std::array<std::array<char, kListLineLength>, kLinesPerScreen> screenText_{};
    // Where each shown line's text is: in the list's buffer (until it is sent) or in
    // screenText_.
    std::array<const char*, kLinesPerScreen> screenLine_{};
    std::int16_t drawnLines_ = 0;
    bool clearPending_ = false;
    // The lines shown when each list block not yet known to be written was sent (the list is
    // written behind the conversion, so a write is known to have failed some lines later).
    struct ShownLines {
        std::uint64_t block = 0;
        std::int16_t lines = 0;
        std::array<std::array<char, kListLineLength>, kLinesPerScreen> text{};
    };
    std::array<ShownLines, TextWriter::kWriteBehindBlocks + 1> shownWhenSent_{};
};

}  // namespace korva
