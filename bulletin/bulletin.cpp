// The driver of the bulletin generator: banner, configuration, the switch test, the three mode
// sequences, the backup of the master file and the bulletin writer.
#include "bulletin/bulletin.hpp"

#include <algorithm>
#include <utility>

#include "common/bulletin_file.hpp"
#include "common/dir_line.hpp"
#include "common/version.hpp"
#include "screens/master_steps.hpp"

namespace korva {

namespace {

constexpr int kBannerWidth = 79;

}  // namespace

Bulletin::Bulletin(Console& con, const Clock& clk, std::vector<std::string> arguments, int lockWaitSeconds)
    : console_(con), clock_(clk), args_(std::move(arguments)), lockWait_(lockWaitSeconds) {
    dirLine_.reserve(kDirLineCapacity);
}

void Bulletin::run() {
    rules_ = CountRules::Default;
    console_.textBackground(0);
    console_.clrScr();
    showBanner();
    readConfig();
    if (!config_.configFound) endWithoutConfig(config_);

    // Only the first two characters of the first argument count.
    const std::string switchText = args_.empty() ? std::string() : cut(args_[0], 2);
    if (!args_.empty()) {
        if (switchText == "/S" || switchText == "/s") rules_ = CountRules::SlashS;
        if (switchText == "/B" || switchText == "/b") {
            bulletinOnlySequence();
            return;
        }
        if (switchText == "/d" || switchText == "/D") {
            dirImportSequence();
            return;
        }
    }
    defaultSequence();
}

void Bulletin::showBanner() {
    console_.textColor(10);
    console_.writeLine(centerText("Download Bulletin Generator", kBannerWidth));
    console_.textColor(14);
    console_.writeLine(centerText(kAuthorCredit, kBannerWidth));
    console_.textColor(11);
    console_.writeLine(centerText(kMakerLine, kBannerWidth));
    console_.writeLine(" ");
}

void Bulletin::readConfig() {
    korva::readConfig(config_, kBulletinConfigCapacity);
    if (!config_.configFound) showConfigNotFound(console_);
}

void Bulletin::defaultSequence() {
    clearTable();
    backupMaster();

    table_.clear();
    console_.textBackground(0);
    openDownloadList();
    console_.textColor(10);
    console_.gotoXY(1, 7);
    console_.write("Reading files..");
    // The counter is rewritten after every line as far as anyone can see: it is drawn when a
    // live display wants the screen, and once more when the step ends, however it ends.
    shownCount_ = 0;
    Console::thenSettle(
        [this] {
            if (countListInParts()) return;
            while (!downloadList_.eof()) {
                readListLine();
                if (console_.refreshDue()) showLineCount();
                parseListLine();
                countListLine();
            }
        },
        [this] { settleLineCount(); });
    console_.gotoXY(30, 7);
    console_.textColor(15);
    console_.writeLine("Completed");
    downloadList_.close();

    sortByName();
    openMergeFiles();
    mergeIntoMaster();

    createBulletin();
    console_.writeLine("Bye................ ");
}

void Bulletin::bulletinOnlySequence() { createBulletin(); }

// The bulletin part of the default and the bulletin-only sequences: an empty table, the bulletin,
// then light grey on black.
void Bulletin::createBulletin() {
    clearTable();
    console_.textColor(10);
    console_.write("Creating Bulletin....");
    writeBulletin();
    console_.textBackground(0);
    console_.textColor(7);
}

void Bulletin::dirImportSequence() {
    importDirListing();
    sortByName();
    openMergeFiles();
    mergeIntoMaster();
}

void Bulletin::backupMaster() {
    noOldMaster_ = false;
    if (config_.masterPath.empty()) config_.masterPath = cut(kDefaultMasterName, kBulletinConfigCapacity);

    // One writer at a time, from the backup until the master file has been replaced.
    MasterStepsOnScreen steps(console_);
    lockMasterFile(masterLock_, config_.masterPath, lockWait_, steps, {kBulletinBackupName, config_.bulletinPath});
    checkBackupName(config_.masterPath, kBulletinBackupName);
    noOldMaster_ = !copyMasterFile(config_.masterPath, kBulletinBackupName, steps);
    if (noOldMaster_) showMasterNotFound(console_);
}

void Bulletin::writeBulletin() {
    if (!master_.tryOpen(config_.masterPath)) {
        console_.writeLine("File not found");
        return;
    }
    loadMasterRecords();
    master_.close();
    sortByDownloads();

    ReplacedTextFile out;
    out.create(config_.bulletinPath);
    out.write(bulletinText(config_.bbsTitle, table_, clock_.today()));
    out.commit();
}

void Bulletin::writeCounter(std::int64_t value, int width) {
    // Formats into a fixed buffer: the reading loop shows the counter after every line.
    char* end = numberText_.data() + numberText_.size();
    char* p = end;
    bool negative = value < 0;
    std::uint64_t v = negative ? static_cast<std::uint64_t>(-(value + 1)) + 1 : static_cast<std::uint64_t>(value);
    do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (negative) *--p = '-';
    while (end - p < width) *--p = ' ';
    console_.write(std::string_view(p, static_cast<std::size_t>(end - p)));
}

void Bulletin::showLineCount() {
    // The counter at column 20 of row 7, right-aligned in 6 (wider numbers whole).  The count
    // only grows, so the field written last covers every one written before it.
    console_.textColor(12);
    console_.gotoXY(20, 7);
    writeCounter(lineCount_, 6);
    shownCount_ = lineCount_;
}

void Bulletin::settleLineCount() {
    if (lineCount_ > 0 && shownCount_ != lineCount_) showLineCount();
}

}  // namespace korva
