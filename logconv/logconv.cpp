#include "logconv/logconv.hpp"

#include <algorithm>
#include <cstring>

namespace korva {

namespace {

constexpr int kBlack = 0;
constexpr int kCyan = 3;
constexpr int kLightRed = 12;
constexpr int kYellow = 14;

constexpr std::string_view kSeparator = "*****";
constexpr std::string_view kDownload = "(D)";
constexpr std::string_view kUpload = "(U)";
constexpr std::string_view kAborted = "Aborted";
// The constant fields behind the file name: "y", " 0 " and " 227".
constexpr std::string_view kTail = "y, 0 , 227";

// Columns of the callers log, 1-based as the log's layout counts them.
constexpr std::size_t kDateColumn = 1;        // 1-8 MM-DD-YY
constexpr std::size_t kYearColumn = 7;        // 7-8 YY of the date
constexpr std::size_t kTimeColumn = 11;       // 11-15 HH:MM
constexpr std::size_t kNameColumn = 19;       // caller's name up to its second blank
constexpr std::size_t kKindColumn = 7;        // 7-9 "(D)" or "(U)"
constexpr std::size_t kFileColumn = 11;       // file name up to its blank

// Characters `column` (1-based) to `column + count - 1` of a line; as many as the line holds.
std::string_view columns(std::string_view line, std::size_t column, std::size_t count) {
    std::size_t from = column - 1;
    if (from >= line.size()) return line.substr(line.size());
    return line.substr(from, std::min(count, line.size() - from));
}

}  // namespace

LogConv::LogConv(Console& console) : console_(console) { logLine.reserve(kLogLineCapacity); }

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
    logPath = console_.readLine();
    console_.gotoXY(10, 14);
    console_.textColor(kCyan);
    console_.writeLine("Enter the entire path/file name of the new Download.txt file");
    console_.gotoXY(10, 16);
    console_.textColor(kYellow);
    listPath = console_.readLine();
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

void LogConv::convertLog() {
    // The end is tested after each line, so even an empty log is read as one (empty) line.
    do {
        log.readLine(logLine, kLogLineCapacity);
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

bool LogConv::isSeparator() const { return std::string_view(logLine).starts_with(kSeparator); }

bool LogConv::isDateLine() const { return logLine.size() >= 3 && logLine[2] == '-'; }

void LogConv::readDateLine() {
    std::string_view line = logLine;
    // MM-DD-YY becomes MM-DD-19YY.
    char date[10];
    std::size_t n = 0;
    for (std::string_view part : {columns(line, kDateColumn, 6), std::string_view("19"), columns(line, kYearColumn, 2)}) {
        std::memcpy(date + n, part.data(), part.size());
        n += part.size();
    }
    callDate = std::string_view(date, n);
    callTime = columns(line, kTimeColumn, 5);

    // The name runs up to and including the second blank from its column on; a line that ends
    // earlier gives what it holds.  Only the first 25 characters are kept.
    std::size_t end = kNameColumn - 1;
    int blanks = 0;
    while (end < line.size() && blanks < 2) {
        if (line[end] == ' ') ++blanks;
        ++end;
    }
    std::size_t from = std::min(kNameColumn - 1, line.size());
    callerName = line.substr(from, end > from ? end - from : 0);
}

bool LogConv::readTransferKind() {
    transferKind = columns(logLine, kKindColumn, 3);
    return transferKind.view() == kDownload || transferKind.view() == kUpload;
}

void LogConv::readTransferFile() {
    std::string_view line = logLine;
    // The name runs up to and including the first blank from its column on (or to the end of
    // the line); only the first 12 characters are kept.
    std::size_t from = std::min(kFileColumn - 1, line.size());
    std::size_t end = from;
    while (end < line.size()) {
        if (line[end++] == ' ') break;
    }
    transferFile = line.substr(from, end - from);
    afterFileName = end;
}

bool LogConv::isAborted() const {
    std::string_view line = logLine;
    return line.substr(std::min(afterFileName, line.size()), kAborted.size()) == kAborted;
}

void LogConv::buildOutLine() {
    std::size_t n = 0;
    auto append = [this, &n](std::string_view part) {
        std::size_t take = std::min(part.size(), kListLineLength - n);
        std::memcpy(outLine.data() + n, part.data(), take);
        n += take;
    };
    append(transferKind.view());
    append(",");
    append(callerName.view());
    append(",");
    append(callDate.view());
    append(",");
    append(callTime.view());
    append(",");
    append(transferFile.view());
    append(",");
    append(kTail);
    std::fill(outLine.begin() + static_cast<std::ptrdiff_t>(n), outLine.end(), ' ');
}

void LogConv::writeOutLine() {
    std::string_view line(outLine.data(), outLine.size());
    list.writeLine(line);
    console_.writeLine(line);
}

void LogConv::countTransfer() {
    if (transferKind.view() == kDownload) ++downloadTotal;
    else if (transferKind.view() == kUpload) ++uploadTotal;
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
