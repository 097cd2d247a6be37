#include "logconv/logconv.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/bytescan.hpp"

namespace korva {

namespace {

constexpr int kBlack = 0;
constexpr int kCyan = 3;
constexpr int kLightRed = 12;
constexpr int kYellow = 14;

constexpr std::string_view kSeparator = "*****";
constexpr std::string_view kAborted = "Aborted";

// Columns of the callers log, 1-based as the log's layout counts them.
constexpr std::size_t kDateColumn = 1;        // 1-8 MM-DD-YY
constexpr std::size_t kYearColumn = 7;        // 7-8 YY of the date
constexpr std::size_t kTimeColumn = 11;       // 11-15 HH:MM
constexpr std::size_t kNameColumn = 19;       // caller's name up to its second blank
constexpr std::size_t kKindColumn = 7;        // 7-9 "(D)" or "(U)"
constexpr std::size_t kFileColumn = 11;       // file name up to its blank

// How many of the `count` characters from `column` (1-based) a line of `length` holds.
constexpr std::size_t columnsHeld(std::size_t length, std::size_t column, std::size_t count) {
    return length >= column ? std::min(count, length - column + 1) : 0;
}

// Stores the first n characters at src as the text.  The copy takes the text's whole capacity
// from src, so src must hold that many readable bytes; what it brings behind the length is not
// part of the text.  Fixed-size copies keep the per-line work inline.
template <std::size_t N>
void storeText(CountedString<N>& text, const char* src, std::size_t n) {
    std::memcpy(text.chars.data(), src, N);
    text.length = static_cast<std::uint8_t>(n);
}

// Bit i set when character i (0-based) of the line is a blank.  The whole buffer is compared at
// once, and the bits of the bytes behind the line's length are cleared, so only the line's own
// characters count.
std::uint64_t blankMask(const CountedString<kLogLineCapacity>& line) {
    static_assert(kLogLineCapacity == 64, "one bit per character of the line");
    const std::uint64_t mask = scan::equal64(line.chars.data(), ' ');
    const std::size_t n = line.size();
    return n >= kLogLineCapacity ? mask : mask & ((std::uint64_t{1} << n) - 1);
}

// A transfer kind: "(D)" for `letter` 'D', "(U)" for 'U'.
bool isKind(const CountedString<3>& kind, char letter) { return isTransferKind(kind.view(), letter); }

// The tail of a download list line followed by enough blanks to fill any line.
constexpr std::array<char, kListLineLength> kListLineTailBlock = [] {
    std::array<char, kListLineLength> block{};
    block.fill(' ');
    for (std::size_t i = 0; i < kListLineTail.size(); ++i) block[i] = kListLineTail[i];
    return block;
}();

}  // namespace

LogConv::LogConv(Console& console) : console_(console) {}

void LogConv::run() {
    resetCounters();
    prompts();
    prepareScreen();
    openFiles();
    if (!logOpened) {
        // Nothing to convert: the download list stays empty and no totals are shown.
        list.close();
        return;
    }
    convertLog();
    closeFiles();
    showTotals();
}

void LogConv::resetCounters() {
    downloadTotal = 0;
    uploadTotal = 0;
    screenLines = 0;
}

void LogConv::prompts() {
    console_.textBackground(kBlack);
    console_.textColor(kCyan);
    console_.clrScr();
    console_.gotoXY(10, 10);
    console_.writeLine("Enter the entire path/file name of the callers log");
    console_.gotoXY(10, 12);
    console_.textColor(kYellow);
    logPath = console_.readPath();
    console_.gotoXY(10, 14);
    console_.textColor(kCyan);
    console_.writeLine("Enter the entire path/file name of the new Download.txt file");
    console_.gotoXY(10, 16);
    console_.textColor(kYellow);
    listPath = console_.readPath();
    console_.clrScr();
}

void LogConv::prepareScreen() {
    console_.textBackground(kBlack);
    console_.textColor(kLightRed);
    console_.clrScr();
}

void LogConv::openFiles() {
    logOpened = log.tryOpen(logPath.str());
    list.create(listPath.str());
}

// The loop runs for every line of the log: the compiler is asked to inline all that it calls
// and can see (the conversion steps and the reader's common case) into it.
[[gnu::flatten]] void LogConv::convertLog() {
    // The end is tested after each line, so even an empty log is read as one (empty) line.
    do {
        logLine.length = static_cast<std::uint8_t>(log.readLine(logLine.chars.data(), logLine.kCapacity));
        convertLine();
    } while (!log.eof());
}

void LogConv::closeFiles() {
    log.close();
    list.close();
}

void LogConv::showTotals() {
    console_.textColor(kYellow);
    console_.writeLine();
    console_.writeLine();
    console_.writeLine("Total uploads   " + rightAlign(uploadTotal, 6));
    console_.writeLine("Total downloads " + rightAlign(downloadTotal, 6));
}

// ---------------------------------------------------------------- one line of the log

void LogConv::convertLine() {
    if (isSeparator()) return;
    if (isDateLine()) readDateLine();
    if (!readTransferKind()) return;
    readTransferFile();
    if (isAborted()) return;
    buildOutLine();
    writeOutLine();
    countTransfer();
    advanceScreenLine();
}

bool LogConv::isSeparator() const {
    return logLine.size() >= kSeparator.size() &&
           std::memcmp(logLine.chars.data(), kSeparator.data(), kSeparator.size()) == 0;
}

bool LogConv::isDateLine() const { return logLine.size() >= 3 && logLine.chars[2] == '-'; }

void LogConv::readDateLine() {
    const char* line = logLine.chars.data();
    const std::size_t length = logLine.size();
    // MM-DD-YY becomes MM-DD-19YY.
    const std::size_t monthDay = columnsHeld(length, kDateColumn, 6);
    const std::size_t year = columnsHeld(length, kYearColumn, 2);
    char* date = callDate.chars.data();
    std::memcpy(date, line + kDateColumn - 1, 6);
    date[monthDay] = '1';
    date[monthDay + 1] = '9';
    std::memcpy(date + monthDay + 2, line + kYearColumn - 1, 2);
    callDate.length = static_cast<std::uint8_t>(monthDay + 2 + year);
    storeText(callTime, line + kTimeColumn - 1, columnsHeld(length, kTimeColumn, 5));

    // The name runs up to and including the second blank from its column on; a line that ends
    // earlier gives what it holds.  Only the first 25 characters are kept.
    std::size_t taken = 0;
    if (length >= kNameColumn) {
        const std::uint64_t blanks = blankMask(logLine) >> (kNameColumn - 1);
        const std::uint64_t fromSecond = blanks & (blanks - 1);
        taken = blanks != 0 && fromSecond != 0 ? static_cast<std::size_t>(std::countr_zero(fromSecond)) + 1
                                               : length - (kNameColumn - 1);
    }
    storeText(callerName, line + kNameColumn - 1, std::min(taken, callerName.kCapacity));
}

bool LogConv::readTransferKind() {
    const char* kind = logLine.chars.data() + kKindColumn - 1;
    const std::size_t held = columnsHeld(logLine.size(), kKindColumn, 3);
    storeText(transferKind, kind, held);
    return isKind(transferKind, 'D') || isKind(transferKind, 'U');
}

void LogConv::readTransferFile() {
    const char* line = logLine.chars.data();
    const std::size_t length = logLine.size();
    // The name runs up to and including the first blank from its column on (or to the end of
    // the line); only the first 12 characters are kept.
    const std::size_t from = std::min(kFileColumn - 1, length);
    std::size_t end = length;
    if (length >= kFileColumn) {
        const std::uint64_t blanks = blankMask(logLine) >> (kFileColumn - 1);
        if (blanks != 0) end = kFileColumn + static_cast<std::size_t>(std::countr_zero(blanks));
    }
    storeText(transferFile, line + kFileColumn - 1, std::min(end - from, transferFile.kCapacity));
    afterFileName = end;
}

bool LogConv::isAborted() const {
    return afterFileName + kAborted.size() <= logLine.size() &&
           std::memcmp(logLine.chars.data() + afterFileName, kAborted.data(), kAborted.size()) == 0;
}

void LogConv::buildOutLine() {
    // Each field is copied whole (its full capacity, a fixed-size copy) and the line goes on
    // after its length, so what a copy puts behind a field is overwritten by the next one.  The
    // fields up to the comma after the file name take at most 60 characters, so only the tail
    // (copied as a 64-character block with its fill) can be cut.
    char* out = outLine.data();
    std::size_t n = 0;
    auto field = [out, &n](const auto& text) {
        std::memcpy(out + n, text.chars.data(), text.kCapacity);
        n += text.size();
        out[n++] = ',';
    };
    field(transferKind);
    field(callerName);
    field(callDate);
    field(callTime);
    field(transferFile);
    std::memcpy(out + n, kListLineTailBlock.data(), kListLineLength);
    out[kListLineLength] = '\r';
    out[kListLineLength + 1] = '\n';
}

void LogConv::writeOutLine() {
    list.write(std::string_view(outLine.data(), kListLineLength + 2));
    console_.writeLine(std::string_view(outLine.data(), kListLineLength));
}

void LogConv::countTransfer() {
    // (Added rather than branched on: downloads and uploads come in no order.)
    downloadTotal += isKind(transferKind, 'D');
    uploadTotal += isKind(transferKind, 'U');
}

void LogConv::advanceScreenLine() {
    // Cleared right after every 21st line shown, so the screen never scrolls and the totals
    // still fit below the last group of lines.
    if (++screenLines >= kLinesPerScreen) {
        screenLines = 0;
        console_.clrScr();
    }
}

}  // namespace korva
