// korva nightly on a small board: each transfer counted once, logs read from where the last run
// stopped, xferlogs, the table's limit, the dry run, the lock and the history's errors.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "korva/night/status.hpp"
#include "tests/korva/korva_fixture.hpp"

namespace korva::test {
namespace {

namespace fs = std::filesystem;
using NightlyTest = BoardTest;

// Between them the two calls hold three finished downloads, one upload and one aborted download.
// TIDECHRT.ZIP is fetched by both callers, so a correct night gives it 2, KNOTS21.ZIP 1 and
// GALLEY2.ZIP 0, and leaves FOGHORN.ZIP out. Many expected figures below follow from these
// numbers.
const std::string kNight1 = callLog("12-20-26", "21:05", "ELLEN MARSH", {{'D', "TIDECHRT.ZIP"}, {'D', "KNOTS21.ZIP"}}) +
                            callLog("12-20-26", "22:40", "TOBIAS FENWICK",
                                    {{'D', "TIDECHRT.ZIP"}, {'U', "GALLEY2.ZIP"}, {'D', "FOGHORN.ZIP", true}});
// Two downloads of names that kNight1 already brought in, so a night that reads this after kNight1
// adds 2 downloads and no new file.
const std::string kNight2 = callLog("12-21-26", "08:15", "GRETA OLSEN", {{'D', "GALLEY2.ZIP"}, {'D', "TIDECHRT.ZIP"}});

// Runs on the system clock and names callers.log itself; a test that needs a fixed clock or
// another log calls runKorva directly. Whatever is in `more` goes after the log option.
KorvaRun nightly(std::vector<std::string> more = {}) {
    std::vector<std::string> args{"nightly", "--callers-log", "callers.log"};
    args.insert(args.end(), more.begin(), more.end());
    return runKorva(args);
}

// Every file of the directory (the backups included) and its bytes; not the step log, which every
// run appends to.
std::map<std::string, std::string> snapshot() {
    // Keys are paths as the iterator gives them from ".", so they begin with "./"; code that looks
    // for one file in the result has to spell it that way.
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator("."))
        if (e.is_regular_file() && e.path() != "./korva.log") out[e.path().string()] = readFile(e.path().string());
    return out;
}

TEST_F(NightlyTest, SecondRunOnTheSameLogCountsNothingAndChangesNoFile) {
    writeFile("callers.log", kNight1);
    const KorvaRun first = nightly();
    ASSERT_EQ(first.status, 0) << first.all();
    EXPECT_EQ(masterCounts(),
              (std::map<std::string, int>{{"GALLEY2.ZIP", 0}, {"KNOTS21.ZIP", 1}, {"TIDECHRT.ZIP", 2}}));
    // historyTotals() returns a fresh map, and indexing it with a name it lacks gives (0, 0), so a
    // file the history does not know fails the comparison instead of throwing.
    EXPECT_EQ(historyTotals()["TIDECHRT.ZIP"], std::make_pair(2L, 0L));
    EXPECT_EQ(historyTotals()["GALLEY2.ZIP"], std::make_pair(0L, 1L));
    // One record of 66 bytes for each transfer that was counted: three downloads and the upload.
    // The aborted one gets no record.
    EXPECT_EQ(readFile("download.txt").size(), 4u * 66);
    EXPECT_NE(first.all().find("skipped in callers.log: 1 aborted transfer\n"), std::string::npos) << first.all();

    // Taken after the first run, so it holds the master, the history, the list and the backups.
    // The second run must leave the first night's list standing and add no backup.
    const auto before = snapshot();
    const KorvaRun second = nightly();
    EXPECT_EQ(second.status, 0) << second.all();
    EXPECT_NE(second.all().find("nothing new"), std::string::npos) << second.all();
    EXPECT_EQ(snapshot(), before);
}

TEST_F(NightlyTest, GrowingLogCountsOnlyTheNewLinesAndKeepsTheCallOfAnEarlierRun) {
    writeFile("callers.log", kNight1);
    ASSERT_EQ(nightly().status, 0);
    // The call of the second caller goes on after the first run: a transfer line without its
    // date line, then a new call.
    writeFile("callers.log", kNight1 + "      (D) KNOTS21.ZIP  4096 bytes\r\n" + kNight2);
    const KorvaRun r = nightly();
    ASSERT_EQ(r.status, 0) << r.all();
    const std::string list = readFile("download.txt");
    // The list holds the night just read and not the nights before it: the carried-over
    // KNOTS21.ZIP and the two downloads of kNight2 make three records.
    ASSERT_EQ(list.size(), 3u * 66) << list;
    // The caller, date and time stand in a line that the first run consumed. They can be right
    // here only if the open call was saved with the read position and taken up again.
    EXPECT_EQ(list.substr(0, 48), "(D),TOBIAS FENWICK ,12-20-2026,22:40,KNOTS21.ZIP");
    EXPECT_EQ(masterCounts(),
              (std::map<std::string, int>{{"GALLEY2.ZIP", 1}, {"KNOTS21.ZIP", 2}, {"TIDECHRT.ZIP", 3}}));
    history::Database db("korva.db", history::Database::Mode::Existing);
    // Sums over all files by day, to show that the carried-over transfer is booked on the day of
    // its call and not on that of the run or of the next call.
    history::Statement days(db.handle(), "SELECT day, SUM(downloads) FROM daily GROUP BY day ORDER BY day");
    ASSERT_TRUE(days.step());
    EXPECT_EQ(days.text(0), "2026-12-20");
    // Three downloads from the first run and the one read in the second run, whose call began on
    // 12-20.
    EXPECT_EQ(days.integer(0 + 1), 4);
    ASSERT_TRUE(days.step());
    EXPECT_EQ(days.text(0), "2026-12-21");
    EXPECT_EQ(days.integer(1), 2);
}

// Each case counts kNight1, changes the log in one way, and runs again. The stored read position
// must not be applied to contents it was not taken from, or the start of the new log would be
// lost.
TEST_F(NightlyTest, RotatedTruncatedOrRewrittenLogIsANewLogReadFromItsStart) {
    struct Case {
        const char* name;
        void (*change)();
        const char* reason;
    };
    // The captureless lambdas convert to the plain function pointer in Case. The name "rewritten
    // in place" is compared as text further down, so it has to be changed there too.
    const Case cases[] = {
        {.name = "rotated",
         .change =
             [] {
                 fs::rename("callers.log", "callers.log.1");
                 writeFile("callers.log", kNight2);
             },
         .reason = "callers.log.1: read to its end before; passed over"},
        {.name = "truncated", .change = [] { writeFile("callers.log", kNight2); }, .reason = "a new log"},
        {.name = "rewritten in place",
         .change =
             [] {
                 // KNOTS21 and KNOTS22 have the same length, so the file keeps its size and a
                 // check of size alone would take it for the log already read. The difference has
                 // to be found in the contents.
                 std::string same = kNight1;
                 same.replace(same.find("KNOTS21"), 7, "KNOTS22");
                 writeFile("callers.log", same);
             },
         .reason = "a new log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the board back to its state before any night. The history and the backups go
        // together, because a history that is gone while backups of it remain makes the run fail.
        fs::remove("korva.db");
        fs::remove_all("backups");
        fs::remove("dlmast.mas");
        fs::remove("callers.log.1");
        writeFile("callers.log", kNight1);
        ASSERT_EQ(nightly().status, 0);
        // The counts before the change, so that the sum below can measure what the second run
        // added.
        const auto counted = masterCounts();
        c.change();
        const KorvaRun r = nightly();
        ASSERT_EQ(r.status, 0) << r.all();
        EXPECT_NE(r.all().find(c.reason), std::string::npos) << r.all();
        // What the new file holds is counted whole, on top of the first night.
        const std::string list = readFile("download.txt");
        // The rewritten log is read from its top again, so Ellen's record opens the list at offset
        // 0. In the other two cases only Greta's call is new and Ellen must not appear.
        EXPECT_EQ(list.find("(D),ELLEN MARSH"), c.name == std::string("rewritten in place") ? 0u : std::string::npos);
        int added = 0;
        // A name the first night did not have counts from zero. For the rewritten log TIDECHRT.ZIP
        // goes from 2 to 4, KNOTS22.ZIP from nothing to 1 and KNOTS21.ZIP stays, which adds 3;
        // kNight2 adds 1 + 1 = 2.
        for (const auto& [name, n] : masterCounts()) added += n - (counted.contains(name) ? counted.at(name) : 0);
        EXPECT_EQ(added, c.name == std::string("rewritten in place") ? 3 : 2);
    }
}

TEST_F(NightlyTest, UnfinishedLastLineWaitsForTheNextRun) {
    const std::string log = callLog("12-20-26", "21:05", "ELLEN MARSH", {});
    // The line is 36 bytes long with its CR and LF. The cut at 26 leaves the whole file name but
    // only "40" of the size, and the cut at 35 leaves all but the LF, so both look nearly
    // complete.
    const std::string transfer = "      (D) TIDECHRT.ZIP  4096 bytes\r\n";
    // Cut before the line end, and between its CR and LF.
    for (std::size_t cut : {transfer.size() - 10, transfer.size() - 1}) {
        SCOPED_TRACE(cut);
        fs::remove("korva.db");
        fs::remove_all("backups");
        fs::remove("dlmast.mas");
        writeFile("callers.log", log + transfer.substr(0, cut));
        // A half-written line is no error: the run ends well, counts nothing, and must leave its
        // read position before that line so that the next run sees it whole.
        ASSERT_EQ(nightly().status, 0);
        EXPECT_TRUE(masterCounts().empty());
        writeFile("callers.log", log + transfer);
        const KorvaRun r = nightly();
        ASSERT_EQ(r.status, 0) << r.all();
        EXPECT_EQ(masterCounts(), (std::map<std::string, int>{{"TIDECHRT.ZIP", 1}}));
        // A third run shows that the position did move past the line once it was complete;
        // otherwise the count would become 2.
        EXPECT_EQ(nightly().status, 0);
        EXPECT_EQ(masterCounts(), (std::map<std::string, int>{{"TIDECHRT.ZIP", 1}}));
    }
}

TEST_F(NightlyTest, XferlogCountsCompletedDownloadsAndUploadsAndSkipsTheRest) {
    const std::string when = "Mon Dec 21 22:10:05 2026";
    // The letter before the access mode is the direction and the last one the status, so "i" means
    // an upload in the first and an incomplete transfer in the second. The blank in "MY MAP.ZIP"
    // gives that line one field more than the others, yet it must be counted under its full name.
    writeFile("xferlog", xferLine(when, "/srv/files/TIDECHRT.ZIP", 'o', 'c') +
                             xferLine(when, "/srv/files/TIDECHRT.ZIP", 'o', 'c', "greta") +
                             xferLine("Tue Jan  5 09:00:00 2027", "/srv/upload/NEWMAP.ZIP", 'i', 'c') +
                             xferLine(when, "/srv/files/KNOTS21.ZIP", 'o', 'i') +
                             xferLine(when, "/srv/files/FOGHORN.ZIP", 'd', 'c') +
                             xferLine(when, "/srv/files/MY MAP.ZIP", 'o', 'c') + "this is no transfer line\n");
    const KorvaRun r = runKorva({"nightly", "--xferlog", "xferlog"});
    ASSERT_EQ(r.status, 0) << r.all();
    // NEWMAP.ZIP is there with 0 because an upload makes a master record without adding a
    // download. KNOTS21.ZIP and FOGHORN.ZIP are absent, as a skipped line makes no record.
    EXPECT_EQ(masterCounts(), (std::map<std::string, int>{{"MY MAP.ZIP", 1}, {"NEWMAP.ZIP", 0}, {"TIDECHRT.ZIP", 2}}));
    // The upload's date is the transfer's, as the master stores it (YYMMDD).
    for (const MasterRecord& m : readMaster("dlmast.mas")) {
        // The check for the upload's date runs only if such a record exists, which the comparison
        // of the whole map above has already established. The single-digit day in "Jan  5" must
        // come out as "05".
        if (m.fileName.str().starts_with("NEWMAP")) {
            EXPECT_EQ(m.uploadDate.str(), "270105");
        }
    }
    EXPECT_NE(r.all().find("1 incomplete transfer, 1 deletion, 1 line that is no transfer"), std::string::npos)
        << r.all();
    // The user name takes the place of the caller, and the seconds of the log's time are dropped.
    // The first record belongs to the first line, which shows that the list keeps the order of the
    // log.
    EXPECT_EQ(readFile("download.txt").substr(0, 49), "(D),ellen ,12-21-2026,22:10,TIDECHRT.ZIP,y, 0 , 2");
}

TEST_F(NightlyTest, AnAnonymousLoginsPasswordIsWrittenNowhere) {
    // The user field of an anonymous login is the password it gave, often an e-mail address.
    std::string line = xferLine("Mon Dec 21 22:10:05 2026", "/pub/TIDECHRT.ZIP", 'o', 'c', "guest@example.org");
    line.replace(line.find(" o r "), 5, " o a ");  // access mode "a": an anonymous login
    writeFile("xferlog", line);
    const KorvaRun r = runKorva({"nightly", "--xferlog", "xferlog"});
    ASSERT_EQ(r.status, 0) << r.all();
    EXPECT_EQ(readFile("download.txt").substr(0, 47), "(D),anonymous ,12-21-2026,22:10,TIDECHRT.ZIP,y,");
    // The search goes over raw bytes, so it reaches into the history database and its backup as
    // well as the text files. The xferlog is passed by because it is the input and holds the
    // address itself.
    for (const auto& [path, bytes] : snapshot()) {
        if (path == "./xferlog") continue;
        EXPECT_EQ(bytes.find("guest@example.org"), std::string::npos) << path;
    }
}

TEST_F(NightlyTest, ADownloadListThatCannotBeWrittenEndsTheNightWithNothingCounted) {
    // The list is written as the lines are counted, on the line pipe's thread: its failure is
    // the night's, for either log.
    writeFile("korva.cfg", "Harbour Test Board\r\ndlmast.mas\r\nno-such-dir/download.txt\r\nbulletin.ans\r\n0\r\n");
    writeFile("callers.log", kNight1);
    writeFile("xferlog", xferLine("Mon Dec 21 22:10:05 2026", "/srv/files/TIDECHRT.ZIP", 'o', 'c'));
    // The "--option=value" form keeps option and file in one argument, so the loop can hand over
    // either log as a single string.
    for (const char* log : {"--callers-log=callers.log", "--xferlog=xferlog"}) {
        SCOPED_TRACE(log);
        const KorvaRun r = runKorva({"nightly", log});
        EXPECT_NE(r.status, 0) << r.all();
        EXPECT_NE(r.all().find("no-such-dir/"), std::string::npos) << r.all();
        // The counts must be saved after the list has been written, or a failed list would leave a
        // master that already holds the night.
        EXPECT_FALSE(fileExists("dlmast.mas"));
        EXPECT_TRUE(masterCounts().empty());
    }
    // Once the list can be written, the nights are counted as if nothing had happened.
    writeFile("korva.cfg", "Harbour Test Board\r\ndlmast.mas\r\ndownload.txt\r\nbulletin.ans\r\n0\r\n");
    // Both logs are read from their start, so the failed runs cannot have stored a position.
    // TIDECHRT.ZIP gets 2 from the callers log and 1 from the xferlog.
    ASSERT_EQ(runKorva({"nightly", "--callers-log", "callers.log", "--xferlog", "xferlog"}).status, 0);
    EXPECT_EQ(masterCounts(),
              (std::map<std::string, int>{{"KNOTS21.ZIP", 1}, {"GALLEY2.ZIP", 0}, {"TIDECHRT.ZIP", 3}}));
}

TEST_F(NightlyTest, LongNamesAreCutToTwelveAndTheirCollisionsListed) {
    const std::string when = "Mon Dec 21 22:10:05 2026";
    // "harbourchart" and "longbutalone" are both exactly twelve characters, so each name is cut
    // where the rest begins. The first two become the same name and share a count of 2.
    writeFile("xferlog", xferLine(when, "/f/harbourchart-north.zip", 'o', 'c') +
                             xferLine(when, "/f/harbourchart-south.zip", 'o', 'c') +
                             xferLine(when, "/f/longbutalone-name.zip", 'o', 'c'));
    const KorvaRun r = runKorva({"nightly", "--xferlog", "xferlog"});
    ASSERT_EQ(r.status, 0) << r.all();
    EXPECT_EQ(masterCounts(), (std::map<std::string, int>{{"harbourchart", 2}, {"longbutalone", 1}}));
    EXPECT_NE(r.all().find("counted as harbourchart: harbourchart-north.zip harbourchart-south.zip"), std::string::npos)
        << r.all();
    // A name that was cut but shares its short form with no other is not reported.
    EXPECT_EQ(r.all().find("longbutalone:"), std::string::npos) << r.all();
}

TEST_F(NightlyTest, DryRunShowsTheNightAndChangesNothing) {
    // With TIDECHRT.ZIP already in the master, only KNOTS21.ZIP and GALLEY2.ZIP are new: hence "3
    // files (2 new)" below.
    writeMaster("dlmast.mas", {record("TIDECHRT.ZIP", 7, "910101")});
    writeFile("callers.log", kNight1);
    const auto before = snapshot();
    const KorvaRun r = nightly({"--dry-run"});
    ASSERT_EQ(r.status, 0) << r.all();
    EXPECT_EQ(snapshot(), before);
    EXPECT_NE(r.out.find("would count 3 downloads and 1 upload of 3 files (2 new)"), std::string::npos) << r.out;
    // The figures are those of the night and not the master's new totals: TIDECHRT.ZIP shows 2,
    // not 7 + 2 = 9. Names are padded to twelve, which explains the blank after KNOTS21.ZIP.
    EXPECT_NE(r.out.find("            2  TIDECHRT.ZIP\n            1  KNOTS21.ZIP \n"), std::string::npos) << r.out;
}

// Every name under the board (directories, and SQLite's files beside the history, included) with
// the size and hash of its file's bytes; the step log apart, whole.
struct BoardState {
    std::map<std::string, std::string> files;
    // Kept whole, unlike the other files, because a run may append to it and the test compares the
    // old text with the start of the new.
    std::string runLog;
};

BoardState boardState() {
    BoardState state;
    for (const auto& e : fs::recursive_directory_iterator(".")) {
        const std::string name = e.path().string();
        // The order of these tests matters: the step log and the -shm file are regular files too,
        // and would otherwise be hashed and reported as changes that a dry run is allowed to make.
        if (name == "./korva.log") state.runLog = readFile(name);
        else if (!e.is_regular_file()) state.files[name] = "not a file";
        // SQLite's shared index of the log, which every reader of it writes in.
        else if (name.ends_with("-shm")) state.files[name] = "the log's index";
        else {
            const std::string bytes = readFile(name);
            // A size and hash keep a failed comparison short enough to read. std::hash need only
            // agree with itself within one run of the program, which is all that is asked of it
            // here.
            state.files[name] = std::to_string(bytes.size()) + " bytes, hash " +
                                std::to_string(std::hash<std::string>{}(bytes));
        }
    }
    return state;
}

// A history as the schema of `version` left it: what later versions added taken away.
void setHistoryBack(int version) {
    history::Database db("korva.db", history::Database::Mode::Existing);
    // The blocks add up from the newest schema downwards: version 3 needs this one alone, version
    // 2 also the next, and version 1 all of them. A column or table added to the schema later has
    // to be dropped here as well.
    std::string sql =
        "ALTER TABLE sources DROP COLUMN disk_size; ALTER TABLE sources DROP COLUMN compression;"
        "ALTER TABLE sources DROP COLUMN scanned; ALTER TABLE sources DROP COLUMN mtime;"
        "ALTER TABLE sources DROP COLUMN gone; ALTER TABLE sources DROP COLUMN call_skipped;"
        "DROP TABLE log_paths;";
    if (version < 3) {
        sql +=
            "DROP TABLE caller_daily; DROP TABLE callers; DROP TABLE source_daily; DROP TABLE hourly;"
            "DROP TABLE file_bytes; DROP TABLE long_names;";
    }
    if (version < 2) {
        sql +=
            "ALTER TABLE runs DROP COLUMN read_size; ALTER TABLE runs DROP COLUMN read_hash;"
            "ALTER TABLE runs DROP COLUMN own_counts; ALTER TABLE runs DROP COLUMN published;";
    }
    db.exec(sql + "PRAGMA user_version=" + std::to_string(version));
}

TEST_F(NightlyTest, DryRunWritesNothingOnTheBoardWhateverItsHistory) {
    // The night of kNight2 after the first night (or, with no history, both from the log's start).
    struct Case {
        const char* board;
        // The history's schema version; 0: no history, -1: as the night left it, -2: an empty
        // korva.db on a new board (its making cut short).
        int schema;
        bool heldOpen;  // by a night that is writing it (its -wal and -shm beside it)
        int status;
        const char* shows;  // on standard output, or in the message of a failure
    };
    // Without a history both nights are read at once: 3 + 2 downloads, 1 upload and the three
    // names of kNight1, all of them new because there is no master either.
    const char* kFirstNight = "would count 5 downloads and 1 upload of 3 files (3 new)";
    const char* kSecondNight = "would count 2 downloads and 0 uploads of 2 files (0 new)";
    const Case cases[] = {
        {"no history", 0, false, 0, kFirstNight},
        {"an empty history on a new board", -2, false, 0, kFirstNight},
        {"a current history", -1, false, 0, kSecondNight},
        {"a current history that a night is writing", -1, true, 0, kSecondNight},
        {"a history of schema 3", 3, false, 0, kSecondNight},
        {"a history of schema 1", 1, false, 0, kSecondNight},
        {"a history of schema 1 that a night is writing", 1, true, 0, kSecondNight},
        {"a history of a newer schema", history::kSchemaVersion + 1, false, cli::kDataError,
         "written by a newer korva"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.board);
        fs::remove_all("board");
        // Each case has a directory of its own and works inside it, so that no lock, backup or log
        // of the case before shows up in the comparison.
        fs::create_directory("board");
        fs::copy_file("korva.cfg", "board/korva.cfg");
        fs::current_path("board");
        writeFile("callers.log", kNight1);
        if (c.schema == -2) writeFile("korva.db", "");
        if (c.schema != 0 && c.schema != -2) {
            ASSERT_EQ(nightly().status, 0);
        }
        // A newer schema is imitated by its number alone. The temporary Database closes at the end
        // of the statement, so no connection stays open on the file.
        if (c.schema > history::kSchemaVersion) {
            history::Database("korva.db", history::Database::Mode::Existing)
                .exec("PRAGMA user_version=" + std::to_string(c.schema));
        } else if (c.schema > 0) {
            setHistoryBack(c.schema);
        }
        writeFile("callers.log", kNight1 + kNight2);
        sqlite3* night = nullptr;
        if (c.heldOpen) {
            // A night's write not yet committed: the dry run reads the last commit.
            ASSERT_EQ(sqlite3_open("korva.db", &night), SQLITE_OK);
            // BEGIN IMMEDIATE takes SQLite's write lock at once and the insert is left
            // uncommitted. The dry run must neither wait for this lock nor count the extra row.
            ASSERT_EQ(sqlite3_exec(night, "BEGIN IMMEDIATE; INSERT INTO files (name) VALUES (x'41')", nullptr, nullptr,
                                   nullptr),
                      SQLITE_OK);
        }
        const BoardState before = boardState();
        // Checks the setup itself: SQLite removes the -wal file when the last connection closes,
        // so it is there only in the cases where `night` still holds the history open.
        EXPECT_EQ(before.files.contains("./korva.db-wal"), c.heldOpen);
        const KorvaRun r = nightly({"--dry-run"});
        // Taken before `night` is closed, because closing the last connection would remove the
        // -wal and -shm files and look like a change made by the dry run.
        const BoardState after = boardState();
        sqlite3_close(night);
        // Back to the parent before any check, since the next case removes and makes "board" by
        // its relative path.
        fs::current_path("..");
        EXPECT_EQ(r.status, c.status) << r.all();
        EXPECT_NE((c.status == 0 ? r.out : r.all()).find(c.shows), std::string::npos) << r.out << r.all();
        // Names are compared along with contents, so a history created where there was none, a new
        // lock file or an empty list would each fail here.
        EXPECT_EQ(after.files, before.files);
        // The step log, the operator's record of runs, has the run's steps appended.
        EXPECT_EQ(after.runLog.substr(0, before.runLog.size()), before.runLog);
        if (c.status == 0) {
            // The search begins at the old log's end, so the line has to come from this run.
            EXPECT_NE(after.runLog.find("dry run: no file changed", before.runLog.size()), std::string::npos)
                << after.runLog;
        }
    }
}

TEST_F(NightlyTest, DryRunTakesNoLock) {
    writeFile("callers.log", kNight1);
    ASSERT_EQ(nightly().status, 0);
    writeFile("callers.log", kNight1 + kNight2);
    // Opened without O_CREAT: the lock file of the first night is expected to be still there, as a
    // run releases the lock but leaves the file.
    const int fd = ::open("dlmast.mas.lock", O_RDWR);
    // A flock lock belongs to the open file and not to the process, so this descriptor shuts out
    // korva even though it runs in the same process. With a wait of 0 seconds, a dry run that
    // asked for the lock would fail at once instead of hanging.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    ::setenv("KORVA_LOCK_WAIT_SECONDS", "0", 1);
    const KorvaRun r = nightly({"--dry-run"});
    ::unsetenv("KORVA_LOCK_WAIT_SECONDS");
    ::close(fd);
    EXPECT_EQ(r.status, 0) << r.all();
    EXPECT_NE(r.out.find("would count 2 downloads"), std::string::npos) << r.out;
}

TEST_F(NightlyTest, HeldLockMakesTheRunWaitAndThenGiveUpWithStatus75) {
    writeFile("callers.log", kNight1);
    // No run has been here yet, so the test has to create the lock file itself.
    const int fd = ::open("dlmast.mas.lock", O_RDWR | O_CREAT, 0666);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    ::setenv("KORVA_LOCK_WAIT_SECONDS", "1", 1);
    const KorvaRun busy = nightly();
    EXPECT_EQ(busy.status, cli::kLockBusy);
    EXPECT_NE(busy.all().find("korva: dlmast.mas is in use by another run"), std::string::npos) << busy.all();
    // The run has to get the lock before it creates anything; giving up leaves neither master nor
    // history behind.
    EXPECT_FALSE(fileExists("dlmast.mas"));
    EXPECT_FALSE(fileExists("korva.db"));

    // Released while the run waits: the run goes on.
    ::setenv("KORVA_LOCK_WAIT_SECONDS", "20", 1);
    // Closing the only descriptor releases the lock. The 400 ms give the run time to find the lock
    // held, and are far below the 20 seconds it may wait.
    std::thread release([fd] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        ::close(fd);
    });
    const KorvaRun waited = nightly();
    // Joined before the checks, as a std::thread destroyed while still joinable ends the program.
    release.join();
    ::unsetenv("KORVA_LOCK_WAIT_SECONDS");
    EXPECT_EQ(waited.status, 0) << waited.all();
    EXPECT_NE(waited.all().find("waiting up to 20 seconds"), std::string::npos) << waited.all();
    EXPECT_EQ(masterCounts()["TIDECHRT.ZIP"], 2);
}

TEST_F(NightlyTest, HistoryThatIsMissingAfterEarlierRunsOrDamagedIsAnError) {
    writeFile("callers.log", kNight1);
    ASSERT_EQ(nightly().status, 0);
    fs::remove("korva.db");
    const KorvaRun missing = nightly();
    EXPECT_EQ(missing.status, cli::kNoInput);
    EXPECT_NE(
        missing.all().find("korva: korva.db: missing, though korva has run here (backups holds its dated copies)"),
        std::string::npos)
        << missing.all();
    // The failed run must not make an empty history, or the next run would find one and carry on
    // without the nights already counted.
    EXPECT_FALSE(fileExists("korva.db"));

    // These bytes lack the header of an SQLite file, so the history exists but cannot be read;
    // this ends in another status than a history that is gone.
    writeFile("korva.db", std::string(4096, '\x5a'));
    const KorvaRun damaged = nightly();
    EXPECT_EQ(damaged.status, cli::kDataError);
    EXPECT_NE(damaged.all().find("korva: korva.db: "), std::string::npos) << damaged.all();

    fs::remove("korva.db");
    const KorvaRun fresh = nightly({"--new-history"});
    EXPECT_EQ(fresh.status, 0) << fresh.all();
    EXPECT_NE(fresh.all().find("created the history korva.db"), std::string::npos);
    EXPECT_NE(fresh.all().find("passed over"), std::string::npos) << fresh.all();
}

TEST_F(NightlyTest, BackupsAreDatedPairsAndTheNewestKept) {
    const auto night = [](int day) {
        return runKorva({"nightly", "--callers-log", "callers.log", "--keep-backups", "2"},
                        FixedClock(Date{.year = 2026, .month = 12, .day = day}));
    };
    writeMaster("dlmast.mas", {record("TIDECHRT.ZIP", 7, "910101")});
    writeFile("callers.log", kNight1);
    ASSERT_EQ(night(20).status, 0);
    // These pairs are written after the first night's backup, so their files are newer on disk
    // while the dates in their names are older. They must still be the ones removed, which shows
    // that age is judged by name.
    for (const char* old : {"20200101-000000", "20200102-000000", "20200103-000000"}) {
        writeFile(std::string("backups/dlmast-") + old + ".mas", "");
        writeFile(std::string("backups/korva-") + old + ".db", "");
    }
    writeFile("callers.log", kNight1 + kNight2);
    // Five pairs exist once this night has made its own; --keep-backups 2 leaves the last two.
    ASSERT_EQ(night(21).status, 0);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator("backups")) names.push_back(e.path().filename().string());
    // A directory is listed in no particular order.
    std::sort(names.begin(), names.end());
    // The two newest pairs, the first night's and the second's, each a master and a history.
    EXPECT_EQ(names, (std::vector<std::string>{"dlmast-20261220-120000.mas", "dlmast-20261221-120000.mas",
                                               "korva-20261220-120000.db", "korva-20261221-120000.db"}));
    // The copy is taken before the night is counted: it still has 7 downloads, not 9.
    EXPECT_EQ(readFile("backups/dlmast-20261220-120000.mas"), masterBytes({record("TIDECHRT.ZIP", 7, "910101")}));
    // The second night's copy of the history holds the first night.
    history::Database copy("backups/korva-20261221-120000.db", history::Database::Mode::ReadOnly);
    EXPECT_EQ(copy.fileTotals().size(), 3u);
}

