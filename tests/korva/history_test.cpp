/*
 * Checks the SQLite-backed history store by driving it through real database files and reading
 * back what they hold. The plain tests open a database in one of its modes, write runs, sources or
 * counts, and often close and reopen it so that the answer comes from disk. The bulk-writing tests
 * generate repeatable rows, give them to both the store's fast writer and a slow reference writer,
 * and compare the two databases as text. Writes meant to last go through a transaction that must
 * be committed before its scope ends, and the order in which scopes close matters in several
 * tests.
 */
#include "korva/store/history.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <chrono>
#include <random>
#include <thread>

#include "korva/cli/app.hpp"
#include "korva/night/day_tally.hpp"
#include "korva/night/status.hpp"
#include "platform/durable.hpp"
#include "support/test_support.hpp"

namespace korva::test {
namespace {

using history::Database;
using HistoryTest = TempDirTest;

// Gives 0 when the database opens, and otherwise the exit status the command line derives from the
// store's error. The database is closed again on return, so a caller can try several modes on one
// path in turn. Only StoreError is caught; another exception fails the test.
int statusOfOpening(const std::string& path, Database::Mode mode) {
    try {
        Database db(path, mode);
        return 0;
    } catch (const store::StoreError& e) {
        return cli::failureFor(e).status;
    }
}

TEST_F(HistoryTest, CreatedWithTheCurrentSchemaInWalMode) {
    {
        // The inner scope closes the creating connection, so the second opening meets a finished
        // file and must report created() as false.
        Database db("korva.db", Database::Mode::CreateIfMissing);
        EXPECT_TRUE(db.created());
        EXPECT_EQ(db.schemaVersion(), history::kSchemaVersion);
    }
    Database again("korva.db", Database::Mode::Existing);
    EXPECT_FALSE(again.created());
    // WAL mode is recorded in the database file itself, so asking through the second connection
    // shows that it was stored and not merely set for the first one.
    history::Statement mode(again.handle(), "PRAGMA journal_mode");
    ASSERT_TRUE(mode.step());
    EXPECT_EQ(mode.text(0), "wal");
}

TEST_F(HistoryTest, AFirstVersionHistoryIsMigratedAndItsPreparedRunKept) {
    {
        // The old history is made backwards: a current one is created and given its run while the
        // tables still have their present columns, and then it is cut down to the first version's
        // shape.
        Database db("korva.db", Database::Mode::CreateIfMissing);
        db.insertRun({.kind = "nightly",
                      .started = "2026-12-20T04:30:00+00:00",
                      .state = history::RunState::Prepared,
                      .masterPath = "dlmast.mas",
                      .pendingPath = "dlmast.mas.korva-pending",
                      .masterSize = 44,
                      .masterHash = 7});
        // The version number has to go down along with the columns and tables, since it tells the
        // next opening that there is something to migrate. A table or column added by a later
        // schema belongs in this list too, or the migration would meet it already there.
        db.exec(
            "ALTER TABLE runs DROP COLUMN read_size; ALTER TABLE runs DROP COLUMN read_hash;"
            "ALTER TABLE runs DROP COLUMN own_counts; ALTER TABLE runs DROP COLUMN published;"
            "ALTER TABLE sources DROP COLUMN disk_size; ALTER TABLE sources DROP COLUMN compression;"
            "ALTER TABLE sources DROP COLUMN scanned; ALTER TABLE sources DROP COLUMN mtime;"
            "ALTER TABLE sources DROP COLUMN gone; ALTER TABLE sources DROP COLUMN call_skipped;"
            "DROP TABLE log_paths;"
            "DROP TABLE caller_daily; DROP TABLE callers; DROP TABLE source_daily; DROP TABLE hourly;"
            "DROP TABLE file_bytes; DROP TABLE long_names; PRAGMA user_version=1");
    }
    Database db("korva.db", Database::Mode::Existing);
    EXPECT_EQ(db.schemaVersion(), history::kSchemaVersion);
    // The prepared run must outlast the migration with its old values, here the master size of 44,
    // while the columns it never had take their defaults.
    const std::vector<history::Run> runs = db.preparedRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].masterSize, 44);
    // An older night kept no counts of its own: its pending file is what completes it.
    EXPECT_FALSE(runs[0].hasOwnCounts);
    // With read_size and read_hash dropped, nothing is known of a master that was read, whereas
    // published comes back as true for a run of the first version.
    EXPECT_FALSE(runs[0].hasRead);
    EXPECT_TRUE(runs[0].published);
}

