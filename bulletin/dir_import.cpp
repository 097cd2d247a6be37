// The DIR import: the BBS's listing of its file area becomes table entries with 0 downloads and
// the listing's date, to be merged into the master file.
#include "bulletin/bulletin.hpp"

#include "common/dir_line.hpp"

namespace korva {

void Bulletin::importDirListing() {
    backupMaster();
    table_.clear();
    console_.writeLine("Enter the entire Path/file name of the DIR file");
    dirPath_ = console_.readPath();
    if (!dirFile_.tryOpen(dirPath_)) {
        console_.writeLine("File not found");
        return;
    }
    while (!dirFile_.eof()) {
        dirFile_.readLine(dirLine_, kDirLineCapacity);
        parseDirLine();
    }
    dirFile_.close();
}

void Bulletin::parseDirLine() {
    if (const auto entry = korva::parseDirLine(dirLine_); entry && !table_.add(*entry)) tableFull();
}

}  // namespace korva
