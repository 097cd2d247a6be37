// The file table's steps on the screen: emptying it, loading it from the master file, and the
// two sorts with the countdown of their exchange passes.
#include "bulletin/bulletin.hpp"

#include <vector>

#include "common/bulletin_table.hpp"

namespace korva {

void Bulletin::clearTable() {
    console.textColor(10);
    console.write("Clearing tables....");
    table.clear();
    lineCount = 0;
    console.textColor(15);
    console.writeLine("Completed");
}

void Bulletin::loadMasterRecords() {
    console.textColor(10);
    console.write("Reading Master file...");
    std::vector<MasterRecord> records;
    MasterRecord r;
    while (!master.eof()) {
        master.read(r);
        records.push_back(r);
    }
    loadBulletinTable(table, records, config.minDownloads);
    console.textColor(15);
    console.writeLine("Completed ");
}

// The length of the next pass, rewritten over the count in columns 9-14 of the sort row after
// every pass.
class Bulletin::Countdown : public FileTable::SortObserver {
public:
    Countdown(Bulletin& program, int row) : program_(program), row_(row) {}
    void passDone(int passLength) override {
        program_.console.gotoXY(9, row_);
        program_.writeCounter(passLength, 6);
    }

private:
    Bulletin& program_;
    int row_;
};

void Bulletin::sortByName() { sortTable(true); }

void Bulletin::sortByDownloads() { sortTable(false); }

void Bulletin::sortTable(bool byName) {
    console.textColor(10);
    int sortRow = console.whereY();
    console.write("Sorting ");
    writeCounter(table.size(), 6);
    console.write("....");
    if (byName) sortRow = console.whereY();

    Countdown countdown(*this, sortRow);
    if (byName) table.sortByName(&countdown);
    else table.sortByDownloads(&countdown);

    console.textColor(15);
    console.gotoXY(20, sortRow);
    console.writeLine(byName ? "Completed " : "Completed");
}

}  // namespace korva
