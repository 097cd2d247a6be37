// The bulletin generator: counts the downloads of the download list into the master file and
// writes the ANSI bulletin of the most downloaded files.  One object is one run: its steps are
// the steps of the mode sequences, its members the state of that run; the counting, sorting and
// merging are done by the core types of common/.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/config.hpp"
#include "common/file_table.hpp"
#include "common/list_line.hpp"
#include "common/master.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"

namespace korva {

class Bulletin {
public:
    // `args` are the command-line arguments after the program name; `lockWaitSeconds` is how
    // long a run waits for the master file's lock.
    Bulletin(Console& console, const Clock& clock, std::vector<std::string> args,
             int lockWaitSeconds = kMasterLockWaitSeconds);
    Bulletin(const Bulletin&) = delete;
    Bulletin& operator=(const Bulletin&) = delete;

    // One whole run: banner, configuration, the switch test and the sequence of its mode.
    void run();

private:
    // ---- start sequence and the mode sequences
    void showBanner();
    void readConfig();
    void defaultSequence();
    void bulletinOnlySequence();
    void dirImportSequence();
    void createBulletin();

    // ---- master file backup (to "dlmast.tmp")
    void backupMaster();

    // ---- file table and sorting, with their progress on the screen
    void clearTable();
    void loadMasterRecords();
    void sortByName();
    void sortByDownloads();
    void sortTable(bool byName);

    // ---- download list ingestion
    void openDownloadList();
    // Counts a large list on several threads; false when it is to be counted line by line.
    bool countListInParts();
    void readListLine();
    void parseListLine();
    void countListLine();
    [[noreturn]] void tableFull();

    // ---- master file merge
    void openMergeFiles();
    void mergeIntoMaster();

    // ---- DIR file import
    void importDirListing();
    void parseDirLine();

    // ---- bulletin writer
    void writeBulletin();

    // ---- counters on the screen
    void writeCounter(std::int64_t value, int width);
    // The reading step's counter on row 7, drawn now; and drawn unless the screen already
    // shows the current count, when the step ends.
    void showLineCount();
    void settleLineCount();
    class Countdown;

    Console& console_;
    const Clock& clock_;
    std::vector<std::string> args_;

    Config config_;
    CountRules rules_ = CountRules::Default;

    FileTable table_;

    // Download list: the current line and what it yields.  lineCount is a shown counter only;
    // it does not wrap.
    TextReader downloadList_;
    std::int64_t lineCount_ = 0;
    ListLineBuffer line_;
    ListLine parsed_;

    bool noOldMaster_ = false;

    // Master file read by the bulletin writer, and the two files of the merge.
    MasterFile master_;
    MasterFile mergeSource_;  // "dlmast.tmp"
    MasterFile mergeTarget_;  // the master file, written afresh

    // DIR import: the typed path, the file and its current line.
    std::string dirPath_;
    TextReader dirFile_;
    std::string dirLine_;
    // The master file's lock, held from the backup until the merge has replaced the master file.
    FileLock masterLock_;
    int lockWait_ = kMasterLockWaitSeconds;

    std::array<char, 24> numberText_{};

    // The line count the reading step's counter shows (0: none yet).
    std::int64_t shownCount_ = 0;
};

}  // namespace korva
