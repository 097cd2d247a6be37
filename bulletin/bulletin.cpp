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
    : console(con), clock(clk), args(std::move(arguments)), lockWait(lockWaitSeconds) {
    dirLine.reserve(kDirLineCapacity);
}

void Bulletin::run() {
    rules = CountRules::Default;
    console.textBackground(0);
    console.clrScr();
    showBanner();
    readConfig();
    if (!config.configFound) endWithoutConfig(config);

    // Only the first two characters of the first argument count.
    const std::string switchText = args.empty() ? std::string() : cut(args[0], 2);
    if (!args.empty()) {
        if (switchText == "/S" || switchText == "/s") rules = CountRules::SlashS;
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
    console.textColor(10);
    console.writeLine(centerText("Download Bulletin Generator", kBannerWidth));
    console.textColor(14);
    console.writeLine(centerText(kAuthorCredit, kBannerWidth));
    console.textColor(11);
    console.writeLine(centerText(kMakerLine, kBannerWidth));
    console.writeLine(" ");
}

void Bulletin::readConfig() {
    korva::readConfig(config, kBulletinConfigCapacity);
    if (!config.configFound) showConfigNotFound(console);
}

void Bulletin::defaultSequence() {
    clearTable();
    backupMaster();

    table.clear();
    console.textBackground(0);
    openDownloadList();
    console.textColor(10);
    console.gotoXY(1, 7);
    console.write("Reading files..");
    // The counter is rewritten after every line as far as anyone can see: it is drawn when a
    // live display wants the screen, and once more when the step ends, however it ends.
    shownCount = 0;
    Console::thenSettle(
        [this] {
            if (countListInParts()) return;
            while (!downloadList.eof()) {
                readListLine();
                if (console.refreshDue()) showLineCount();
                parseListLine();
                countListLine();
            }
        },
        [this] { settleLineCount(); });
    console.gotoXY(30, 7);
    console.textColor(15);
    console.writeLine("Completed");
    downloadList.close();

    sortByName();
    openMergeFiles();
    mergeIntoMaster();

    createBulletin();
    console.writeLine("Bye................ ");
}

void Bulletin::bulletinOnlySequence() { createBulletin(); }

// The bulletin part of the default and the bulletin-only sequences: an empty table, the bulletin,
// then light grey on black.
void Bulletin::createBulletin() {
    clearTable();
    console.textColor(10);
    console.write("Creating Bulletin....");
    writeBulletin();
    console.textBackground(0);
    console.textColor(7);
}

void Bulletin::dirImportSequence() {
    importDirListing();
    sortByName();
    openMergeFiles();
    mergeIntoMaster();
}

void Bulletin::backupMaster() {
    noOldMaster = false;
    if (config.masterPath.empty()) config.masterPath = cut(kDefaultMasterName, kBulletinConfigCapacity);

    // One writer at a time, from the backup until the master file has been replaced.
    MasterStepsOnScreen steps(console);
    lockMasterFile(masterLock, config.masterPath, lockWait, steps);
    checkBackupName(config.masterPath, kBulletinBackupName);
    noOldMaster = !copyMasterFile(config.masterPath, kBulletinBackupName, steps);
    if (noOldMaster) showMasterNotFound(console);
}

void Bulletin::writeBulletin() {
    if (!master.tryOpen(config.masterPath)) {
        console.writeLine("File not found");
        return;
    }
    loadMasterRecords();
    master.close();
    sortByDownloads();

    ReplacedTextFile out;
    out.create(config.bulletinPath);
    out.write(bulletinText(config.bbsTitle, table, clock.today()));
    out.commit();
}

void Bulletin::writeCounter(std::int64_t value, int width) {
    // Formats into a fixed buffer: the reading loop shows the counter after every line.
    char* end = numberText.data() + numberText.size();
    char* p = end;
    bool negative = value < 0;
    std::uint64_t v = negative ? static_cast<std::uint64_t>(-(value + 1)) + 1 : static_cast<std::uint64_t>(value);
    do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (negative) *--p = '-';
    while (end - p < width) *--p = ' ';
    console.write(std::string_view(p, static_cast<std::size_t>(end - p)));
}

void Bulletin::showLineCount() {
    // The counter at column 20 of row 7, right-aligned in 6 (wider numbers whole).  The count
    // only grows, so the field written last covers every one written before it.
    console.textColor(12);
    console.gotoXY(20, 7);
    writeCounter(lineCount, 6);
    shownCount = lineCount;
}

void Bulletin::settleLineCount() {
    if (lineCount > 0 && shownCount != lineCount) showLineCount();
}

}  // namespace korva