TEST_F(HistoryTest, MissingDamagedForeignAndNewerDatabasesAreErrors) {
    // CreateIfMissing is left out because a missing file is no error for it.
    for (const Database::Mode mode : {Database::Mode::Existing, Database::Mode::ReadOnly, Database::Mode::Snapshot})
        EXPECT_EQ(statusOfOpening("missing.db", mode), cli::kNoInput);
    // A failed opening must not leave an empty file behind; that would also change what the next
    // mode in the loop finds.
    EXPECT_FALSE(fileExists("missing.db"));

    // Two pages' worth of one letter has no SQLite header, so even CreateIfMissing must refuse the
    // file instead of making a new history over it.
    writeFile("garbage.db", std::string(8192, 'x'));
    for (const Database::Mode mode :
         {Database::Mode::CreateIfMissing, Database::Mode::ReadOnly, Database::Mode::Snapshot})
        EXPECT_EQ(statusOfOpening("garbage.db", mode), cli::kDataError);

    // A sound SQLite database with somebody else's table: the file is readable, yet it must be
    // refused as not being a history. It is made with the bare library so that none of the store's
    // own tables get in.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open("other.db", &raw), SQLITE_OK);
    sqlite3_exec(raw, "CREATE TABLE t(x)", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
    for (const Database::Mode mode : {Database::Mode::Existing, Database::Mode::ReadOnly, Database::Mode::Snapshot})
        EXPECT_EQ(statusOfOpening("other.db", mode), cli::kDataError);

    {
        // Only the version number differs from a good history here, so the refusal must come from
        // that number alone.
        Database db("newer.db", Database::Mode::CreateIfMissing);
        db.exec("PRAGMA user_version=99");
    }
    for (const Database::Mode mode : {Database::Mode::Existing, Database::Mode::ReadOnly, Database::Mode::Snapshot})
        EXPECT_EQ(statusOfOpening("newer.db", mode), cli::kDataError);
}

TEST_F(HistoryTest, ASnapshotMakesNothingBesideTheHistoryAndTellsOfAWriterThatBeganSince) {
    const history::Run run{.kind = "nightly", .started = "2026-12-20T04:30:00+00:00", .state = history::RunState::Done};
    {
        Database db("korva.db", Database::Mode::CreateIfMissing);
        db.insertRun(run);
    }
    // An ordinary reader of a WAL database makes the -wal and -shm files beside it; a snapshot has
    // to do without them, as the loop below checks.
    Database snapshot("korva.db", Database::Mode::Snapshot);
    EXPECT_EQ(snapshot.schemaVersion(), history::kSchemaVersion);
    EXPECT_FALSE(snapshot.changedSinceOpened());
    for (const char* side : {"korva.db-wal", "korva.db-shm"}) EXPECT_FALSE(fileExists(side)) << side;
    // The file's time of change is kept as the clock's tick gives it.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    {
        Database writer("korva.db", Database::Mode::Existing);
        // The snapshot stays open throughout, and must notice the writer before a single row is
        // written.
        EXPECT_TRUE(snapshot.changedSinceOpened());  // its log beside the history
        Database::Transaction t(writer);
        writer.insertRun(run);
        t.commit();
    }
    // SQLite copies the log back and removes it when the last connection closes. Were the log
    // still there, the next expectation could pass because of it and would prove nothing about the
    // history file itself.
    ASSERT_FALSE(fileExists("korva.db-wal"));
    EXPECT_TRUE(snapshot.changedSinceOpened());  // the history itself, the log copied back into it
}

