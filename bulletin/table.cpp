// The file table's steps on the screen: emptying it, loading it from the master file, and the
// two sorts with the countdown of their exchange passes.
#include "bulletin/bulletin.hpp"

#include <vector>

#include "common/bulletin_table.hpp"

namespace korva {

void Bulletin::clearTable() {
    console_.textColor(10);
    console_.write("Clearing tables....");
    table_.clear();
    lineCount_ = 0;
    console_.textColor(15);
    console_.writeLine("Completed");
}

void Bulletin::loadMasterRecords() {
    console_.textColor(10);
    console_.write("Reading Master file...");
    std::vector<MasterRecord> records;
    MasterRecord r;
    while (!master_.eof()) {
        master_.read(r);
        records.push_back(r);
    }
    loadBulletinTable(table_, records, config_.minDownloads);
    console_.textColor(15);
    console_.writeLine("Completed ");
}

// The length of the next pass, rewritten over the count in columns 9-14 of the sort row after
// every pass.
class Bulletin::Countdown : public FileTable::SortObserver {
public:
    Countdown(Bulletin& program, int row) : program_(program), row_(row) {}
    void passDone(int passLength) override {
        program_.console_.gotoXY(9, row_);
        program_.writeCounter(passLength, 6);
    }

private:
    Bulletin& program_;
    int row_;
};

void Bulletin::sortByName() { sortTable(true); }

void Bulletin::sortByDownloads() { sortTable(false); }

void Bulletin::sortTable(bool byName) {
    console_.textColor(10);
    int sortRow = console_.whereY();
    console_.write("Sorting ");
    writeCounter(table_.size(), 6);
    console_.write("....");
    if (byName) sortRow = console_.whereY();

    Countdown countdown(*this, sortRow);
    if (byName) table_.sortByName(&countdown);
    else table_.sortByDownloads(&countdown);

    console_.textColor(15);
    console_.gotoXY(20, sortRow);
    console_.writeLine(byName ? "Completed " : "Completed");
}

}  // namespace korva
