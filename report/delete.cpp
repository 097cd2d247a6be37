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
    masterName = cut(config.masterPath, 30);
    masterFound = copyMasterFile(con_, masterName, kReportBackupName);
}

void Report::deleteByMonth() {
    backupMaster();
    askMonth();
    makeMonthHeading();
    reportHeading = centerText("Deleting files for a selected month", 79);
    win_.hideCursor();

    // Without a copy to read from, the run ends here, before the master file is touched.
    backup.open(kReportBackupName);
    master.create(masterName);

    listing = &deleteListing();
    entriesOnLine = 0;
    linesOnPage = 0;
    listedCount = 0;
    startScreenPage();
    while (!backup.eof()) {
        backup.read(current);
        // The date is compared and shown as stored: an empty one is not made six blanks here.
        if (recordMonth(current.uploadDate.view()) == monthText && current.downloads == 0) {
            ++listedCount;
            writeEntry();
        } else {
            master.write(current);
        }
        pageCheck();
    }
    backup.close();
    master.close();

    con_.textColor(12);
    con_.writeLine();
    con_.writeLine("Total records Deleted  " + rightAlign(listedCount, 8));
    pausePrompt();
    con_.clrScr();
}

}  // namespace korva
