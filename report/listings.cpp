// The five file-base listings.  They are one skeleton (runListing) driven by a table of what
// differs between them: the prompts and their order, the heading, the selection, the entry layout,
// the entries per line, the screen and printer headers and the screen limit.  The page control
// (entry bookkeeping, page check, page start, end of the listing) is shared with the delete step.
#include <algorithm>
#include <array>
#include <climits>
#include <string>

#include "common/text.hpp"
#include "report/listing_text.hpp"
#include "report/report.hpp"

namespace korva {

namespace {

// The printer breaks its page after more than this many lines of entries.
constexpr int kPrinterLimit = 60;
// Six blanks stand for an empty upload date in the listings.
constexpr std::string_view kEmptyDate = "      ";

// The steps a listing takes before it reads the master file, in its own order.
enum class Ask : std::uint8_t {
    End,                // end of the list (the table's unused places)
    ChooseDestination,  // screen or printer
    CloseMenu,          // close the main menu's window
    ClearRed,           // light red on black, cleared screen
    AskMonth,           // month prompt
    MonthHeading,       // month number and heading from the answer
    NumberPrompt,       // most downloads
    MonthPrompt,        // month prompt of the downloaded-at-most listing
    SearchPrompt,       // text to look for in the names
    OpenMaster,         // open the master file
    HideCursor,
};

// What stands behind the fixed part of the heading.
enum class HeadingValue : std::uint8_t { None, MaxDownloads, SearchText };

// The header of a screen page.
enum class ScreenHeader : std::uint8_t {
    CentredTitle,     // the title centred on row 1 in light green, entries from row 2
    HeadingAndMonth,  // light green: heading, month heading, empty line
    HeadingOnly,      // light green: heading, empty line
};

}  // namespace

struct ListingLayout {
    // The steps before the master file is read, up to the first Ask::End.
    std::array<Ask, 8> ask{};
    // Heading: title, then the value, then the suffix; made 79 wide.
    const char* title = "";
    HeadingValue headingValue = HeadingValue::None;
    const char* headingSuffix = "";
    // Selection: every test that is switched on must pass.
    bool neverDownloaded = false;  // Downloads = 0
    bool byMonth = false;          // RecordMonth = MonthText
    bool monthSeesBlanks = false;  // an empty date is six blanks already when the month is compared
    bool atMostMax = false;        // Downloads <= MaxDownloads
    bool byName = false;           // SearchText occurs in FileName
    // Entry: FileName, gap, [DateText, date trail], [CountText, count trail].
    const char* gap = "  ";
    bool showDate = true;
    const char* dateTrailScreen = "    ";
    const char* dateTrailPrinter = "     ";
    int countWidth = 0;  // 0: no count
    const char* countTrail = "";
    // Page control.
    int perLine = 3;
    ScreenHeader screenHeader = ScreenHeader::HeadingAndMonth;
    int screenLimit = 18;
    bool printMonthHeading = false;       // printer header: heading, then the month heading
    const char* printerSpacer = nullptr;  // printer header: a last line with this text, or none
    bool whiteProgress = false;           // "Reading... " in white
    bool neverPrints = false;             // the delete step: always the screen
};

namespace {

using A = Ask;

const ListingLayout kNeverDownloaded{
    .ask = {A::ChooseDestination, A::OpenMaster, A::CloseMenu},
    .title = "Files never Downloaded",
    .neverDownloaded = true,
    .screenHeader = ScreenHeader::CentredTitle,
    .screenLimit = 20,
    .whiteProgress = true,
};

const ListingLayout kUploadedInMonth{
    .ask = {A::ChooseDestination, A::CloseMenu, A::AskMonth, A::MonthHeading, A::HideCursor, A::OpenMaster},
    .title = "Files Uploaded for a selected month",
    .byMonth = true,
    .printMonthHeading = true,
    .printerSpacer = "",
};

const ListingLayout kUploadedNeverDownloaded{
    .ask = {A::ChooseDestination, A::CloseMenu, A::AskMonth, A::HideCursor, A::OpenMaster},
    .title = "Files Uploaded for a selected month and never Downloaded",
    .neverDownloaded = true,
    .byMonth = true,
    .monthSeesBlanks = true,
    .screenHeader = ScreenHeader::CentredTitle,
    .screenLimit = 20,
};

const ListingLayout kDownloadedAtMost{
    .ask = {A::CloseMenu, A::ClearRed, A::ChooseDestination, A::NumberPrompt, A::MonthPrompt, A::MonthHeading,
            A::HideCursor, A::OpenMaster},
    .title = "Files Downloaded ",
    .headingValue = HeadingValue::MaxDownloads,
    .headingSuffix = " times and less",
    .byMonth = true,
    .monthSeesBlanks = true,
    .atMostMax = true,
    .showDate = false,
    .dateTrailScreen = "",
    .dateTrailPrinter = "",
    .countWidth = 4,
    .countTrail = " ",
    .perLine = 4,
    .printMonthHeading = true,
    .printerSpacer = " ",
};

const ListingLayout kSearchName{
    .ask = {A::ChooseDestination, A::CloseMenu, A::ClearRed, A::SearchPrompt, A::HideCursor, A::OpenMaster},
    .title = "Searching for ",
    .headingValue = HeadingValue::SearchText,
    .byName = true,
    .gap = "   ",
    .dateTrailPrinter = "    ",
    .countWidth = 8,
    .countTrail = "    ",
    .perLine = 2,
    .screenHeader = ScreenHeader::HeadingOnly,
    .printerSpacer = " ",
};

// The delete step lists what it removes with the same page control; it selects for itself.
const ListingLayout kDeleteByMonth{
    .title = "Deleting files for a selected month",
    .dateTrailPrinter = "    ",
    .neverPrints = true,
};

}  // namespace

const ListingLayout& Report::deleteListing() { return kDeleteByMonth; }

// ---- the five listings

void Report::neverDownloadedReport() { runListing(kNeverDownloaded); }
void Report::uploadedInMonthReport() { runListing(kUploadedInMonth); }
void Report::uploadedNeverDownloadedReport() { runListing(kUploadedNeverDownloaded); }
void Report::downloadedAtMostReport() { runListing(kDownloadedAtMost); }
void Report::searchNameReport() { runListing(kSearchName); }

void Report::openMasterFile() { master_.openExisting(config_.masterPath); }

// ---- prompts of their own

void Report::askNumber() {
    maxDownloads_ = 0;
    con_.textColor(12);
    con_.textBackground(0);
    con_.gotoXY(10, 10);
    con_.write("Enter number of times Downloaded   ");
    // Whole typed lines: blank lines are passed over; the number is the first run of non-blank
    // characters and the rest of its line is dropped.
    for (;;) {
        std::string line = con_.readLine();
        std::size_t start = 0;
        while (start < line.size() && static_cast<unsigned char>(line[start]) <= 32) ++start;
        if (start == line.size()) continue;
        std::size_t end = start;
        while (end < line.size() && static_cast<unsigned char>(line[end]) > 32) ++end;
        std::int32_t value = 0;
        const std::string_view token = std::string_view(line).substr(start, end - start);
        if (!parseNumber(token, value))
            throw RunError(kBadNumber, Module::Number, Op::Parse,
                           "the number of downloads typed, " + quotedForDiagnostic(token) + ", is not a number");
        maxDownloads_ = low16(value);
        return;
    }
}

void Report::askSearchText() {
    con_.gotoXY(10, 10);
    con_.write("Enter Text to search for  ");
    searchText_ = upperCase(cut(con_.readLine(), 255));
}

// ---- the skeleton

void Report::runListing(const ListingLayout& l) {
    listing_ = &l;
    for (Ask step : l.ask) {
        if (step == Ask::End) break;
        switch (step) {
            case Ask::End:
                break;
            case Ask::ChooseDestination:
                chooseDestination();
                break;
            case Ask::CloseMenu:
                win_.closeWindow();
                break;
            case Ask::ClearRed:
                con_.textColor(12);
                con_.textBackground(0);
                con_.clrScr();
                break;
            case Ask::AskMonth:
                askMonth();
                break;
            case Ask::MonthHeading:
                makeMonthHeading();
                break;
            case Ask::NumberPrompt:
                askNumber();
                break;
            case Ask::MonthPrompt:
                con_.gotoXY(10, 12);
                con_.write("Enter month as NN  ");
                monthText_ = cut(con_.readLine(), 2);
                break;
            case Ask::SearchPrompt:
                askSearchText();
                break;
            case Ask::OpenMaster:
                openMasterFile();
                break;
            case Ask::HideCursor:
                win_.hideCursor();
                break;
        }
    }

    std::string heading = l.title;
    if (l.headingValue == HeadingValue::MaxDownloads) heading += std::to_string(maxDownloads_);
    if (l.headingValue == HeadingValue::SearchText) heading += searchText_;
    heading += l.headingSuffix;
    reportHeading_ = centerText(cut(heading, 255), 79);

    recordsRead_ = 0;
    nameSearch_ = NameSearch(searchText_);
    entryFormat_ = entryFormatOf(l, toPrinter_);
    entriesOnLine_ = 0;
    linesOnPage_ = 0;
    listedCount_ = 0;
    if (toPrinter_) {
        con_.textBackground(0);
        con_.clrScr();
        writePrinterHeader();
    } else {
        startScreenPage();
    }

    // The progress line is rewritten after every record as far as anyone can see: it is drawn
    // when a live display wants the screen, and once more when the loop ends, however it ends.
    shownRecords_ = 0;
    // No page is full while the lines are within the smaller limit that applies.
    const int fullAfter = std::min(toScreen_ ? l.screenLimit : INT_MAX, toPrinter_ ? kPrinterLimit : INT_MAX);
    Console::thenSettle(
        [this, fullAfter] {
            while (!master_.eof()) {
                const std::uint8_t* bytes = master_.readInPlace();
                current_.setFrom(bytes);
                ++recordsRead_;
                if (toPrinter_ && con_.refreshDue()) showProgress();
                if (selectCurrent(bytes)) {
                    ++listedCount_;
                    writeEntry();
                }
                if (linesOnPage_ > fullAfter) pageCheck();
            }
        },
        [this] { settleProgress(); });
    master_.close();

    writeTotal();
    endListing();
}

bool Report::selectCurrent(const std::uint8_t* bytes) {
    const ListingLayout& l = *listing_;
    if (l.neverDownloaded && current_.downloads != 0) return false;
    // Where the empty date becomes six blanks decides whether a month answer of two blanks
    // finds it: before the month test in some listings, only for the entry in the others.
    if (l.monthSeesBlanks && current_.uploadDate.empty()) current_.uploadDate = kEmptyDate;
    if (l.byMonth && recordMonth(current_.uploadDate.view()) != monthText_) return false;
    if (l.atMostMax && current_.downloads > maxDownloads_) return false;
    if (l.byName && !nameSearch_.in(bytes)) return false;
    if (current_.uploadDate.empty()) current_.uploadDate = kEmptyDate;
    return true;
}

// ---- page control, shared with the delete step

void Report::startScreenPage() {
    const ListingLayout& l = *listing_;
    if (l.screenHeader == ScreenHeader::CentredTitle) {
        con_.textBackground(0);
        con_.clrScr();
        win_.writeCentredAt(1, 1, 80, l.title, makeAttr(10, 0));
        con_.writeLine();
    } else {
        con_.textColor(10);
        con_.textBackground(0);
        con_.clrScr();
        con_.writeLine(reportHeading_);
        if (l.screenHeader == ScreenHeader::HeadingAndMonth) con_.writeLine(monthHeading_);
        con_.writeLine();
    }
    con_.textColor(14);
    con_.textBackground(0);
}

void Report::writePrinterHeader() {
    const ListingLayout& l = *listing_;
    printer_.writeLine(reportHeading_);
    if (l.printMonthHeading) printer_.writeLine(monthHeading_);
    if (l.printerSpacer != nullptr) printer_.writeLine(l.printerSpacer);
}

EntryFormat Report::entryFormatOf(const ListingLayout& l, bool printing) {
    printing = printing && !l.neverPrints;
    return EntryFormat(EntryPiece(l.gap), l.showDate, EntryPiece(printing ? l.dateTrailPrinter : l.dateTrailScreen),
                       l.countWidth, EntryPiece(l.countTrail));
}

void Report::showProgress() {
    con_.gotoXY(10, 10);
    if (listing_->whiteProgress) con_.textColor(15);
    con_.write("Reading... ");
    con_.writeLine(rightAlign(recordsRead_, 8));
    shownRecords_ = recordsRead_;
}

void Report::settleProgress() {
    if (toPrinter_ && recordsRead_ > 0 && shownRecords_ != recordsRead_) showProgress();
}

void Report::writeEntry() {
    const ListingLayout& l = *listing_;
    const bool printing = toPrinter_ && !l.neverPrints;
    const bool lineEnds = ++entriesOnLine_ >= l.perLine;
    // A printed entry is made in the printer's buffer, its line end with it.
    char* room = printing ? printer_.room(EntryText::kRoom) : nullptr;
    std::array<char, EntryText::kRoom> own;
    char* at = room != nullptr ? room : own.data();
    std::size_t n = entryFormat_.make(at, current_.fileName, current_.uploadDate, current_.downloads);
    if (room != nullptr) {
        if (lineEnds) {
            room[n++] = '\r';
            room[n++] = '\n';
        }
        printer_.added(n);
    } else if (printing) {
        printer_.write({at, n});
        if (lineEnds) printer_.writeLine("");
    } else {
        con_.write({at, n});
        if (lineEnds) con_.writeLine();
    }
    if (lineEnds) {
        entriesOnLine_ = 0;
        ++linesOnPage_;
    }
}

void Report::pageCheck() {
    const ListingLayout& l = *listing_;
    const bool onScreen = toScreen_ || l.neverPrints;
    const bool printing = toPrinter_ && !l.neverPrints;
    if (onScreen && linesOnPage_ > l.screenLimit) {
        pausePrompt();
        startScreenPage();
        linesOnPage_ = 0;
    }
    if (printing && linesOnPage_ > kPrinterLimit) {
        printer_.write("\f");
        printer_.writeLine("");
        writePrinterHeader();
        linesOnPage_ = 0;
    }
}

void Report::writeTotal() {
    con_.textColor(12);
    con_.writeLine();
    con_.writeLine("Total records   " + rightAlign(listedCount_, 8));
    if (toPrinter_) printer_.writeLine("Total records   " + std::to_string(listedCount_));
}

void Report::endListing() {
    if (toPrinter_) {
        printer_.write("\f");
        printer_.writeLine("");
        // The listing is complete: hand it to the printer now rather than at the end of the run.
        printer_.flush();
    }
    pausePrompt();
    con_.clrScr();
}

}  // namespace korva