TEST_F(HistoryTest, CountsAddUpPerFileAndDay) {
    Database db("korva.db", Database::Mode::CreateIfMissing);
    // The explicit length keeps the four zero bytes after the eight letters; without it the string
    // would end at the first of them. Names must come back with such bytes intact.
    const std::string name("GAME.ZIP\0\0\0\0", 12);
    {
        Database::Transaction t(db);
        // One name and day occurs twice within a single call, so the rows must add up rather than
        // replace each other: 2 + 3 = 5 on the 20th, and 1 on the 21st makes 6.
        const history::DayCount counts[] = {
            {.name = name, .day = "2026-12-20", .downloads = 2, .uploads = 0},
            {.name = name, .day = "2026-12-21", .downloads = 1, .uploads = 1},
            {.name = name, .day = "2026-12-20", .downloads = 3, .uploads = 0},
            {.name = "DOC.TXT", .day = "2026-12-21", .downloads = 1, .uploads = 0},
        };
        db.addCounts(counts);
        t.commit();
    }
    {
        // This transaction ends without a commit, so its 50 downloads must vanish and DOC.TXT
        // stays at 1.
        Database::Transaction rolledBack(db);
        const history::DayCount more[] = {{.name = "DOC.TXT", .day = "2026-12-21", .downloads = 50}};
        db.addCounts(more);
    }
    // The totals come in name order, which is why DOC.TXT is expected before GAME.ZIP although it
    // was added last.
    const auto totals = db.fileTotals();
    ASSERT_EQ(totals.size(), 2u);
    EXPECT_EQ(totals[0].name, "DOC.TXT");
    EXPECT_EQ(totals[0].downloads, 1);
    EXPECT_EQ(totals[1].name, name);
    EXPECT_EQ(totals[1].downloads, 6);
    EXPECT_EQ(totals[1].uploads, 1);
}

TEST_F(HistoryTest, SourcesAndRunsRoundTrip) {
    Database db("korva.db", Database::Mode::CreateIfMissing);
    // The extreme values are deliberate: a hash with all 64 bits set does not fit SQLite's signed
    // integer as a positive number, and the mtime needs more than 32 bits. Both must return
    // unchanged.
    history::Source s{.kind = "callers-log",
                      .path = "CALLERS.LOG",
                      .device = 7,
                      .inode = 42,
                      .offset = 1000,
                      .headLength = 1000,
                      .headHash = ~std::uint64_t{0},
                      .tailLength = 1000,
                      .tailHash = 5,
                      .diskSize = 2100,
                      .compression = "gzip",
                      .scanned = 100,
                      .mtime = 1'000'000'000'123};
    s.id = db.saveSource(s);
    s.offset = 2000;
    // Saving a source that already has its id updates that row and gives the same id back; a
    // second row would break the count of one below.
    EXPECT_EQ(db.saveSource(s), s.id);
    auto stored = db.sources();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].offset, 2000);
    EXPECT_EQ(stored[0].headHash, ~std::uint64_t{0});
    EXPECT_EQ(stored[0].compression, "gzip");
    EXPECT_EQ(stored[0].scanned, 100);
    EXPECT_EQ(stored[0].mtime, 1'000'000'000'123);
    // The variable s keeps its old id after its row is gone, so the save that follows must write a
    // row again and not merely update nothing.
    db.forgetSource(s.id);
    EXPECT_TRUE(db.sources().empty());
    // Read again under its log's name: remembered again.
    db.saveSource(s);
    EXPECT_EQ(db.sources().size(), 1u);

    // A log never saved gives an empty result, not an error.
    EXPECT_FALSE(db.logPath("callers-log", "CALLERS.LOG"));
    db.saveLogPath({.kind = "callers-log",
                    .path = "CALLERS.LOG",
                    .newestMtime = 77,
                    .callDate = "12-21-2026",
                    .callTime = "23:59",
                    .caller = "JOHN DOE ",
                    .callSkipped = true});
    const auto path = db.logPath("callers-log", "CALLERS.LOG");
    ASSERT_TRUE(path);
    EXPECT_EQ(path->newestMtime, 77);
    EXPECT_EQ(path->caller, "JOHN DOE ");
    EXPECT_TRUE(path->callSkipped);

    // No state is given, and the run is still listed by preparedRuns() below, so a new run counts
    // as prepared until finishRun says otherwise. The hash with only its top bit set tests the
    // sign bit on its own.
    const std::int64_t run = db.insertRun({.kind = "nightly",
                                           .started = "2026-12-22T03:00:00+00:00",
                                           .masterPath = "dlmast.mas",
                                           .pendingPath = "dlmast.mas.korva-pending",
                                           .masterSize = 44,
                                           .masterHash = 1ull << 63});
    db.addSourceRead(run, {.sourceId = s.id, .fromOffset = 1000, .toOffset = 2000, .lines = 10, .transfers = 3});
    auto prepared = db.preparedRuns();
    ASSERT_EQ(prepared.size(), 1u);
    EXPECT_EQ(prepared[0].masterHash, 1ull << 63);
    db.finishRun(run, history::RunState::Done, "2026-12-22T03:00:01+00:00");
    EXPECT_TRUE(db.preparedRuns().empty());
}

