// The log converter: turns the BBS's callers log into the download list that bulletin reads,
// one 64-character line per completed download or upload, shown on the screen as it is written.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/download_list.hpp"
#include "common/text.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"

namespace korva {

// Characters of a callers log line that count.
constexpr std::size_t kLogLineCapacity = 64;
// Converted lines shown before the screen is cleared.
constexpr int kLinesPerScreen = 21;

class LogConv {
public:
    explicit LogConv(Console& console);

    // One whole run: prompts, conversion, totals.
    void run();

    // ---- main sequence
    void resetCounters();
    void prompts();
    void prepareScreen();
    void openFiles();
    void convertLog();
    void closeFiles();
    void showTotals();

    // ---- conversion of the line in logLine
    void convertLine();
    bool isSeparator() const;
    bool isDateLine() const;
    void readDateLine();
    bool readTransferKind();
    void readTransferFile();
    bool isAborted() const;
    void buildOutLine();
    void writeOutLine();
    void countTransfer();
    void advanceScreenLine();

    // State of the run, public for tests.
    CountedString<30> logPath;
    CountedString<30> listPath;
    bool logOpened = false;
    // The current line of the log.  Only its first `length` characters belong to it: the bytes
    // behind them are left from earlier lines and never enter a result.
    CountedString<kLogLineCapacity> logLine;
    CountedString<10> callDate;          // MM-DD-19YY
    CountedString<5> callTime;           // HH:MM
    CountedString<25> callerName;        // with its trailing blank
    CountedString<3> transferKind;       // "(D)" or "(U)"
    CountedString<12> transferFile;
    // Column (0-based) just after the blank that ended the file name; the line's length when the
    // name ran to the end of the line.
    std::size_t afterFileName = 0;
    // The download list line: 64 characters and its CR LF, then room the line is built in.
    std::array<char, 2 * kListLineLength> outLine{};
    // Shown counters only: wider than 16 bits, so they do not wrap.
    long downloadTotal = 0;
    long uploadTotal = 0;
    std::int16_t screenLines = 0;

    TextReader log;
    TextWriter list;

private:
    Console& console_;
};

}  // namespace korva
