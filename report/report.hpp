// The operator's report program: title screen, main menu, the five file-base listings on the
// screen or the printer, and the deletion of a month's never-downloaded files.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/config.hpp"
#include "common/master.hpp"
#include "platform/console.hpp"
#include "platform/printer.hpp"
#include "report/listing_text.hpp"
#include "report/textwin/textwin.hpp"

namespace korva {

// How one listing differs from the others (defined with the table of listings).
struct ListingLayout;

class Report {
public:
    // `printerPath` is the printer device file ("LPT1" in the current directory);
    // `lockWaitSeconds` is how long the delete step waits for the master file's lock.
    explicit Report(Console& console, std::string printerPath = "LPT1", int lockWaitSeconds = kMasterLockWaitSeconds);
    // One whole run: start-up, title screen, main menu until Q or q, end screen.
    void run();

private:
    // ---- start-up, title screen and main menu
    void readConfig();
    void fillMonthNames();
    void titleScreen();
    // The title screen's short busy delay: a count of empty steps.
    void busyDelay();
    void mainMenu();

    // ---- output destination, prompts and paging shared by the listings
    void pausePrompt();
    void chooseDestination();
    void askMonth();
    void makeMonthHeading();

    // ---- the file-base listings and the delete step
    void neverDownloadedReport();
    void uploadedInMonthReport();
    void uploadedNeverDownloadedReport();
    void downloadedAtMostReport();
    void searchNameReport();
    void deleteByMonth();
    void backupMaster();
    void openMasterFile();

    // The steps of the listings and their page control.  runListing runs the listing of that
    // layout; the steps after it work on `listing` (the running layout) and `current`.
    void runListing(const ListingLayout& layout);
    void askNumber();
    void askSearchText();
    // Whether `current`, read from these 22 bytes, is listed.
    bool selectCurrent(const std::uint8_t* bytes);
    void startScreenPage();
    void writePrinterHeader();
    void writeEntry();
    // The progress line of a printed listing, drawn now; and drawn unless the screen already
    // shows the current count, when the listing's loop ends.
    void showProgress();
    void settleProgress();
    void pageCheck();
    void writeTotal();
    void endListing();

    Console& con_;
    TextWindows win_;
    Printer printer_;
    // The master file's lock, held by the delete step until the master file has been replaced.
    FileLock masterLock_;
    int lockWait_ = kMasterLockWaitSeconds;

    // ---- the state of one run
    Config config_;
    std::uint8_t menuKey_ = 0;
    bool toScreen_ = false;
    bool toPrinter_ = false;
    std::string reportHeading_;  // capacity 255
    std::string monthText_;      // capacity 2
    std::int16_t monthNumber_ = 0;
    std::string monthHeading_;                  // capacity 255
    std::array<std::string, 13> monthNames_{};  // 1 to 12
    std::int16_t entriesOnLine_ = 0;
    std::int16_t linesOnPage_ = 0;
    bool masterFound_ = false;
    std::string masterName_;  // the master path the backup and delete steps use

    // ---- the running listing
    long recordsRead_ = 0;  // shown counter: does not wrap
    long listedCount_ = 0;  // shown counter: does not wrap
    std::int16_t maxDownloads_ = 0;
    std::string searchText_;  // capacity 255
    NameSearch nameSearch_;   // the running listing's test for searchText
    MasterRecord current_;
    MasterFile master_;
    MasterFile backup_;
    // How the running listing differs from the others: prompts, heading, selection, entry layout,
    // entries per line, screen and printer headers, screen limit.
    const ListingLayout* listing_ = nullptr;
    // The delete step lists what it removes with the listings' page control, in this layout.
    static const ListingLayout& deleteListing();
    long shownRecords_ = 0;  // the count the progress line shows (0: none yet)
    // How the running listing makes its entries.
    EntryFormat entryFormat_;
    static EntryFormat entryFormatOf(const ListingLayout& l, bool printing);
    // Whether the delete step removes the record of these 22 bytes.
    bool deletedRecord(const std::uint8_t* record) const;
};

}  // namespace korva