// Every row of every table, in key order, as text.
std::string dump(const std::string& path) {
    // A read-only connection also sees nights that are committed but still in the log, which the
    // backup test relies on when it dumps a history that is open for writing.
    Database db(path, Database::Mode::ReadOnly);
    std::string out;
    history::Statement tables(db.handle(), "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    while (tables.step()) {
        const std::string table = tables.text(0);
        out += table + ":\n";
        history::Statement rows(db.handle(), "SELECT * FROM " + table + " ORDER BY 1, 2");
        sqlite3_stmt* raw = nullptr;
        sqlite3_prepare_v2(db.handle(), ("SELECT * FROM " + table + " ORDER BY 1, 2").c_str(), -1, &raw, nullptr);
        while (sqlite3_step(raw) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(raw); ++c) {
                // SQL NULL comes back as a null pointer, from which no string may be built, so it
                // is written out as a word. The length is asked for after the text, and keeps
                // names with zero bytes whole.
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, c));
                out += std::to_string(sqlite3_column_type(raw, c)) + ":" +
                       (text != nullptr ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(raw, c)))
                                        : std::string("NULL")) +
                       "|";
            }
            out += "\n";
        }
        // The statement must be finalized before the connection it belongs to closes at the end of
        // the function.
        sqlite3_finalize(raw);
    }
    return out;
}

// The history's writer as it was, one row a statement with an upsert (with the store's
// addFileBytes, one row a statement too): the reference the rows written many to a statement
// are compared with.
void addCountsOneByOne(Database& db, std::span<const history::DayCount> counts) {
    // A name already known is left alone so that its id stays the same; the id is then looked up
    // in either case, and the day's row is inserted or added to. A row at 2 downloads given 3 more
    // becomes 5. Bytes are not written here.
    history::Statement file(db.handle(), "INSERT INTO files (name) VALUES (?1) ON CONFLICT (name) DO NOTHING");
    history::Statement fileId(db.handle(), "SELECT id FROM files WHERE name = ?1");
    history::Statement day(db.handle(),
                           "INSERT INTO daily (file_id, day, downloads, uploads) VALUES (?1, ?2, ?3, ?4)"
                           " ON CONFLICT (file_id, day) DO UPDATE SET downloads = downloads + excluded.downloads,"
                           " uploads = uploads + excluded.uploads");
    for (const history::DayCount& c : counts) {
        file.bindBlob(1, c.name);
        file.run();
        fileId.bindBlob(1, c.name);
        ASSERT_TRUE(fileId.step());
        const std::int64_t id = fileId.integer(0);
        // The lookup is still standing on its row after the step, and SQLite refuses new bindings
        // on a statement that has not been reset.
        fileId.reset();
        day.bind(1, id).bind(2, c.day).bind(3, c.downloads).bind(4, c.uploads);
        day.run();
    }
}