TEST_F(NightlyTest, TheNightIsDatedByTheClockItIsHanded) {
    writeMaster("dlmast.mas", {record("TIDECHRT.ZIP", 7, "910101")});
    writeFile("callers.log", kNight1);
    // A date that is neither in the log nor likely to be today's, so a name or time taken from
    // either source would show.
    const FixedClock clock(Date{.year = 2026, .month = 3, .day = 4});
    ASSERT_EQ(runKorva({"nightly", "--callers-log", "callers.log", "--new-history"}, clock).status, 0);
    EXPECT_TRUE(fs::exists("backups/dlmast-20260304-120000.mas"));
    history::Database db("korva.db", history::Database::Mode::Existing);
    history::Statement run(db.handle(), "SELECT started, finished FROM runs");
    ASSERT_TRUE(run.step());
    EXPECT_TRUE(run.text(0).starts_with("2026-03-04T12:00:00")) << run.text(0);
    EXPECT_TRUE(run.text(1).starts_with("2026-03-04T12:00:00")) << run.text(1);
}

TEST_F(NightlyTest, BackfillFillsTheHistoryOnlyAndIsNotCountedAgain) {
    writeMaster("dlmast.mas", {record("TIDECHRT.ZIP", 7, "910101")});
    writeFile("old.log", kNight1);
    const KorvaRun r = runKorva({"backfill", "--callers-log", "old.log"});
    ASSERT_EQ(r.status, 0) << r.all();
    // The log holds two downloads of TIDECHRT.ZIP, but the master stays at 7 and gets no record
    // for the other files; the two appear in the history alone.
    EXPECT_EQ(masterCounts(), (std::map<std::string, int>{{"TIDECHRT.ZIP", 7}}));
    EXPECT_FALSE(fileExists("download.txt"));
    EXPECT_EQ(historyTotals()["TIDECHRT.ZIP"], std::make_pair(2L, 0L));

    // The same log again, by backfill or by nightly (even moved to a new name, or copied to a
    // new inode): nothing new.
    EXPECT_NE(runKorva({"backfill", "--callers-log", "old.log"}).all().find("nothing new"), std::string::npos);
    // A copy has the same bytes under another name and inode, so it can be known as already read
    // only by its contents.
    fs::copy_file("old.log", "copy.log");
    EXPECT_NE(runKorva({"backfill", "--callers-log", "copy.log"}).all().find("nothing new"), std::string::npos);
    // Now nightly meets a log that backfill has read: the two commands must share one record of
    // what was read, or the night would count it a second time.
    fs::rename("old.log", "callers.log");
    const KorvaRun night = nightly();
    EXPECT_EQ(night.status, 0);
    EXPECT_NE(night.all().find("nothing new"), std::string::npos) << night.all();
    EXPECT_EQ(historyTotals()["TIDECHRT.ZIP"], std::make_pair(2L, 0L));
}

