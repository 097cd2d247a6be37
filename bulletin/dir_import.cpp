// The DIR import: the BBS's listing of its file area becomes table entries with 0 downloads and
// the listing's date, to be merged into the master file.
#include "bulletin/bulletin.hpp"

#include "common/dir_line.hpp"

namespace korva {

void Bulletin::importDirListing() {
    backupMaster();
    table.clear();
    console.writeLine("Enter the entire Path/file name of the DIR file");
    dirPath = console.readPath();
    if (!dirFile.tryOpen(dirPath)) {
        console.writeLine("File not found");
        return;
    }
    while (!dirFile.eof()) {
        dirFile.readLine(dirLine, kDirLineCapacity);
        parseDirLine();
    }
    dirFile.close();
}

void Bulletin::parseDirLine() {
    if (const auto entry = korva::parseDirLine(dirLine); entry && !table.add(*entry)) tableFull();
}

}  // namespace korva