// A night's transfers counted in a tally: names of every shape (short, 12 bytes, spaces, bytes
// above ASCII, a zero byte), days over a year.
std::vector<history::DayRow> tallyOf(unsigned seed, int transfers, int names) {
    std::mt19937 rng(seed);
    cli::DayTally tally;
    for (int i = 0; i < transfers; ++i) {
        // Taking the smaller of two draws favours low numbers, so some files gather many transfers
        // on many days while others have few.
        const unsigned n = static_cast<unsigned>(std::min(rng() % names, rng() % names));
        // For example, 3 gives "F3.ZIP", 4 gives "F4.ZIP" with four spaces after it, and 5 gives a
        // bare "F5".
        std::string name = "F" + std::to_string(n) + (n % 3 == 0 ? ".ZIP" : n % 3 == 1 ? ".ZIP    " : "");
        if (n % 7 == 0) name += "\xe9";
        // Built by count, because appending the literal "\0" would add nothing.
        if (n % 11 == 0) name += std::string(1, '\0');
        // Names are cut to 12 bytes but never padded: 1000 first gives "F1000.ZIP" and four
        // spaces, 13 bytes, and loses one space.
        name.resize(std::min<std::size_t>(name.size(), 12));
        // The day is a number in the form yyyymmdd, from 20260101 to 20261228. Stopping at the
        // 28th keeps it a real date in any month, and leaves 12 × 28 = 336 possible days for a
        // name.
        const unsigned day = 20260101 + (rng() % 12) * 100 + rng() % 28;
        // Bytes, but none for some files (their days are left out of file_bytes).
        tally.add(name, day, rng() % 4 == 0, n % 5 == 0 ? 0 : 1000 + rng() % 50000);
    }
    std::vector<history::DayRow> out;
    // The rows are copied out because their source is reached through the tally, which is gone
    // once the function returns.
    history::DayRowSource& rows = tally.sortedRows();
    while (const history::DayRow* r = rows.next()) out.push_back(*r);
    return out;
}

// Puts the bulk writer's rows into the form the reference writer takes, so that both are fed the
// same night.
std::vector<history::DayCount> countsOf(std::span<const history::DayRow> rows) {
    std::vector<history::DayCount> out;
    for (const history::DayRow& r : rows) {
        char day[32];
        // 20261228 splits into 2026, then 202612 % 100 = 12, then 28, and becomes "2026-12-28".
        std::snprintf(day, sizeof day, "%04u-%02u-%02u", r.day / 10000, r.day / 100 % 100, r.day % 100);
        out.push_back({.name = std::string(r.nameView()),
                       .day = day,
                       .downloads = r.downloads,
                       .uploads = r.uploads,
                       .bytes = r.bytes});
    }
    return out;
}

// Hands out a span's rows one at a time and then null, as the bulk writer expects of a source. It
// holds only a view, so the rows must outlive it, and it never rewinds, so each write needs a new
// one.
class SpanRows : public history::DayRowSource {
public:
    explicit SpanRows(std::span<const history::DayRow> rows) : rows_(rows) {}
    const history::DayRow* next() override { return at_ < rows_.size() ? &rows_[at_++] : nullptr; }

private:
    std::span<const history::DayRow> rows_;
    std::size_t at_ = 0;
};

