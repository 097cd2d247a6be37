#include "report/report.hpp"

#include <algorithm>
#include <utility>

#include "common/number.hpp"
#include "common/text.hpp"
#include "common/version.hpp"
#include "screens/master_steps.hpp"

namespace korva {

namespace {

// The title screen's short busy delay, counted in empty steps.
constexpr int kTitleDelaySteps = 30000;

constexpr std::size_t kMonthTextCapacity = 2;

// The bars of the title screen and the pause prompt: yellow on blue in a grey single frame.
constexpr WindowStyle kBar{.textAttr = makeAttr(14, 1), .frameAttr = makeAttr(7, 1), .frame = Frame::Single};
// The big box of the title screen: white on light grey in a double frame.
constexpr WindowStyle kTitleBox{.textAttr = makeAttr(15, 7), .frameAttr = makeAttr(15, 7), .frame = Frame::Double};
// The main menu: yellow on blue, a double frame, a black block shadow on the right.
constexpr WindowStyle kMenu{.textAttr = makeAttr(14, 1),
                            .frameAttr = makeAttr(14, 1),
                            .frame = Frame::Double,
                            .shadow = Shadow::Right,
                            .shadowAttr = makeAttr(0, 0),
                            .explode = true};
// The destination choice: white on black, a block shadow in white on green on the left.
constexpr WindowStyle kDestination{.textAttr = makeAttr(15, 0),
                                   .frameAttr = makeAttr(15, 0),
                                   .frame = Frame::DoubleHorizontal,
                                   .shadow = Shadow::Left,
                                   .shadowAttr = makeAttr(15, 2),
                                   .explode = true};

// The whole text, after its leading blanks, as a number: an optional sign and at least one
// digit, nothing else.  Anything else is 0.  (The month answer has two characters.)
std::int16_t monthNumberOf(std::string_view text) {
    const std::size_t first = std::min(text.find_first_not_of(' '), text.size());
    return static_cast<std::int16_t>(parseNumber(text.substr(first), kCountNumber).value_or(0));
}

}  // namespace

Report::Report(Console& console, std::string printerPath, int lockWaitSeconds)
    : con_(console), win_(console), printer_(std::move(printerPath)), lockWait_(lockWaitSeconds) {}

void Report::run() {
    // The console is ready as soon as it exists; the printer opens itself at its first byte.
    win_.initWindows();
    con_.textColor(10);
    con_.textBackground(0);
    con_.clrScr();
    readConfig();
    if (!config_.configFound) {
        con_.writeLine("Configuration file does not exist");
        endWithoutConfig(config_);
    }
    fillMonthNames();
    titleScreen();
    do {
        mainMenu();
    } while (menuKey_ != 'Q' && menuKey_ != 'q');

    win_.closeWindow();
    win_.showCursor();
    con_.textColor(7);
    con_.textBackground(0);
    con_.clrScr();
    printer_.close();
}

void Report::readConfig() {
    korva::readConfig(config_, kReportConfigCapacity);
    if (!config_.configFound) showConfigNotFound(con_);
}

void Report::fillMonthNames() {
    monthNames_ = {"",     "January", "Feburary",  "March",   "April",    "May",     "June",
                   "July", "August",  "September", "October", "November", "December"};
}

void Report::busyDelay() {
    // A volatile counter: the steps are really counted, yet they take only microseconds.
    volatile int step = 0;
    while (step < kTitleDelaySteps) step = step + 1;
}

void Report::titleScreen() {
    con_.clrScr();
    win_.hideCursor();
    win_.openWindow(1, 1, 3, 80, kBar);
    win_.frameTitle(2, makeAttr(14, 1), kMakerBanner);
    win_.drawFrame(4, 1, 19, 80, kTitleBox);
    win_.drawFrame(23, 1, 3, 80, kBar);
    win_.writeCentredAt(12, 1, 80, "KORVA Report Generator", makeAttr(4, 15));
    win_.writeCentredAt(14, 1, 80, kAuthorCredit, makeAttr(4, 15));
    win_.writeCentredAt(16, 1, 80, "Version 2.0", makeAttr(4, 15));
    busyDelay();
    pausePrompt();
    win_.closeWindow();
}

void Report::mainMenu() {
    win_.hideCursor();
    win_.fillArea(1, 1, 25, 80, ' ', makeAttr(3, 3));
    win_.openWindow(3, 3, 11, 73, kMenu);
    win_.frameTitle(1, makeAttr(14, 1), "[ Main Menu ]");
    win_.writeAt(2, 2, "1 - Files NEVER downloaded");
    win_.writeAt(3, 2, "2 - Files uploaded for a month");
    win_.writeAt(4, 2, "3 - Files uploaded for a month & NEVER downloaded");
    win_.writeAt(5, 2, "4 - Files Downloaded X number of times or less");
    win_.writeAt(6, 2, "5 - Delete files by Month { No Downloads }");
    win_.writeAt(7, 2, "6 - Search for File name ");
    win_.writeAt(9, 2, "Q - Quit return to system");

    // A key without a character comes as 0 and its scan code; read as one key it is the 0,
    // which chooses nothing.
    menuKey_ = con_.readWholeKey().ch;
    win_.showCursor();
    switch (menuKey_) {
        case '1':
            neverDownloadedReport();
            break;
        case '2':
            uploadedInMonthReport();
            break;
        case '3':
            uploadedNeverDownloadedReport();
            break;
        case '4':
            downloadedAtMostReport();
            break;
        case '5':
            deleteByMonth();
            break;
        case '6':
            searchNameReport();
            break;
        case 'Q':
        case 'q':
            return;  // the menu window stays open; the main loop ends
        default:
            break;
    }
    win_.closeWindow();
}

void Report::pausePrompt() {
    win_.hideCursor();
    WindowStyle bar = kBar;
    bar.explode = true;
    win_.openWindow(23, 1, 3, 80, bar);
    win_.writeCentredLine(1, "Press any key to continue");
    con_.readWholeKey();
    win_.showCursor();
    win_.closeWindow();
}

void Report::chooseDestination() {
    win_.hideCursor();
    win_.openWindow(10, 10, 6, 25, kDestination);
    toScreen_ = false;
    toPrinter_ = false;
    win_.writeAt(2, 2, "S - Screen");
    win_.writeAt(3, 2, "P - Printer");
    while (!toScreen_ && !toPrinter_) {
        // Whole keys, so the scan code of a cursor key (Down is 80, "P") chooses nothing.
        switch (con_.readWholeKey().ch) {
            case 's':
            case 'S':
                toScreen_ = true;
                break;
            case 'p':
            case 'P':
                toPrinter_ = true;
                break;
            default:
                break;
        }
    }
    win_.closeWindow();
    win_.showCursor();
}

void Report::askMonth() {
    con_.textColor(12);
    con_.textBackground(0);
    con_.clrScr();
    con_.gotoXY(10, 10);
    con_.write("Enter month to be selected as NN   ");
    monthText_ = cut(con_.readLine(), kMonthTextCapacity);
}

void Report::makeMonthHeading() {
    monthNumber_ = monthNumberOf(monthText_);
    if (monthText_.size() == 1) monthText_ = "0" + monthText_;
    // A number outside 1 to 12 names no month: the heading is then blank.
    std::string_view name = (monthNumber_ >= 1 && monthNumber_ <= 12)
                                ? monthNames_[static_cast<std::size_t>(monthNumber_)]
                                : std::string_view{};
    monthHeading_ = centerText(name, 79);
}

}  // namespace korva
