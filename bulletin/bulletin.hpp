// The bulletin generator: counts the downloads of the download list into the master file and
// writes the ANSI bulletin of the most downloaded files.  One object is one run; its members are
// the state of that run and its steps work on them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/config.hpp"
#include "common/download_list.hpp"
#include "common/master.hpp"
#include "common/text.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"

namespace korva {

constexpr int kTableCapacity = 2800;
// Characters kept of a DIR file line and of the typed DIR path.
constexpr std::size_t kDirLineCapacity = 255;
constexpr std::size_t kDirPathCapacity = 255;
// Entries the bulletin lists: 17 rows of three.
constexpr int kBulletinEntries = 51;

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

    // ---- start sequence and the mode sequences
    void showBanner();
    void readConfig();
    void defaultSequence();
    void bulletinOnlySequence();
    void dirImportSequence();
    void createBulletin();

    // ---- master file backup (to "dlmast.tmp")
    void backupMaster();

    // ---- file table and sorting
    void clearTable();
    void loadMasterRecords();
    void sortByName();
    void sortByDownloads();
    // Exchanges entries sortIndex and sortIndex + 1 (0-based): FileName, Downloads, UploadDate.
    void swapEntries() {
        const auto i = static_cast<std::size_t>(sortIndex);
        std::swap(fileTable[i], fileTable[i + 1]);
        if (sortKind == SortKind::ByName) std::swap(orderKeys[i], orderKeys[i + 1]);
    }

    // The generic sort: `count` elements of `elementSize` bytes from `start`, ordered by
    // `compare` (-1 a before b, +1 after, 0 equal).  The pivot is referred to by its position,
    // so on its own it does not always leave the elements in order; the sort steps finish the
    // order with exchange passes.
    using CompareFn = int (*)(const void* a, const void* b);
    void quickSort(void* start, int count, std::size_t elementSize, CompareFn compare);
    static int compareNames(const void* a, const void* b);
    static int compareDownloads(const void* a, const void* b);

    // ---- download list ingestion
    void openDownloadList();
    void readListLine();
    void parseListLine();
    void countListLine();

    // ---- master file merge
    void openMergeFiles();
    void mergeIntoMaster();

    // ---- DIR file import
    void importDirListing();
    void parseDirLine();

    // ---- bulletin writer
    void writeBulletin();

    // ---- state of the run, public for tests
    Console& console;
    const Clock& clock;
    std::vector<std::string> args;

    Config config;
    bool slashS = false;
    std::string switchText;  // capacity 2

    std::array<MasterRecord, kTableCapacity> fileTable{};
    std::int16_t tableCount = 0;

    // Download list: the current line and what it yields.  lineCount is a shown counter only;
    // it does not wrap.
    TextReader downloadList;
    std::int64_t lineCount = 0;
    // The current line (capacity 79), with one spare character so that it can be searched in
    // blocks of 16.
    std::array<char, kListLineCapacity + 1> lineText{};
    std::size_t lineLength = 0;
    std::string_view currentLine() const { return {lineText.data(), lineLength}; }
    CountedString<3> lineKind;
    CountedString<6> lineDate;
    CountedString<12> lineName;
    std::int16_t lineIncrement = 0;   // /S rules: what the current line adds
    bool lineHasName = false;         // false for a line without a fourth comma

    bool masterFound = false;
    bool noOldMaster = false;

    // Master file read by the bulletin writer, and the two files of the merge.
    MasterFile master;
    MasterFile mergeSource;           // "dlmast.tmp"
    MasterFile mergeTarget;           // the master file, written afresh

    // DIR import.
    std::string dirPath;              // capacity 255
    TextReader dirFile;
    std::string dirLine;              // capacity 255

private:
    // The master file's lock, held from the backup until the merge has replaced the master file.
    FileLock masterLock;
    int lockWait = kMasterLockWaitSeconds;

    enum class SortKind { ByName, ByDownloads };
    void sortTable();
    void partition(int left, int right);
    void exchangeElements(int p, int q);

    // Entry index of the first entry named lineName, or -1.
    int findLineName();
    void resetNameIndex();
    void syncNameIndex();
    // A name's significant characters and its length packed in two words (the bytes behind the
    // length are left out), so that names are hashed and compared with a few word operations.
    struct NameKey {
        std::uint64_t low = 0, high = 0;
        bool operator==(const NameKey&) const = default;
    };
    static NameKey keyOf(const CountedString<12>& name);
    static std::size_t slotOf(const NameKey& key);

    void addLoadedRecord(const MasterRecord& r);
    [[noreturn]] void tableFull();
    void writeCounter(std::int64_t value, int width);
    void showLineCount();
    // Name order as two words (characters 1-8, then 9-12 and the length), for the passes.
    struct OrderKey {
        std::uint64_t head = 0, rest = 0;
    };
    static OrderKey orderKeyOf(const CountedString<12>& name);
    void slashSCount();

    // Sort step state.
    SortKind sortKind = SortKind::ByName;
    int sortRow = 0;
    int passLength = 0;
    int sortIndex = 0;
    bool exchanged = false;

    // The arguments of the running quickSort.
    unsigned char* sortStart = nullptr;
    int sortCount = 0;
    std::size_t sortElementSize = 0;
    CompareFn sortCompare = nullptr;

    // Index of the names of entries 0 .. indexedCount - 1 for the download list's lookup:
    // open addressing with linear probing, 0 marks a free slot.  Only the first entry of a name
    // is indexed, so a lookup finds what a search from entry 1 finds.
    // A slot holds entry index + 1.
    static constexpr std::size_t kIndexSlots = 8192;
    std::array<std::int16_t, kIndexSlots> nameIndex{};
    std::array<NameKey, kTableCapacity> entryKeys{};
    int indexedCount = 0;

    // Full table while loading the master file: the entry with the smallest count (lowest
    // index among equals), or -1 when not known yet.
    int smallestEntry = -1;

    // Merge state.
    MasterRecord oldRecord;
    bool haveOld = false;
    int nextEntry = 0;

    std::array<char, 24> numberText{};

    // The reading step's counter on row 7: its text right-aligned in at least 6 characters,
    // counted up in place, and what the screen shows of it (shownWidth 0: nothing yet).
    std::array<char, 24> countText{};
    int countWidth = 0;
    std::int64_t countValue = -1;
    int shownWidth = 0;
    // The names of the entries being sorted by name, moved along with them by swapEntries.
    std::array<OrderKey, kTableCapacity> orderKeys{};
};

}  // namespace korva