// One night recorded as the nightly run records it: its run, a source, its rows.
void recordNight(Database& db, const std::function<void(Database&)>& rows) {
    // Run, source and rows share one transaction, so a night is recorded whole or not at all. The
    // run and source come first because the read between them needs both ids.
    Database::Transaction t(db);
    const std::int64_t run = db.insertRun({.kind = "nightly", .started = "2026-12-22T03:00:00+00:00"});
    // These values are fixed so that two databases given the same nights also agree in their
    // tables of runs and sources, which the dumps compare as well.
    const std::int64_t source = db.saveSource({.kind = "xferlog", .path = "xferlog", .device = 1, .inode = 2});
    db.addSourceRead(run, {.sourceId = source, .fromOffset = 0, .toOffset = 10, .lines = 3, .transfers = 2});
    rows(db);
    t.commit();
}

TEST_F(HistoryTest, RowsWrittenManyAStatementAreTheRowsWrittenOneByOne) {
    // The first night into a history being built, and a second night onto it, against the same
    // nights written one row a statement into a created history.  The large night has more
    // file-days with bytes than file_bytes' writer holds at once: its sorted runs are merged.
    struct Case {
        const char* what;
        int firstTransfers, firstNames, secondTransfers, secondNames;
        std::size_t leastFirstRows;
    };
    for (const Case c : {Case{"a night", 40000, 900, 4000, 1200, 5000},
                         Case{"a night larger than the bytes' buffer", 320000, 1400, 4000, 1700, 160000}}) {
        SCOPED_TRACE(c.what);
        // Both files are removed first, or the second case would add its nights to those of the
        // first.
        for (const char* name : {"built.db", "old.db"}) std::filesystem::remove(name);
        const auto firstRows = tallyOf(1, c.firstTransfers, c.firstNames);
        const auto secondRows = tallyOf(2, c.secondTransfers, c.secondNames);
        // Guards the case itself: with fewer rows the large night might no longer reach the
        // merging it is there to test.
        ASSERT_GT(firstRows.size(), c.leastFirstRows);
        {
            Database built("built.db", Database::Mode::Build);
            EXPECT_TRUE(built.building());
            // Until the commit nothing may stand under the final name; recordNight commits, and
            // the checks after it expect the finished file in place, in WAL mode, with the .new
            // file gone.
            EXPECT_FALSE(fileExists("built.db"));
            recordNight(built, [&](Database& db) {
                SpanRows rows(firstRows);
                EXPECT_EQ(db.addDayRows(rows), static_cast<std::int64_t>(firstRows.size()));
            });
            EXPECT_FALSE(built.building());
            EXPECT_TRUE(fileExists("built.db"));
            EXPECT_FALSE(fileExists("built.db.new"));
            history::Statement mode(built.handle(), "PRAGMA journal_mode");
            ASSERT_TRUE(mode.step());
            EXPECT_EQ(mode.text(0), "wal");
        }
        {
            Database old("old.db", Database::Mode::CreateIfMissing);
            recordNight(old, [&](Database& db) {
                addCountsOneByOne(db, countsOf(firstRows));
                db.addFileBytes(countsOf(firstRows));
            });
        }
        // The dumps take in the ids too, so the bulk writer must number the files just as the
        // reference does, not only reach the same counts.
        EXPECT_EQ(dump("built.db"), dump("old.db"));
        {
            // Build mode on a history already in place must add to it. The second night draws from
            // more names than the first, so it both adds to known files and brings new ones.
            Database built("built.db", Database::Mode::Build);
            recordNight(built, [&](Database& db) {
                SpanRows rows(secondRows);
                db.addDayRows(rows);
            });
            Database old("old.db", Database::Mode::Existing);
            recordNight(old, [&](Database& db) {
                addCountsOneByOne(db, countsOf(secondRows));
                db.addFileBytes(countsOf(secondRows));
            });
        }
        EXPECT_EQ(dump("built.db"), dump("old.db"));
    }
}

