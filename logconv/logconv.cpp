#include "logconv/logconv.hpp"

#include <cstring>
#include <exception>

#include "common/text.hpp"

namespace korva {

namespace {

constexpr int kBlack = 0;
constexpr int kCyan = 3;
constexpr int kLightRed = 12;
constexpr int kYellow = 14;

}  // namespace

LogConv::LogConv(Console& console) : console_(console) {}

void LogConv::run() {
    resetCounters();
    prompts();
    prepareScreen();
    openFiles();
    if (!logOpened_) {
        // Nothing to convert: the download list stays empty and no totals are shown.
        list_.close();
        return;
    }
    convertLog();
    closeFiles();
    showTotals();
}

void LogConv::resetCounters() {
    drawnLines_ = 0;
    clearPending_ = false;
    converter_ = CallersLogConverter{};
    screenLines_ = 0;
    for (std::size_t i = 0; i < screenLine_.size(); ++i) screenLine_[i] = screenText_[i].data();
}

void LogConv::prompts() {
    console_.textBackground(kBlack);
    console_.textColor(kCyan);
    console_.clrScr();
    console_.gotoXY(10, 10);
    console_.writeLine("Enter the entire path/file name of the callers log");
    console_.gotoXY(10, 12);
    console_.textColor(kYellow);
    logPath_ = console_.readPath();
    console_.gotoXY(10, 14);
    console_.textColor(kCyan);
    console_.writeLine("Enter the entire path/file name of the new Download.txt file");
    console_.gotoXY(10, 16);
    console_.textColor(kYellow);
    listPath_ = console_.readPath();
    console_.clrScr();
}

void LogConv::prepareScreen() {
    console_.textBackground(kBlack);
    console_.textColor(kLightRed);
    console_.clrScr();
}

void LogConv::openFiles() {
    logOpened_ = log_.tryOpen(logPath_);
    if (logOpened_) log_.startReadAhead();
    list_.create(listPath_);
    list_.startWriteBehind();
}

void LogConv::convertLog() {
    // The lines shown on the screen are drawn when a live display wants the screen, and once
    // more when the loop ends, however it ends (see showLines).
    Console::thenSettle([this] { convertAndSend(); }, [this] { showLines(); });
}

void LogConv::convertAndSend() {
    try {
        convertLines();
        list_.waitForWrites();
    } catch (...) {
        // The list is written behind the conversion: a block whose write failed ends the run as
        // it would have ended when that block was sent, with that failure and with the lines
        // shown then, whatever came after it.
        const std::exception_ptr first = std::current_exception();
        try {
            list_.waitForWrites();
        } catch (const RunError&) {
            showAsWhenSent(list_.failedBlock());
            throw;
        }
        std::rethrow_exception(first);
    }
}

// The loop runs for every line of the log: the compiler is asked to inline all that it calls
// and can see (the converter and the reader's common case) into it.
[[gnu::flatten]] void LogConv::convertLines() {
    // The end is tested after each line, so even an empty log is read as one (empty) line.
    do {
        convertLine(log_.readLineInPlace(logLine_.data(), logLine_.size()));
        if (console_.refreshDue()) showLines();
    } while (!log_.eof());
}

void LogConv::closeFiles() {
    log_.close();
    list_.close();
}

void LogConv::showTotals() {
    console_.textColor(kYellow);
    console_.writeLine();
    console_.writeLine();
    console_.writeLine("Total uploads   " + rightAlign(converter_.uploads(), 6));
    console_.writeLine("Total downloads " + rightAlign(converter_.downloads(), 6));
}

void LogConv::convertLine(std::string_view line) {
    // Made straight in the list's buffer where it has room to spare; else made apart and
    // written, which may send the full buffer.
    // Shown on the screen: kept until the screen is next brought up to date.
    const auto shown = static_cast<std::size_t>(screenLines_);
    if (char* room = list_.room(CallersLogConverter::kLineRoom)) {
        if (!converter_.convert(line.data(), line.size(), room)) return;
        room[kListLineLength] = '\r';
        room[kListLineLength + 1] = '\n';
        list_.added(kListLineLength + 2);
        // Where it lies in the list's buffer, which stays until the buffer is sent: copying it
        // right after it was made waited for the stores that made it, for every line.
        screenLine_[shown] = room;
    } else {
        const auto made = converter_.convert(line.data(), line.size());
        if (!made) return;
        // Only this write can fill the list's buffer and send it: the lines kept in it are
        // copied first.
        keepShownLines();
        keepScreenFor(list_.blocksSent());
        list_.writeLine(*made);
        std::memcpy(screenText_[shown].data(), made->data(), kListLineLength);
        screenLine_[shown] = screenText_[shown].data();
    }
    advanceScreenLine();
}

void LogConv::keepShownLines() {
    for (std::size_t i = 0; i < static_cast<std::size_t>(screenLines_); ++i) {
        if (screenLine_[i] != screenText_[i].data()) {
            std::memcpy(screenText_[i].data(), screenLine_[i], kListLineLength);
            screenLine_[i] = screenText_[i].data();
        }
    }
}

void LogConv::advanceScreenLine() {
    // Cleared right after every 21st line shown, so the screen never scrolls and the totals
    // still fit below the last group of lines.  The lines of a group cleared before anyone
    // could see them need never be drawn.
    if (++screenLines_ >= kLinesPerScreen) {
        screenLines_ = 0;
        drawnLines_ = 0;
        clearPending_ = true;
    }
}

void LogConv::showLines() {
    // What the screen shows once every line has been written to it and cleared after every
    // 21st: the lines since the last clear, on a cleared screen when a clear came since the
    // screen was last brought up to date.
    if (clearPending_) {
        console_.clrScr();
        clearPending_ = false;
    }
    for (; drawnLines_ < screenLines_; ++drawnLines_)
        console_.writeLine(std::string_view(screenLine_[static_cast<std::size_t>(drawnLines_)], kListLineLength));
}

void LogConv::keepScreenFor(std::uint64_t block) {
    ShownLines& kept = shownWhenSent_[block % shownWhenSent_.size()];
    kept.block = block;
    kept.lines = screenLines_;
    std::memcpy(kept.text.data(), screenText_.data(), static_cast<std::size_t>(screenLines_) * kListLineLength);
}

void LogConv::showAsWhenSent(std::uint64_t block) {
    // Drawn whole on a cleared screen, which ends as the screen did when the lines up to the
    // block's last were drawn on it.
    const ShownLines& kept = shownWhenSent_[block % shownWhenSent_.size()];
    if (kept.block != block) return;
    screenLines_ = kept.lines;
    std::memcpy(screenText_.data(), kept.text.data(), static_cast<std::size_t>(kept.lines) * kListLineLength);
    for (std::size_t i = 0; i < screenLine_.size(); ++i) screenLine_[i] = screenText_[i].data();
    drawnLines_ = 0;
    clearPending_ = true;
}

}  // namespace korva
