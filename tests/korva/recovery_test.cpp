// korva on a board whose history or master was lost, changed or left half-way: the history that
// is missing, empty, damaged or foreign is never taken as new where korva has run; a new one
// starts at the logs' present end; backup pairs are put back by korva restore; a night that
// another program followed is counted on from the master as it stands; a bulletin that cannot be
// written holds no night.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "korva/night/status.hpp"
#include "tests/korva/korva_fixture.hpp"

namespace korva::test {
namespace {

namespace fs = std::filesystem;
using RecoveryTest = BoardTest;
using Counts = std::map<std::string, int>;

const std::string kNight1 = callLog("12-20-26", "21:05", "ELLEN MARSH", {{'D', "TIDECHRT.ZIP"}, {'D', "KNOTS21.ZIP"}});
const std::string kNight2 = callLog("12-21-26", "08:15", "GRETA OLSEN", {{'D', "KNOTS21.ZIP"}, {'U', "NEWMAP.ZIP"}});
const std::string kNight3 = callLog("12-22-26", "19:30", "IDA BRANT", {{'D', "TIDECHRT.ZIP"}});

KorvaRun nightly(std::vector<std::string> more = {}, int day = 20) {
    std::vector<std::string> args{"nightly", "--callers-log", "callers.log"};
    args.insert(args.end(), more.begin(), more.end());
    return runKorva(args, FixedClock(Date{.year = 2026, .month = 12, .day = day}));
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class RecoveryBoard : public BoardTest {
protected:
    // Two nights on a board with a master of its own.
    void twoNights() {
        writeMaster("dlmast.mas", {record("KNOTS21.ZIP ", 4, "910101")});
        writeFile("callers.log", kNight1);
        ASSERT_EQ(nightly({}, 20).status, 0);
        writeFile("callers.log", kNight1 + kNight2);
        ASSERT_EQ(nightly({}, 21).status, 0);
    }
    static const Counts& afterTwo() {
        static const Counts counts{{"KNOTS21.ZIP", 6}, {"NEWMAP.ZIP", 0}, {"TIDECHRT.ZIP", 1}};
        return counts;
    }
};

// What is found at korva.db on a board where korva has run, and the status that refuses it.
struct LostCase {
    const char* name;
    void (*make)();
    int status;
    const char* what;
};

void PrintTo(const LostCase& c, std::ostream* os) { *os << c.name; }

const LostCase kLost[] = {
    {"Deleted", [] { fs::remove("korva.db"); }, cli::kNoInput, "korva.db: missing"},
    {"ZeroBytes", [] { writeFile("korva.db", ""); }, cli::kDataError, "korva.db: empty"},
    {"Foreign",
     [] {
         // A database with tables but no korva schema version.
         fs::remove("korva.db");
         history::Database db("korva.db", history::Database::Mode::CreateIfMissing);
         db.exec("PRAGMA user_version=0; CREATE TABLE mail (id INTEGER)");
     },
     cli::kDataError, "korva.db: not a korva history"},
    {"Damaged", [] { writeFile("korva.db", std::string(4096, '\x5a')); }, cli::kDataError, "korva.db: damaged"},
    {"NoRun",
     [] {
         // korva's schema and nothing in it: what a --new-history night cut short before its
         // commit leaves, as its history is made at once.
         fs::remove("korva.db");
         history::Database db("korva.db", history::Database::Mode::CreateIfMissing);
     },
     cli::kDataError, "korva.db: empty"},
};

class LostHistory : public RecoveryBoard, public ::testing::WithParamInterface<LostCase> {};

TEST_P(LostHistory, IsRefusedNamingRestoreAndNewHistoryWhichStartsAtTheLogsPresentEnd) {
    twoNights();
    fs::remove("korva.db-wal");
    fs::remove("korva.db-shm");
    GetParam().make();
    const std::string found = fileExists("korva.db") ? readFile("korva.db") : "(none)";
    writeFile("callers.log", kNight1 + kNight2 + kNight3);

    const KorvaRun refused = nightly({}, 22);
    EXPECT_EQ(refused.status, GetParam().status) << refused.all();
    EXPECT_TRUE(has(refused.err, GetParam().what)) << refused.all();
    EXPECT_TRUE(has(refused.err, "korva restore")) << refused.all();
    EXPECT_TRUE(has(refused.err, "--new-history")) << refused.all();
    EXPECT_EQ(masterCounts(), afterTwo());
    EXPECT_EQ(fileExists("korva.db") ? readFile("korva.db") : "(none)", found);

    // A new history counts nothing into the master: the logs so far are in it already.
    const KorvaRun fresh = nightly({"--new-history"}, 22);
    ASSERT_EQ(fresh.status, 0) << fresh.all();
    EXPECT_TRUE(
        has(fresh.err, "passed over " + std::to_string((kNight1 + kNight2 + kNight3).size()) + " bytes of callers.log"))
        << fresh.all();
    EXPECT_EQ(masterCounts(), afterTwo());
    EXPECT_TRUE(historyTotals().empty());
    if (found != "(none)") {
        EXPECT_EQ(readFile("korva.db.set-aside-20261222-120000"), found);
    }

    // The next night counts only what the logs gained since.
    writeFile("callers.log", kNight1 + kNight2 + kNight3 + kNight1);
    ASSERT_EQ(nightly({}, 23).status, 0);
    EXPECT_EQ(masterCounts(), (Counts{{"KNOTS21.ZIP", 7}, {"NEWMAP.ZIP", 0}, {"TIDECHRT.ZIP", 2}}));
    EXPECT_EQ(historyTotals()["TIDECHRT.ZIP"], std::make_pair(1L, 0L));
}

INSTANTIATE_TEST_SUITE_P(Cases, LostHistory, ::testing::ValuesIn(kLost),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(RecoveryBoard, NewBoardTakesAnEmptyHistoryAndAFirstNightCutShortIsDoneAgain) {
    // No dated copies: a 0-byte history is one whose creation was cut short.  The lock file
    // says nothing, the classic programs make it too.
    writeFile("korva.db", "");
    writeFile("dlmast.mas.lock", "");
    fs::create_directory("backups");
    writeFile("callers.log", kNight1);
    const KorvaRun r = nightly();
    ASSERT_EQ(r.status, 0) << r.all();
    EXPECT_EQ(masterCounts(), (Counts{{"KNOTS21.ZIP", 1}, {"TIDECHRT.ZIP", 1}}));

    // A first night that left its pending master and a history still being built, and no more.
    fs::remove_all("backups");
    for (const char* name : {"korva.db", "korva.db-wal", "korva.db-shm", "dlmast.mas"}) fs::remove(name);
    writeFile("dlmast.mas.korva-pending", readFile("bulletin.ans"));
    writeFile("korva.db.new", "half");
    const KorvaRun again = nightly();
    ASSERT_EQ(again.status, 0) << again.all();
    EXPECT_EQ(masterCounts(), (Counts{{"KNOTS21.ZIP", 1}, {"TIDECHRT.ZIP", 1}}));
    EXPECT_EQ(historyTotals()["TIDECHRT.ZIP"], std::make_pair(1L, 0L));
    EXPECT_FALSE(fileExists("dlmast.mas.korva-pending"));
}

TEST_F(RecoveryBoard, AHistoryLeftHalfBuiltIsMadeAgainOnlyWhereNoCopyOfAHistoryHoldsANight) {
    // A first night cut short after its backup pair (its copy of a history with nothing in it)
    // and before its pending master: done again.
    writeMaster("dlmast.mas", {record("KNOTS21.ZIP ", 4, "910101")});
    writeFile("callers.log", kNight1);
    fs::create_directory("backups");
    writeFile("backups/dlmast-20261219-120000.mas", readFile("dlmast.mas"));
    { history::Database copy("backups/korva-20261219-120000.db", history::Database::Mode::CreateIfMissing); }
    writeFile("korva.db.new", "half");
    const KorvaRun first = nightly();
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_TRUE(has(first.err, "removed korva.db.new")) << first.err;
    EXPECT_EQ(masterCounts(), (Counts{{"KNOTS21.ZIP", 5}, {"TIDECHRT.ZIP", 1}}));
    EXPECT_FALSE(fileExists("korva.db.new"));

    // Once a night has replaced the master, a korva.db.new with no history beside it is a lost
    // history, even where the one pair left holds a history with nothing in it: refused, the
    // master left as it is.
    for (const char* name : {"backups/dlmast-20261219-120000.mas", "backups/korva-20261219-120000.db", "korva.db",
                             "korva.db-wal", "korva.db-shm"})
        fs::remove(name);
    writeFile("korva.db.new", "half");
    writeFile("callers.log", kNight1 + kNight2);
    const KorvaRun refused = nightly({}, 21);
    EXPECT_EQ(refused.status, cli::kNoInput) << refused.err;
    EXPECT_TRUE(has(refused.err, "korva.db: missing")) << refused.err;
    EXPECT_EQ(masterCounts(), (Counts{{"KNOTS21.ZIP", 5}, {"TIDECHRT.ZIP", 1}}));
}

TEST_F(RecoveryBoard, TheNightReachesTheDatabaseFileBeforeTheMasterIsReplaced) {
    twoNights();
    // The log beside the history lost after the night: the history still holds every night.
    fs::remove("korva.db-wal");
    fs::remove("korva.db-shm");
    EXPECT_EQ(historyTotals()["KNOTS21.ZIP"], std::make_pair(2L, 0L));
    const KorvaRun again = nightly({}, 22);
    ASSERT_EQ(again.status, 0) << again.all();
    EXPECT_TRUE(has(again.err, "nothing new")) << again.all();
    EXPECT_EQ(masterCounts(), afterTwo());
}

TEST_F(RecoveryBoard, AMasterChangedSinceTheLastNightIsCountedOnAndSaid) {
    twoNights();
    // bulletin's default run counts the night's list into the master once more.
    const std::string list = readFile("download.txt");
    writeMaster("dlmast.mas", {record("KNOTS21.ZIP ", 9, "910101"), record("NEWMAP.ZIP  ", 0, "261221"),
                               record("TIDECHRT.ZIP", 1, "261220")});
    writeFile("callers.log", kNight1 + kNight2 + kNight3);
    const KorvaRun r = nightly({}, 22);
    ASSERT_EQ(r.status, 0) << r.all();
    EXPECT_TRUE(has(r.err, "dlmast.mas changed since the last night")) << r.all();
    EXPECT_EQ(masterCounts(), (Counts{{"KNOTS21.ZIP", 9}, {"NEWMAP.ZIP", 0}, {"TIDECHRT.ZIP", 2}}));
    // A night of korva's own says nothing of the kind.
    writeFile("callers.log", kNight1 + kNight2 + kNight3 + kNight3);
    const KorvaRun next = nightly({}, 23);
    EXPECT_FALSE(has(next.err, "changed since")) << next.all();
}

TEST_F(RecoveryBoard, ARenamedNightLeftPreparedIsMarkedDoneWhateverChangedTheMasterSince) {
    twoNights();
    // A power cut lost the done mark; then report's delete step changed the master.
    {
        history::Database db("korva.db", history::Database::Mode::Existing);
        db.exec("UPDATE runs SET state = 'prepared' WHERE id = (SELECT max(id) FROM runs)");
    }
    writeMaster("dlmast.mas", {record("KNOTS21.ZIP ", 6, "910101")});
    writeFile("callers.log", kNight1 + kNight2 + kNight3);
    const KorvaRun r = nightly({}, 22);
    ASSERT_EQ(r.status, 0) << r.all();
    EXPECT_TRUE(has(r.err, "cut short after replacing the master file")) << r.all();
    EXPECT_EQ(masterCounts(), (Counts{{"KNOTS21.ZIP", 6}, {"TIDECHRT.ZIP", 1}}));
    EXPECT_EQ(runKorva({"prune", "--uploaded-before", "1991-06-01", "--dry-run"}).status, 0);
}

TEST_F(RecoveryBoard, ABulletinThatCannotBeWrittenIsReportedAndWrittenByTheNextNight) {
    writeFile("korva.cfg", "Harbour Test Board\r\ndlmast.mas\r\ndownload.txt\r\nnone/bulletin.ans\r\n0\r\n");
    writeFile("callers.log", kNight1);
    const KorvaRun failed = nightly({}, 20);
    EXPECT_EQ(failed.status, cli::kCannotCreate) << failed.all();
    EXPECT_TRUE(has(failed.err, "none/bulletin.ans")) << failed.all();
    // The night is done in master and history all the same.
    EXPECT_EQ(masterCounts(), (Counts{{"KNOTS21.ZIP", 1}, {"TIDECHRT.ZIP", 1}}));
    EXPECT_EQ(historyTotals()["TIDECHRT.ZIP"], std::make_pair(1L, 0L));

    // Still unwritable: the next night reads its logs as usual and says so again.
    writeFile("callers.log", kNight1 + kNight2);
    EXPECT_EQ(nightly({}, 21).status, cli::kCannotCreate);
    EXPECT_EQ(masterCounts()["KNOTS21.ZIP"], 2);

    // Mended: a night with nothing new writes it.
    fs::create_directory("none");
    const KorvaRun mended = nightly({}, 22);
    EXPECT_EQ(mended.status, 0) << mended.all();
    EXPECT_TRUE(has(readFile("none/bulletin.ans"), "KNOTS21.ZIP"));
    EXPECT_TRUE(has(mended.err, "nothing new")) << mended.all();
    fs::remove("none/bulletin.ans");
    EXPECT_EQ(nightly({}, 23).status, 0);
    EXPECT_FALSE(fileExists("none/bulletin.ans"));
}

TEST_F(RecoveryBoard, RestorePutsBackTheNewestPairAndTheNextNightCountsEachTransferOnce) {
    twoNights();
    const std::string master = readFile("dlmast.mas");
    // Each night that changed the master left a pair, named by one stamp.
    EXPECT_TRUE(fileExists("backups/dlmast-20261220-120000.mas"));
    EXPECT_TRUE(fileExists("backups/korva-20261220-120000.db"));
    EXPECT_TRUE(fileExists("backups/korva-20261221-120000.db"));
    fs::remove("korva.db");

    // Nothing is put back unasked, and a stamp that names no pair is refused.
    const KorvaRun unasked = runKorva({"restore"});
    EXPECT_EQ(unasked.status, cli::kUsage) << unasked.all();
    EXPECT_TRUE(has(unasked.out, "20261221-120000")) << unasked.out;
    const KorvaRun unknown = runKorva({"restore", "20200101-000000", "--yes"});
    EXPECT_EQ(unknown.status, cli::kNoInput);
    EXPECT_TRUE(has(unknown.err, "there are: 20261221-120000, 20261220-120000")) << unknown.all();
    EXPECT_FALSE(fileExists("korva.db"));
    EXPECT_EQ(readFile("dlmast.mas"), master);

    const KorvaRun restored = runKorva({"restore", "--yes"});
    ASSERT_EQ(restored.status, 0) << restored.all();
    // Its steps go to korva.log, as every writer's do; standard error stays quiet when all is well.
    EXPECT_TRUE(has(restored.log, "korva: ")) << restored.all();
    EXPECT_EQ(restored.stderr_, "");
    EXPECT_EQ(masterCounts(), (Counts{{"KNOTS21.ZIP", 5}, {"TIDECHRT.ZIP", 1}}));
    EXPECT_EQ(historyTotals()["KNOTS21.ZIP"], std::make_pair(1L, 0L));
    // The second night again, and the third, each counted once.
    writeFile("callers.log", kNight1 + kNight2 + kNight3);
    const KorvaRun next = nightly({}, 22);
    ASSERT_EQ(next.status, 0) << next.all();
    EXPECT_FALSE(has(next.err, "changed since")) << next.all();
    EXPECT_EQ(masterCounts(), (Counts{{"KNOTS21.ZIP", 6}, {"NEWMAP.ZIP", 0}, {"TIDECHRT.ZIP", 2}}));
    EXPECT_EQ(historyTotals()["KNOTS21.ZIP"], std::make_pair(2L, 0L));

    // An older pair by its stamp: back to before the first night.
    ASSERT_EQ(runKorva({"restore", "20261220-120000", "--yes"}).status, 0);
    EXPECT_EQ(masterCounts(), (Counts{{"KNOTS21.ZIP", 4}}));
    EXPECT_TRUE(historyTotals().empty());
}

}  // namespace
}  // namespace korva::test
