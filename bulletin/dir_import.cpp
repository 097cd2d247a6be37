// The DIR import: the BBS's listing of its file area becomes table entries with 0 downloads and
// the listing's date, to be merged into the master file.
#include "bulletin/bulletin.hpp"

namespace korva {

void Bulletin::importDirListing() {
    backupMaster();
    tableCount = 0;
    console.writeLine("Enter the entire Path/file name of the DIR file");
    dirPath = cut(console.readPath(), kDirPathCapacity);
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
    // File lines begin with a character from "0" to "z"; descriptions, rules and headings do not.
    if (dirLine.empty()) return;
    const auto first = static_cast<unsigned char>(dirLine[0]);
    if (first < 48 || first > 122) return;

    MasterRecord r;
    r.fileName = std::string_view(dirLine).substr(0, 12);
    // Columns 30-31, 24-25 and 27-28: year, month, day.
    char date[6];
    std::size_t n = 0;
    for (std::size_t col : {30, 31, 24, 25, 27, 28})
        if (col <= dirLine.size()) date[n++] = dirLine[col - 1];
    r.uploadDate = std::string_view(date, n);
    r.downloads = 0;

    if (tableCount >= kTableCapacity) tableFull();
    fileTable[static_cast<std::size_t>(tableCount)] = r;
    ++tableCount;
}

}  // namespace korva