TEST_F(NightlyTest, StepsGoToTheLogAndStandardErrorHoldsOnlyWarningsAndErrors) {
    writeFile("callers.log", kNight1);
    const KorvaRun quiet = nightly();
    ASSERT_EQ(quiet.status, 0) << quiet.all();
    EXPECT_EQ(quiet.stderr_, "");
    EXPECT_NE(quiet.log.find("korva: counted 3 downloads"), std::string::npos) << quiet.log;
    // A run that changes nothing else is logged too.
    const KorvaRun nothing = nightly();
    EXPECT_EQ(nothing.stderr_, "");
    EXPECT_NE(nothing.log.find("nothing new"), std::string::npos) << nothing.log;

    // A warning is in both; "-" keeps every step on standard error; another file takes them.
    writeFile("xferlog", xferLine("Mon Dec 21 22:10:05 2026", "/pub/a,b.zip", 'o', 'c'));
    const KorvaRun warned = runKorva({"nightly", "--xferlog", "xferlog"});
    ASSERT_EQ(warned.status, 0) << warned.all();
    EXPECT_NE(warned.stderr_.find("warning: 1 FTP name or user held a comma"), std::string::npos) << warned.stderr_;
    // The counts are a step and not a warning, so they stay out of standard error even in a run
    // that has something to warn about.
    EXPECT_EQ(warned.stderr_.find("counted"), std::string::npos) << warned.stderr_;
    EXPECT_NE(warned.log.find("warning: 1 FTP name"), std::string::npos) << warned.log;
    const KorvaRun onStderr = nightly({"--log", "-"});
    EXPECT_NE(onStderr.stderr_.find("nothing new"), std::string::npos) << onStderr.stderr_;
    // KorvaRun::log holds just what this run appended to korva.log, so it is empty here although
    // the file has the steps of earlier runs.
    EXPECT_EQ(onStderr.log, "");
    const KorvaRun elsewhere = nightly({"--log", "night.log"});
    EXPECT_EQ(elsewhere.stderr_, "");
    EXPECT_NE(readFile("night.log").find("nothing new"), std::string::npos);
    // An error is in both.
    const KorvaRun failed = runKorva({"nightly", "--callers-log", "nowhere.log"});
    EXPECT_EQ(failed.status, cli::kNoInput);
    EXPECT_NE(failed.stderr_.find("korva: nowhere.log"), std::string::npos) << failed.stderr_;
    // The same error is worded differently in the two places: it follows "korva: " on standard
    // error and "error: " in the log.
    EXPECT_NE(failed.log.find("error: nowhere.log"), std::string::npos) << failed.log;
}

TEST_F(NightlyTest, LinkedMasterHasItsTargetReplacedAndStaysALink) {
    fs::create_directory("data");
    writeMaster("data/real.mas", {record("TIDECHRT.ZIP", 7, "910101")});
    // Read and write for the owner and read for the group: a narrower mode than a new file usually
    // gets, so a replacement that did not carry the old permissions over would be noticed.
    fs::permissions("data/real.mas", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("data/real.mas", "dlmast.mas");
    writeFile("callers.log", kNight1);
    const KorvaRun r = nightly();
    ASSERT_EQ(r.status, 0) << r.all();
    // Renaming a new file over dlmast.mas would turn the link into an ordinary file and leave
    // data/real.mas with the old counts, so the link has to be followed before the replacement.
    EXPECT_TRUE(fs::is_symlink("dlmast.mas"));
    EXPECT_EQ(masterCounts()["TIDECHRT.ZIP"], 9);
    EXPECT_EQ(fs::status("data/real.mas").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The lock stands beside the real file, so runs that reach the same master by different links
    // wait for each other.
    EXPECT_TRUE(fileExists("data/real.mas.lock"));
}

}  // namespace
}  // namespace korva::test
