// Reading the download list: each line is parsed under the run's rules and counted in the file
// table; a large list is counted in parts on several threads, with the same result.
#include "bulletin/bulletin.hpp"

#include "common/list_count.hpp"

namespace korva {

void Bulletin::openDownloadList() { downloadList.open(config.downloadListPath); }

bool Bulletin::countListInParts() {
    ListCounting counting{.threads = defaultCountingThreads(), .progress = [this](std::int64_t lines) {
                              lineCount = lines;
                              if (console.refreshDueNow()) showLineCount();
                          }};
    const auto counted = korva::countListInParts(config.downloadListPath, rules, counting, table);
    if (!counted) return false;
    lineCount = counted->lines;
    return true;
}

void Bulletin::readListLine() {
    line.read(downloadList);
    ++lineCount;
}

void Bulletin::parseListLine() { korva::parseListLine(line, rules, parsed); }

void Bulletin::countListLine() {
    if (table.count(parsed) == FileTable::Counted::Full) tableFull();
}

void Bulletin::tableFull() {
    settleLineCount();  // the counter stands at the line that did not fit
    if (console.whereX() != 1) console.writeLine();
    console.writeLine("File table full (2800 files)");
    throw RunError(kTableFull, Module::Program, Op::Capacity, "file table full (2800 files)");
}

}  // namespace korva