// The backup copy, taken once with the log emptied by a checkpoint and once with a night
// committed but still in the log (as a night cut short before its checkpoint leaves it): each
// copy is a sound history holding every committed night.
TEST_F(HistoryTest, ABackupCopyHoldsEveryCommittedNightWhetherInTheFileOrInTheLog) {
    const auto firstRows = tallyOf(3, 20000, 900), secondRows = tallyOf(4, 3000, 1200);
    Database db("korva.db", Database::Mode::CreateIfMissing);
    recordNight(db, [&](Database& d) {
        SpanRows rows(firstRows);
        d.addDayRows(rows);
    });
    db.checkpoint();
    // The connection is still open, so the log file remains but is emptied, which is what makes
    // the byte-for-byte comparison below possible.
    ASSERT_EQ(pathInfo("korva.db-wal")->size, 0);
    const std::string checkpointed = dump("korva.db");
    db.copyTo("empty-log.db");
    // With nothing in the log the copy is the database file itself, as a plain copy makes it.
    EXPECT_EQ(readFile("empty-log.db"), readFile("korva.db"));

    recordNight(db, [&](Database& d) {
        SpanRows rows(secondRows);
        d.addDayRows(rows);
    });
    // Makes sure the second night really is in the log; otherwise the second copy would only
    // repeat the first case.
    ASSERT_GT(pathInfo("korva.db-wal")->size, 0);
    const std::string inTheLog = dump("korva.db");
    ASSERT_NE(inTheLog, checkpointed);
    db.copyTo("frames.db");

    // The first copy must still hold the first night alone, untouched by what was written to the
    // original afterwards.
    EXPECT_EQ(dump("empty-log.db"), checkpointed);
    EXPECT_EQ(dump("frames.db"), inTheLog);
    for (const char* copy : {"empty-log.db", "frames.db"}) {
        Database opened(copy, Database::Mode::ReadOnly);
        history::Statement check(opened.handle(), "PRAGMA integrity_check");
        ASSERT_TRUE(check.step());
        EXPECT_EQ(check.text(0), "ok") << copy;
    }
}

TEST_F(HistoryTest, HistoryBuiltIsInPlaceOnlyOnceCommitted) {
    // SQLite takes a -wal file by its name alone as belonging to the database beside it, so a
    // leftover one must be gone before a new history is built under that name.
    writeFile("korva.db.new-wal", "left by a run cut short");
    {
        // Left uncommitted: nothing in place, the half-built file stays for the next opening.
        Database db("korva.db", Database::Mode::Build);
        EXPECT_FALSE(fileExists("korva.db.new-wal"));
        Database::Transaction t(db);
        const history::DayCount counts[] = {{.name = "A.ZIP", .day = "2026-12-20", .downloads = 1}};
        db.addCounts(counts);
    }
    EXPECT_FALSE(fileExists("korva.db"));
    EXPECT_TRUE(fileExists("korva.db.new"));
    {
        // The half-built file from the block above still lies there with one uncommitted download
        // of A.ZIP, and none of it may reach the new history.
        Database db("korva.db", Database::Mode::Build);
        // Rows out of key order are still all counted.
        Database::Transaction t(db);
        const history::DayCount counts[] = {{.name = "B.ZIP", .day = "2026-12-20", .downloads = 1},
                                            {.name = "A.ZIP", .day = "2026-12-21", .downloads = 2},
                                            {.name = "B.ZIP", .day = "2026-12-20", .downloads = 3}};
        db.addCounts(counts);
        t.commit();
    }
    EXPECT_FALSE(fileExists("korva.db.new"));
    Database db("korva.db", Database::Mode::Existing);
    const auto totals = db.fileTotals();
    ASSERT_EQ(totals.size(), 2u);
    // A.ZIP has 2 and not 3, so the abandoned count was dropped; B.ZIP has 1 + 3 = 4 from its two
    // separated rows.
    EXPECT_EQ(totals[0].downloads, 2);
    EXPECT_EQ(totals[1].downloads, 4);
}

}  // namespace
}  // namespace korva::test
