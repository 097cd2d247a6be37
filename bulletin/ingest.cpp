// Reading the download list: each line is parsed under the run's rules and counted in the file
// table; a large list is counted in parts on several threads, with the same result.
#include "bulletin/bulletin.hpp"

#include "common/list_count.hpp"

namespace korva {

void Bulletin::openDownloadList() { downloadList_.open(config_.downloadListPath); }

bool Bulletin::countListInParts() {
    ListCounting counting{.threads = defaultCountingThreads(), .progress = [this](std::int64_t lines) {
                              lineCount_ = lines;
                              if (console_.refreshDueNow()) showLineCount();
                          }};
    const auto counted = korva::countListInParts(config_.downloadListPath, rules_, counting, table_);
    if (!counted) return false;
    lineCount_ = counted->lines;
    return true;
}

void Bulletin::readListLine() {
    line_.read(downloadList_);
    ++lineCount_;
}

void Bulletin::parseListLine() { korva::parseListLine(line_, rules_, parsed_); }

void Bulletin::countListLine() {
    if (table_.count(parsed_) == FileTable::Counted::Full) tableFull();
}

void Bulletin::tableFull() {
    settleLineCount();  // the counter stands at the line that did not fit
    if (console_.whereX() != 1) console_.writeLine();
    console_.writeLine("File table full (2800 files)");
    throw RunError(kTableFull, Module::Program, Op::Capacity, "file table full (2800 files)");
}

}  // namespace korva
