#include "korva/store/history.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "korva/cli/app.hpp"
#include "korva/night/status.hpp"
#include "support/test_support.hpp"

namespace korva::test {
namespace {

using history::Database;
using HistoryTest = TempDirTest;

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
        Database db("korva.db", Database::Mode::CreateIfMissing);
        EXPECT_TRUE(db.created());
        EXPECT_EQ(db.schemaVersion(), history::kSchemaVersion);
    }
    Database again("korva.db", Database::Mode::Existing);
    EXPECT_FALSE(again.created());
    history::Statement mode(again.handle(), "PRAGMA journal_mode");
    ASSERT_TRUE(mode.step());
    EXPECT_EQ(mode.text(0), "wal");
}

TEST_F(HistoryTest, AFirstVersionHistoryIsMigratedAndItsPreparedRunKept) {
    {
        Database db("korva.db", Database::Mode::CreateIfMissing);
        db.insertRun({.kind = "nightly",
                      .started = "2026-12-20T04:30:00+00:00",
                      .state = history::RunState::Prepared,
                      .masterPath = "dlmast.mas",
                      .pendingPath = "dlmast.mas.korva-pending",
                      .masterSize = 44,
                      .masterHash = 7});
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
    const std::vector<history::Run> runs = db.preparedRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].masterSize, 44);
    // An older night kept no counts of its own: its pending file is what completes it.
    EXPECT_FALSE(runs[0].hasOwnCounts);
    EXPECT_FALSE(runs[0].hasRead);
    EXPECT_TRUE(runs[0].published);
}

TEST_F(HistoryTest, MissingDamagedForeignAndNewerDatabasesAreErrors) {
    for (const Database::Mode mode : {Database::Mode::Existing, Database::Mode::ReadOnly})
        EXPECT_EQ(statusOfOpening("missing.db", mode), cli::kNoInput);
    EXPECT_FALSE(fileExists("missing.db"));

    writeFile("garbage.db", std::string(8192, 'x'));
    for (const Database::Mode mode : {Database::Mode::CreateIfMissing, Database::Mode::ReadOnly})
        EXPECT_EQ(statusOfOpening("garbage.db", mode), cli::kDataError);

    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open("other.db", &raw), SQLITE_OK);
    sqlite3_exec(raw, "CREATE TABLE t(x)", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
    for (const Database::Mode mode : {Database::Mode::Existing, Database::Mode::ReadOnly})
        EXPECT_EQ(statusOfOpening("other.db", mode), cli::kDataError);

    {
        Database db("newer.db", Database::Mode::CreateIfMissing);
        db.exec("PRAGMA user_version=99");
    }
    for (const Database::Mode mode : {Database::Mode::Existing, Database::Mode::ReadOnly})
        EXPECT_EQ(statusOfOpening("newer.db", mode), cli::kDataError);
}

TEST_F(HistoryTest, CountsAddUpPerFileAndDay) {
    Database db("korva.db", Database::Mode::CreateIfMissing);
    const std::string name("GAME.ZIP\0\0\0\0", 12);
    {
        Database::Transaction t(db);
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
        Database::Transaction rolledBack(db);
        const history::DayCount more[] = {{.name = "DOC.TXT", .day = "2026-12-21", .downloads = 50}};
        db.addCounts(more);
    }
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
    EXPECT_EQ(db.saveSource(s), s.id);
    auto stored = db.sources();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].offset, 2000);
    EXPECT_EQ(stored[0].headHash, ~std::uint64_t{0});
    EXPECT_EQ(stored[0].compression, "gzip");
    EXPECT_EQ(stored[0].scanned, 100);
    EXPECT_EQ(stored[0].mtime, 1'000'000'000'123);
    db.forgetSource(s.id);
    EXPECT_TRUE(db.sources().empty());
    // Read again under its log's name: remembered again.
    db.saveSource(s);
    EXPECT_EQ(db.sources().size(), 1u);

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

}  // namespace
}  // namespace korva::test
