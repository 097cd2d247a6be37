// Deleting a month's never-downloaded files: the master file is copied to "dlmast.bac", then
// written anew from that copy without the records of the chosen month that were never
// downloaded, which are listed on the screen as they are left out.
#include "common/text.hpp"
#include "report/listing_text.hpp"
#include "report/report.hpp"

#include "screens/master_steps.hpp"

namespace korva {

void Report::backupMaster() {
    win_.closeWindow();
    con_.textColor(10);
    con_.textBackground(0);
    con_.clrScr();
    masterFound_ = false;
    masterName_ = config_.masterPath;
    // One writer at a time, from the backup until the master file has been replaced.
    MasterStepsOnScreen steps(con_);
    lockMasterFile(masterLock_, masterName_, lockWait_, steps, {kReportBackupName});
    checkBackupName(masterName_, kReportBackupName);
    masterFound_ = copyMasterFile(masterName_, kReportBackupName, steps);
    if (!masterFound_) showMasterNotFound(con_);
}

// The date is compared as stored: an empty one is not made six blanks here.  (The month is at
// most two characters: compared in line, not by a call for every never-downloaded record.)
bool Report::deletedRecord(const std::uint8_t* r) const {
    if (MasterRecord::downloadsIn(r) != 0) return false;
    const std::string_view month = recordMonth(MasterRecord::uploadDateIn(r));
    if (month.size() != monthText_.size()) return false;
    for (std::size_t i = 0; i < month.size(); ++i)
        if (month[i] != monthText_[i]) return false;
    return true;
}

void Report::deleteByMonth() {
    backupMaster();
    askMonth();
    makeMonthHeading();
    reportHeading_ = centerText("Deleting files for a selected month", 79);
    win_.hideCursor();

    // Without a copy to read from, the run ends here, before the master file is touched.
    backup_.openExisting(kReportBackupName);
    master_.createReplacement(masterName_, backup_.size());

    listing_ = &deleteListing();
    entryFormat_ = entryFormatOf(*listing_, false);
    entriesOnLine_ = 0;
    linesOnPage_ = 0;
    listedCount_ = 0;
    startScreenPage();
    // The copy is gone through a block at a time; the kept records between two others (deleted
    // ones, or kept ones to be normalized) are passed on as their bytes, in one piece.  Only a
    // listed entry can fill the page.
    for (auto block = backup_.readBlock(); !block.empty(); block = backup_.readBlock()) {
        const std::uint8_t* run = block.data();
        const std::uint8_t* end = block.data() + block.size();
        for (const std::uint8_t* r = run; r < end; r += kMasterRecordSize) {
            const bool deleted = deletedRecord(r);
            if (!deleted && MasterFile::isNormal(r)) continue;
            master_.writeUnchanged(run, static_cast<std::size_t>(r - run) / kMasterRecordSize);
            run = r + kMasterRecordSize;
            if (!deleted) {
                master_.writeBytes(r);
                continue;
            }
            current_ = MasterRecord::decode(r);
            ++listedCount_;
            writeEntry();
            pageCheck();
        }
        master_.writeUnchanged(run, static_cast<std::size_t>(end - run) / kMasterRecordSize);
    }
    backup_.close();
    master_.commit();
    masterLock_.release();

    con_.textColor(12);
    con_.writeLine();
    con_.writeLine("Total records Deleted  " + rightAlign(listedCount_, 8));
    pausePrompt();
    con_.clrScr();
}

}  // namespace korva
