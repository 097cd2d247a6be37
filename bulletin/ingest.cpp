// Reading the download list: each line is parsed under the run's rules and counted in the file
// table.
#include "bulletin/bulletin.hpp"

namespace korva {

void Bulletin::openDownloadList() { downloadList.open(config.downloadListPath); }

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
