// Deleting a month's never-downloaded files: the master file is copied to "dlmast.bac", then
// written anew from that copy without the records of the chosen month that were never
// downloaded, which are listed on the screen as they are left out.
#include "common/text.hpp"
#include "report/listing_text.hpp"
#include "report/report.hpp"

namespace korva {

void Report::backupMaster() {
    win_.closeWindow();
    con_.textColor(10);
    con_.textBackground(0);
    con_.clrScr();
    masterFound = false;
    masterName = config.masterPath;
    // One writer at a time, from the backup until the master file has been replaced.
    lockMasterFile(con_, masterLock_, masterName, lockWait_);
    checkBackupName(masterName, kReportBackupName);
    masterFound = copyMasterFile(con_, masterName, kReportBackupName);
}

// The date is compared as stored: an empty one is not made six blanks here.
bool Report::deletedRecord(const std::uint8_t* r) const {
    return MasterRecord::downloadsIn(r) == 0 && recordMonth(MasterRecord::uploadDateIn(r)) == monthText;
}

void Report::deleteByMonth() {
    backupMaster();
    askMonth();
    makeMonthHeading();
    reportHeading = centerText("Deleting files for a selected month", 79);
    win_.hideCursor();

    // Without a copy to read from, the run ends here, before the master file is touched.
    backup.open(kReportBackupName);
    master.createReplacement(masterName);

    listing = &deleteListing();
    pieces = entryPieces(*listing, false);
    entriesOnLine = 0;
    linesOnPage = 0;
    listedCount = 0;
    startScreenPage();
    // The copy is gone through a block at a time; a kept record is passed on as its bytes.
    for (auto block = backup.readBlock(); !block.empty(); block = backup.readBlock()) {
        for (const std::uint8_t* r = block.data(); r < block.data() + block.size(); r += kMasterRecordSize) {
            if (deletedRecord(r)) {
                current = MasterRecord::decode(r);
                ++listedCount;
                writeEntry();
            } else {
                master.writeBytes(r);
            }
            pageCheck();
        }
    }
    backup.close();
    master.commit();
    masterLock_.release();

    con_.textColor(12);
    con_.writeLine();
    con_.writeLine("Total records Deleted  " + rightAlign(listedCount, 8));
    pausePrompt();
    con_.clrScr();
}

}  // namespace korva
